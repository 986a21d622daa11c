// @vitest-environment jsdom
// The cloud account section while a restore has failed: the issue's button names what it does, and neither
// kind of retry can start while the browser is offline.
import { act } from "react";
import { beforeEach, describe, expect, it, vi } from "vitest";

import { setLanguage } from "../shell/language";
import { rootPerTest } from "../testing/react_root";
import { CloudAccountView } from "./CloudAccountView";
import type { CloudState } from "./use_cloud";

beforeEach(() => {
  setLanguage("en");
});

const dom = rootPerTest();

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
      dom.root.render(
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
    const issue = dom.container.querySelector('[data-testid="cloud-issue"]')!;
    expect(issue.textContent).toContain("The sign-in couldn't be checked.");
    expect(issue.textContent).toContain("The restore failed.");
    const button = issue.querySelector("button")!;
    expect(button.textContent).toBe(text);
    expect(button.disabled).toBe(!enabled);
    act(() => button.click());
    expect(retry).toHaveBeenCalledTimes(enabled ? 1 : 0);
  });
});
