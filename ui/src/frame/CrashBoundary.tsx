import { Component, createRef, type ErrorInfo, type ReactNode } from "react";

import { clipRegions } from "../bar/hit_regions";
import { invokeCommand, isDesktop } from "../shell/command_client";
import { pickText } from "../shell/language";
import type { WindowKind } from "../shell/window_kind";
import { crashDetail, crashLogLine } from "./crash";
import { FRAME_TEXTS } from "./texts";

interface Props {
  kind: WindowKind;
  children: ReactNode;
}

interface State {
  error: { value: unknown } | null;
}

// Replaces the whole page with the crash screen when rendering fails; nothing else survives until the reload.
// In the bar window the screen fills the window and takes the pointer over its whole box: the window's native
// click-through region is otherwise the one the bar last sent, which may be the closed island's strip alone.
export class CrashBoundary extends Component<Props, State> {
  override state: State = { error: null };
  private readonly screen = createRef<HTMLElement>();

  static getDerivedStateFromError(error: unknown): State {
    return { error: { value: error } };
  }

  override componentDidCatch(error: unknown, info: ErrorInfo): void {
    // The message may hold user content; only the name and where it happened reach the console.
    console.error(crashLogLine(error, info.componentStack ?? ""));
  }

  override componentDidMount(): void {
    if (this.state.error !== null) this.takePointer();
  }

  override componentDidUpdate(_props: Props, before: State): void {
    if (before.error === null && this.state.error !== null) this.takePointer();
  }

  private takePointer(): void {
    const screen = this.screen.current;
    if (this.props.kind !== "bar" || !isDesktop || !screen) return;
    const box = screen.getBoundingClientRect();
    // Whole pixels that cover the box, inside the window (clipRegions keeps it off the negative side).
    const left = Math.floor(box.left);
    const top = Math.floor(box.top);
    const right = Math.min(window.innerWidth, Math.ceil(box.right));
    const bottom = Math.min(window.innerHeight, Math.ceil(box.bottom));
    const regions = clipRegions([{ x: left, y: top, width: right - left, height: bottom - top }]);
    if (regions.length === 0) return;
    invokeCommand("set_widget_hit_regions", { regions }).catch(() => {
      console.error("Tavik crash screen: the bar's click region was not set");
    });
  }

  override render() {
    if (!this.state.error) return this.props.children;
    const detail = crashDetail(this.state.error.value);
    return (
      <main className="tavik-crash" data-testid="crash-screen" data-window={this.props.kind} ref={this.screen}>
        <h1>{pickText(FRAME_TEXTS.crashHeading)}</h1>
        <p>{pickText(FRAME_TEXTS.crashBody)}</p>
        {detail !== "" && <pre>{detail}</pre>}
        <button type="button" onClick={() => window.location.reload()}>
          {pickText(FRAME_TEXTS.reload)}
        </button>
      </main>
    );
  }
}
