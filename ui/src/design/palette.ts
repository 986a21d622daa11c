// The one design every produced file and the result preview share: colours, fonts and callout tones.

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
  surface: "#F4F4F5",
  card: "#FFFFFF",
  accent: "#1463FF",
  accentDark: "#0B4FD6",
  accentSoft: "#DCE7FF",
  accentLight: "#8FB3FF",
  header: "#18181B",
  zebra: "#FAFAFA",
} as const;

export type PaletteName = keyof typeof PALETTE;

export const SERIES_COLORS = ["#18181B", "#1463FF", "#A1A1AA", "#8FB3FF", "#52525B", "#D4D4D8"] as const;

/** The colour of the n-th series (0-based), repeating after six. */
export function seriesColor(index: number): string {
  const n = SERIES_COLORS.length;
  return SERIES_COLORS[((Math.trunc(index) % n) + n) % n]!;
}

export const CORNER_RADIUS = 8;
export const HAIRLINE_WIDTH = 0.6;

export const FONT_NAMES = {
  family: "Inter",
  medium: "Inter Medium",
  semibold: "Inter SemiBold",
  spreadsheet: "Aptos",
} as const;

/**
 * The Inter files shipped as web assets (copied at build time, with their licence under "/licenses/").
 * Paths are relative to the site root; the preview loads them through @font-face, the producers fetch them.
 */
export const INTER_FONT_FILES = {
  regular: "fonts/Inter-Regular.ttf",
  medium: "fonts/Inter-Medium.ttf",
  semibold: "fonts/Inter-SemiBold.ttf",
  bold: "fonts/Inter-Bold.ttf",
} as const;

export type CalloutToneName = "note" | "tip" | "important" | "warning" | "caution" | "quote";

export interface CalloutTone {
  colour: string;
  tint: string;
  ink: string;
}

export const CALLOUT_TONES: Readonly<Record<CalloutToneName, CalloutTone>> = {
  note: { colour: "#1463FF", tint: "#F4F4F5", ink: "#18181B" },
  tip: { colour: "#16A34A", tint: "#F4F4F5", ink: "#18181B" },
  important: { colour: "#18181B", tint: "#F4F4F5", ink: "#18181B" },
  warning: { colour: "#EA8A0C", tint: "#F4F4F5", ink: "#18181B" },
  caution: { colour: "#DC2626", tint: "#F4F4F5", ink: "#18181B" },
  quote: { colour: "#A1A1AA", tint: "#F4F4F5", ink: "#3F3F46" },
};
