// @vitest-environment jsdom
// The settings page tells the browser connection's state as native_capabilities reports it: open, or closed with
// the program's reason (a start where the system could not tell the owners of connections, here).
import { act } from "react";
import { beforeEach, describe, expect, it } from "vitest";

import { NO_AI_STATUS } from "../ai_connection/status";
import { setLanguage } from "../shell/language";
import { rootPerTest } from "../testing/react_root";
import { DEFAULT_SETTINGS } from "../workspace/record";
import { SettingsPage, type SettingsPageProps } from "./SettingsPage";

const PEER_CHECK =
  "Die lokale Browser-Verbindung bleibt geschlossen: Das System gibt nicht an, welchem Benutzer eine Verbindung gehört (die Socket-Diagnose des Kernels fehlt).";

beforeEach(() => setLanguage("de"));
const dom = rootPerTest();

async function render(native: boolean, capabilities: unknown): Promise<HTMLElement | null> {
  const nothing = async () => {};
  const props: SettingsPageProps = {
    settings: { ...DEFAULT_SETTINGS },
    native,
    focus: undefined,
    saving: false,
    ai: NO_AI_STATUS,
    invoke: async (command) => (command === "native_capabilities" ? capabilities : null),
    onClose: () => {},
    onUpdate: () => {},
    onShortcut: nothing,
    onAutostart: nothing,
    onRetention: nothing,
    onExport: () => {},
    onClearConversations: () => {},
    onClearAll: () => {},
    clearing: false,
    onBeforeUpdate: nothing,
    onIntroduction: () => {},
    onConnect: async () => null,
    onTest: async () => [],
    onChoose: () => {},
    onOpenPage: () => {},
    confirm: () => false,
  };
  await act(async () => dom.root.render(<SettingsPage {...props} />));
  return dom.container.querySelector<HTMLElement>('[data-testid="browser-connection"]');
}

describe("the settings' browser connection row", () => {
  it("shows the program's reason while the connection is closed, and that it is open otherwise", async () => {
    const closed = await render(true, { autostart: false, browser: false, browserError: PEER_CHECK });
    expect(closed?.textContent).toContain("Browser-Verbindung");
    expect(closed?.textContent).toContain(PEER_CHECK);
    expect(closed?.textContent).toContain("Geschlossen");

    const open = await render(true, { autostart: false, browser: true, browserError: null });
    expect(open?.textContent).toContain("Bereit für Inhalte aus dem Browser");
    expect(open?.textContent).not.toContain(PEER_CHECK);
  });

  it("is left out in the browser preview and while the program has not answered", async () => {
    expect(await render(false, { browser: false, browserError: PEER_CHECK })).toBeNull();
    expect(await render(true, null)).toBeNull();
  });
});
