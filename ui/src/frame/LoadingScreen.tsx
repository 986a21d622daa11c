import { useEffect } from "react";

import { nativeWindow } from "../shell/command_client";
import { pickText } from "../shell/language";
import { Avatar } from "../mascot";
import { FRAME_TEXTS } from "./texts";
import { WindowControls } from "./WindowControls";

// The workspace until its record is loaded: the whole screen is a drag region.
export function LoadingScreen() {
  // The moment the workspace leaves this screen, as a mark on the page's timeline (the start-up benchmark reads it).
  useEffect(
    () => () => {
      performance.mark?.("tavik:loading-screen-left");
    },
    [],
  );
  return (
    <main className="tavik-loading" data-drag-region="" data-testid="loading-screen">
      {nativeWindow && <WindowControls controls={nativeWindow} />}
      <Avatar state="reading" size={140} interactive={false} energySaver={false} />
      <p>{pickText(FRAME_TEXTS.wakingUp)}</p>
    </main>
  );
}
