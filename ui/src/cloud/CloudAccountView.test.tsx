// @vitest-environment jsdom
// The cloud account section while a restore has failed: the issue's button names what it does, and neither
// kind of retry can start while the browser is offline.
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { setLanguage } from "../shell/language";
import { CloudAccountView } from "./CloudAccountView";
import type { CloudState } from "./use_cloud";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let container: HTMLDivElement;
let root: Root;
beforeEach(() => {
  setLanguage("en");
  container = document.createElement("div");
  document.body.append(container);
  root = createRoot(container);
});
afterEach(() => {
  act(() => root.unmount());
  container.remove();
});

const settings = { apiUrl: "", supabaseUrl: "https://proj.example.com", supabaseAnonKey: "sb_publishable_abc", cloudSync: false };

function failedRestore(retryable: boolean, online: boolean, retry: () => void): CloudState {
  return {
    capabilities: null,
    client: null,
    session: null,
    issue: { message: "The restore failed.", retryable },
    online,
    email: "",
    code: "",
    codeSent: false,
    busy: false,
    setEmail: () => {},
    setCode: () => {},
    sendCode: async () => {},
    signIn: async () => {},
    signOut: async () => {},
    retry,
  };
}

describe("a failed restore in the cloud account section", () => {
  it.each([
    { retryable: true, online: true, text: "Check the connection again", enabled: true },
    { retryable: true, online: false, text: "Check the connection again", enabled: false },
    { retryable: false, online: true, text: "Sign in again", enabled: true },
    { retryable: false, online: false, text: "Sign in again", enabled: false },
  ])("retryable $retryable, online $online: $text, enabled $enabled", ({ retryable, online, text, enabled }) => {
    const retry = vi.fn();
    act(() =>
      root.render(
        <CloudAccountView
          settings={settings}
          cloud={failedRestore(retryable, online, retry)}
          onSaveConnection={async () => {}}
          onCloudSync={() => {}}
          document={undefined}
          binding={undefined}
          onSaved={() => {}}
          onLoad={() => {}}
          onDeleted={() => {}}
          confirm={() => false}
        />,
      ),
    );
    const issue = container.querySelector('[data-testid="cloud-issue"]')!;
    expect(issue.textContent).toContain("The sign-in couldn't be checked.");
    expect(issue.textContent).toContain("The restore failed.");
    const button = issue.querySelector("button")!;
    expect(button.textContent).toBe(text);
    expect(button.disabled).toBe(!enabled);
    act(() => button.click());
    expect(retry).toHaveBeenCalledTimes(enabled ? 1 : 0);
  });
});
