// Stand-ins for the shared design module until it is part of this branch.
export const PALETTE = {
  ink: "#18181B",
  body: "#3F3F46",
  muted: "#71717A",
  faint: "#A1A1AA",
  line: "#E4E4E7",
  lineStrong: "#D4D4D8",
  panel: "#F4F4F5",
  grid: "#DDDDE2",
  axis: "#A1A1AA",
  accent: "#1463FF",
  accentSoft: "#DCE7FF",
  series: ["#18181B", "#1463FF", "#A1A1AA", "#8FB3FF", "#52525B", "#D4D4D8"],
} as const;

export type Tone = "note" | "tip" | "important" | "warning" | "caution" | "quote";
export const TONES: Record<Tone, { color: string; tint: string; ink: string }> = {
  note: { color: "#1463FF", tint: "#F4F4F5", ink: "#18181B" },
  tip: { color: "#16A34A", tint: "#F4F4F5", ink: "#18181B" },
  important: { color: "#18181B", tint: "#F4F4F5", ink: "#18181B" },
  warning: { color: "#EA8A0C", tint: "#F4F4F5", ink: "#18181B" },
  caution: { color: "#DC2626", tint: "#F4F4F5", ink: "#18181B" },
  quote: { color: "#A1A1AA", tint: "#F4F4F5", ink: "#3F3F46" },
};

export function isSummaryRow(text: string): boolean {
  return /^(?:gesamt|insgesamt|summe|total|sum|mittelwert|durchschnitt|schnitt|average|mean|median|ø|∑|σ)(?:$|[\s:.,(])/i.test(
    text.trim(),
  );
}

export interface ChartSpec {
  type: "bar" | "hbar" | "line" | "donut" | "stats";
  title?: string;
  unit?: string;
  labels: string[];
  series: { name: string; values: number[] }[];
  items: { label: string; value: string; note?: string }[];
}

export function parseChartSpec(text: string): ChartSpec | undefined {
  try {
    const raw = JSON.parse(text) as Partial<ChartSpec>;
    if (!raw || typeof raw !== "object" || !raw.type) return undefined;
    return { labels: [], series: [], items: [], ...raw } as ChartSpec;
  } catch {
    return undefined;
  }
}

export function exportFileName(name: string, extension: string): string {
  let base = name
    .normalize("NFC")
    .replace(/[<>:"/\\|?*\u0000-\u001F]/g, "")
    .replace(/[. ]+$/, "")
    .trim()
    .slice(0, 120);
  if (/^(?:con|prn|aux|nul|com[1-9]|lpt[1-9])(?:\.|$)/i.test(base)) base = `Tavik-${base}`;
  if (base.length === 0) base = "Tavik-Dokument";
  return `${base}.${extension}`;
}
