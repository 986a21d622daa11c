import type { AvatarState } from "./frame_types";

// A still stand-in for the mascot until the animated one is mounted here; it shows the avatar state.
export function Mascot({ state, size, paused = false }: { state: AvatarState; size: "small" | "large"; paused?: boolean }) {
  return (
    <div className={`tavik-mascot tavik-mascot-${size}`} data-state={state} data-paused={paused || undefined} aria-hidden="true">
      <span className="tavik-mascot-eye" />
      <span className="tavik-mascot-eye" />
    </div>
  );
}
