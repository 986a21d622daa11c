import { useEffect, useState } from "react";

import { isDesktop, listenWhileMounted, loadWorkspaceText } from "./command_client";
import { errorText } from "./error_text";
import { formatNumber, pickText } from "./language";
import { PREVIEW_BADGE, WINDOW_NAMES } from "./texts";
import { useLanguage } from "./use_language";
import type { WindowKind } from "./window_kind";

type StoredWorkspace = { state: "loading" } | { state: "loaded"; text: string | null } | { state: "failed"; error: unknown };

// Stands in for the application frame until it lands: names the window, marks the browser preview, and loads
// the stored workspace at start and whenever another window saved it.
export function App({ kind }: { kind: WindowKind }) {
  useLanguage();
  const [stored, setStored] = useState<StoredWorkspace>({ state: "loading" });

  useEffect(() => {
    let alive = true;
    let generation = 0;
    const load = () => {
      const mine = ++generation;
      loadWorkspaceText().then(
        (text) => {
          if (alive && mine === generation) setStored({ state: "loaded", text });
        },
        (error: unknown) => {
          if (alive && mine === generation) setStored({ state: "failed", error });
        },
      );
    };
    load();
    const unlisten = listenWhileMounted("tavik:workspace-updated", load);
    return () => {
      alive = false;
      unlisten();
    };
  }, []);

  return (
    <main className={`tavik-${kind}`} data-window={kind}>
      <h1>Tavik</h1>
      <p>{pickText(WINDOW_NAMES[kind])}</p>
      {!isDesktop && (
        <p className="tavik-preview-badge" data-testid="preview-badge">
          {pickText(PREVIEW_BADGE)}
        </p>
      )}
      <WorkspaceStatus stored={stored} />
    </main>
  );
}

function WorkspaceStatus({ stored }: { stored: StoredWorkspace }) {
  if (stored.state === "loading") return null;
  if (stored.state === "failed") {
    return (
      <p role="alert" data-testid="workspace-status">
        {errorText(stored.error)}
      </p>
    );
  }
  const text =
    stored.text === null
      ? pickText({ de: "Noch kein Arbeitsbereich gespeichert.", en: "No workspace stored yet." })
      : pickText({
          de: `Gespeicherter Arbeitsbereich: ${formatNumber(stored.text.length)} Zeichen`,
          en: `Stored workspace: ${formatNumber(stored.text.length)} characters`,
        });
  return (
    <p role="status" data-testid="workspace-status">
      {text}
    </p>
  );
}
