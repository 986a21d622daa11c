import { pickText } from "../shell/language";
import { ACTIVITY_INFO, showsActivity, STATE_INFO, type AvatarActivity, type AvatarState } from "./states";

// The activity that shows in a state, or none.
export function shownActivity(state: AvatarState, activity: AvatarActivity | null | undefined): AvatarActivity | null {
  return activity && showsActivity(state) ? activity : null;
}

// "Tavik: " and the caption, then " · " and the activity caption when one shows.
export function mascotLabel(state: AvatarState, activity: AvatarActivity | null): string {
  const caption = `Tavik: ${pickText(STATE_INFO[state].caption)}`;
  return activity ? `${caption} · ${pickText(ACTIVITY_INFO[activity].caption)}` : caption;
}

export const CLICK_OPENS = { de: "Klicken öffnet Tavik.", en: "Click to open Tavik." } as const;
