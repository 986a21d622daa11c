import type { LocalizedText } from "../shell/language";

// The mascot's states and activities with their captions, glow colours and still moments.

export const AVATAR_STATES = [
  "idle",
  "hover",
  "receivingContext",
  "reading",
  "thinking",
  "writing",
  "success",
  "needsAttention",
  "error",
  "sleeping",
] as const;
export type AvatarState = (typeof AVATAR_STATES)[number];

export function isAvatarState(value: unknown): value is AvatarState {
  return typeof value === "string" && (AVATAR_STATES as readonly string[]).includes(value);
}

interface StateInfo {
  caption: LocalizedText;
  glow: string;
  // The moment of the choreography shown frozen under reduced motion, in seconds.
  still: number;
}

export const STATE_INFO: Readonly<Record<AvatarState, StateInfo>> = {
  idle: { caption: { de: "Bereit", en: "Ready" }, glow: "#a8c6ff", still: 0 },
  hover: { caption: { de: "Hallo", en: "Hello" }, glow: "#bcd4ff", still: 2.5 },
  receivingContext: { caption: { de: "Kontext wird hinzugefügt", en: "Adding context" }, glow: "#7fe0ff", still: 1 },
  reading: { caption: { de: "Dokument wird gelesen", en: "Reading the document" }, glow: "#8fb0ff", still: 1 },
  thinking: { caption: { de: "Denkt nach", en: "Thinking" }, glow: "#a08cff", still: 1 },
  writing: { caption: { de: "Schreibt", en: "Writing" }, glow: "#7fd8ff", still: 2 },
  success: { caption: { de: "Fertig", en: "Done" }, glow: "#6ee7a8", still: 3.5 },
  needsAttention: { caption: { de: "Deine Aufmerksamkeit ist gefragt", en: "Needs your attention" }, glow: "#ffc04d", still: 1 },
  error: { caption: { de: "Eine Aufgabe braucht Hilfe", en: "A task needs help" }, glow: "#ff6b6b", still: 4.4 },
  sleeping: { caption: { de: "Ruht", en: "Resting" }, glow: "#8f9bd6", still: 1 },
};

export const AVATAR_ACTIVITIES = ["reading", "searching", "calculating", "planning", "writing", "talking", "converting", "scanning", "remembering"] as const;
export type AvatarActivity = (typeof AVATAR_ACTIVITIES)[number];

export const ACTIVITY_STILL = 1.2;

export const ACTIVITY_INFO: Readonly<Record<AvatarActivity, { caption: LocalizedText; glow: string; tools: readonly string[] }>> = {
  reading: { caption: { de: "liest", en: "reading" }, glow: "#8fb0ff", tools: ["read_source", "list_sources", "read_result", "list_results"] },
  searching: { caption: { de: "sucht", en: "searching" }, glow: "#ffd36e", tools: ["search_sources"] },
  calculating: { caption: { de: "rechnet", en: "calculating" }, glow: "#7fe0c4", tools: ["calculate", "analyze_table"] },
  planning: { caption: { de: "plant", en: "planning" }, glow: "#b4a0ff", tools: ["set_plan"] },
  writing: { caption: { de: "schreibt", en: "writing" }, glow: "#7fd8ff", tools: ["create_document", "write"] },
  talking: { caption: { de: "antwortet", en: "answering" }, glow: "#ffb48a", tools: ["talk"] },
  converting: { caption: { de: "wandelt um", en: "converting" }, glow: "#ff9ad5", tools: ["convert"] },
  scanning: { caption: { de: "scannt", en: "scanning" }, glow: "#6ef0ff", tools: ["ocr"] },
  remembering: { caption: { de: "merkt sich etwas", en: "remembering" }, glow: "#c59bff", tools: ["remember", "forget_memory"] },
};

// The activity an agent tool selects; any other tool selects none.
export function activityForTool(tool: string): AvatarActivity | null {
  for (const activity of AVATAR_ACTIVITIES) if (ACTIVITY_INFO[activity].tools.includes(tool)) return activity;
  return null;
}

// An activity shows only in these states.
export function showsActivity(state: AvatarState): boolean {
  return state === "idle" || state === "hover" || state === "reading" || state === "thinking" || state === "writing";
}

export function hexToRgb(hex: string): [number, number, number] {
  const value = Number.parseInt(hex.slice(1), 16);
  return [((value >> 16) & 255) / 255, ((value >> 8) & 255) / 255, (value & 255) / 255];
}
