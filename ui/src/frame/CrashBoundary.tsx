import { Component, type ErrorInfo, type ReactNode } from "react";

import { pickText } from "../shell/language";
import { crashDetail, crashLogLine } from "./crash";
import { FRAME_TEXTS } from "./texts";

interface State {
  error: { value: unknown } | null;
}

// Replaces the whole page with the crash screen when rendering fails; nothing else survives until the reload.
export class CrashBoundary extends Component<{ children: ReactNode }, State> {
  override state: State = { error: null };

  static getDerivedStateFromError(error: unknown): State {
    return { error: { value: error } };
  }

  override componentDidCatch(error: unknown, info: ErrorInfo): void {
    // The message may hold user content; only the name and where it happened reach the console.
    console.error(crashLogLine(error, info.componentStack ?? ""));
  }

  override render() {
    if (!this.state.error) return this.props.children;
    const detail = crashDetail(this.state.error.value);
    return (
      <main className="tavik-crash" data-testid="crash-screen">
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
