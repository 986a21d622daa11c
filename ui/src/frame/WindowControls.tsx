import { useEffect, useState } from "react";

import type { NativeWindowControls } from "../shell/native_bridge";
import { pickText } from "../shell/language";
import { useLanguage } from "../shell/use_language";
import { FRAME_TEXTS } from "./texts";

const ignore = () => {};

// Minimise, maximise or restore, and close (which hides) for the undecorated workspace window. While shown the
// document element carries `data-chrome="custom"`, so the top bar keeps room for the group.
export function WindowControls({ controls }: { controls: NativeWindowControls }) {
  useLanguage();
  const [maximized, setMaximized] = useState(false);
  const [focused, setFocused] = useState(() => document.hasFocus());

  useEffect(() => {
    const root = document.documentElement;
    root.dataset.chrome = "custom";
    let alive = true;
    const readMaximized = () => {
      controls.isMaximized().then((value) => alive && setMaximized(value), ignore);
    };
    const onFocus = () => setFocused(true);
    const onBlur = () => setFocused(false);
    readMaximized();
    window.addEventListener("resize", readMaximized);
    window.addEventListener("focus", onFocus);
    window.addEventListener("blur", onBlur);
    return () => {
      alive = false;
      delete root.dataset.chrome;
      window.removeEventListener("resize", readMaximized);
      window.removeEventListener("focus", onFocus);
      window.removeEventListener("blur", onBlur);
    };
  }, [controls]);

  const maximizeLabel = pickText(maximized ? FRAME_TEXTS.restore : FRAME_TEXTS.maximize);
  return (
    <div role="group" aria-label={pickText(FRAME_TEXTS.windowGroup)} className="tavik-window-controls" data-focused={focused}>
      <button type="button" aria-label={pickText(FRAME_TEXTS.minimize)} data-tip={pickText(FRAME_TEXTS.minimize)} data-tip-align="end" onClick={() => controls.minimize().catch(ignore)}>
        <span aria-hidden="true">–</span>
      </button>
      <button type="button" aria-label={maximizeLabel} data-tip={maximizeLabel} data-tip-align="end" onClick={() => controls.toggleMaximize().catch(ignore)}>
        <span aria-hidden="true">{maximized ? "❐" : "□"}</span>
      </button>
      <button type="button" aria-label={pickText(FRAME_TEXTS.close)} data-tip={pickText(FRAME_TEXTS.close)} data-tip-align="end" onClick={() => controls.close().catch(ignore)}>
        <span aria-hidden="true">×</span>
      </button>
    </div>
  );
}
