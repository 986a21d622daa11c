import { Avatar } from "../mascot";
import type { AvatarState } from "./frame_types";

// The mascot of the smaller workspace views: 34 pixels beside a chat answer, 150 in a result view.
export function Mascot({ state, size, paused = false }: { state: AvatarState; size: "small" | "large"; paused?: boolean }) {
  return size === "small" ? <Avatar state={state} size={34} interactive={false} /> : <Avatar state={state} size={150} followPointer paused={paused} />;
}
