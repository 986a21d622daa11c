import type { AvatarState } from "./states";

// The state the workspace home shows: reading while files are read in, receiving while something is dragged
// over the window, an error or success when that is the application's state, else idle.
export function homeMascotState(appState: AvatarState, readingIn: boolean, draggedOver: boolean): AvatarState {
  if (draggedOver) return "receivingContext";
  if (readingIn) return "reading";
  if (appState === "error" || appState === "success") return appState;
  return "idle";
}
