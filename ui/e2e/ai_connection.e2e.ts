import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";

import { openDesktopPage, useBrowserSession, type Session } from "./support/browser";

interface FakeNative {
  calls: Array<{ command: string; args: Record<string, unknown> }>;
  setReply(command: string, reply: { result: unknown } | { error: unknown }): void;
  emit(event: string, payload: unknown): void;
}

let session: Session;
useBrowserSession({ locale: "de-DE" }, (started) => (session = started));

const KEYED = ["gemini", "openai", "anthropic", "openrouter", "mistral", "groq", "zai"];
const LABELS: Record<string, string> = {
  tavik: "Tavik KI",
  gemini: "Google Gemini",
  openai: "OpenAI",
  anthropic: "Anthropic Claude",
  openrouter: "OpenRouter",
  mistral: "Mistral AI",
  groq: "Groq",
  zai: "GLM (Z.ai Coding Plan)",
  ollama: "Ollama",
  lmstudio: "LM Studio",
};

// An `AiStatus` as the desktop program sends it, with the given keyed providers connected.
function aiStatus(...connected: string[]) {
  return {
    configured: connected.includes("zai"),
    provider: "GLM Coding Plan",
    model: "glm-5.3",
    providers: Object.keys(LABELS).map((id) => ({
      id,
      label: LABELS[id],
      configured: !KEYED.includes(id) || connected.includes(id),
      local: id === "ollama" || id === "lmstudio",
    })),
  };
}

const native = (page: Page) => ({
  calls: (command: string) =>
    page.evaluate(
      (name) => (window as unknown as { __TAVIK_FAKE__: FakeNative }).__TAVIK_FAKE__.calls.filter((call) => call.command === name),
      command,
    ),
  setReply: (command: string, reply: { result: unknown } | { error: unknown }) =>
    page.evaluate(
      ([name, value]) => (window as unknown as { __TAVIK_FAKE__: FakeNative }).__TAVIK_FAKE__.setReply(name as string, value as never),
      [command, reply] as const,
    ),
  emit: (event: string, payload: unknown) =>
    page.evaluate(
      ([name, value]) => (window as unknown as { __TAVIK_FAKE__: FakeNative }).__TAVIK_FAKE__.emit(name as string, value),
      [event, payload] as const,
    ),
});

async function openAiSettings(page: Page, heading: string) {
  await page.getByRole("button", { name: "Einstellungen" }).click();
  await page.getByRole("button", { name: heading }).click();
  await page.getByTestId("ai-connection").waitFor();
}

const storedText = (page: Page) => page.evaluate(() => localStorage.getItem("tavik-fake-native-workspace") ?? "");

const KEY = "sk-test-Secret-KEY-1234567890abcdef";
const BAD_KEY = "sk-test-Rejected-KEY-0987654321";

describe("AI connection panel (fake native side)", () => {
  it("connects a keyed provider: the key goes only to set_ai_key, the field is emptied, the model is chosen", async () => {
    const page = await openDesktopPage(session, "de", {
      sharedStore: true,
      replies: { ai_status: { result: aiStatus() } },
    });
    const fake = native(page);
    await page.locator('html[data-save-status="saved"]').waitFor();
    expect((await fake.calls("ai_status")).length).toBeGreaterThanOrEqual(1);

    // The hosted service is configured, so it is the active provider.
    await openAiSettings(page, "KI · Tavik KI");
    expect(await page.getByTestId("ai-active").textContent()).toContain("Tavik KI");
    expect(await page.getByText("Anderen Dienst verbinden:").count()).toBe(1);
    // The legacy row is hidden while it is neither connected nor active.
    expect(await page.locator(".tavik-ai-card").evaluateAll((cards) => cards.map((card) => card.getAttribute("data-provider")))).toEqual([
      "tavik",
      "gemini",
      "anthropic",
      "openai",
      "openrouter",
      "groq",
      "mistral",
      "ollama",
      "lmstudio",
    ]);

    await page.getByRole("button", { name: /^OpenAI/ }).click();
    const field = page.getByLabel("OpenAI-Schlüssel");
    expect(await field.evaluate((input: HTMLInputElement) => [input.type, input.autocomplete, input.spellcheck])).toEqual([
      "password",
      "off",
      false,
    ]);
    expect(await field.getAttribute("placeholder")).toBe("Schlüssel einfügen · sk-…");
    const submit = page.getByRole("button", { name: "Verbinden", exact: true });
    expect(await submit.isDisabled()).toBe(true);

    await fake.setReply("set_ai_key", { result: aiStatus("openai") });
    await fake.setReply("test_ai_provider", { result: { models: ["gpt-4o", "gpt-5.1", "gpt-5.5", "whisper-1"] } });
    await field.fill(`  ${KEY} `);
    await session.screenshot(page, "ai-connection-typing-de.png");
    await submit.click();
    await page.getByText("Verbunden · gpt-5.5").waitFor();
    expect(await field.inputValue()).toBe("");
    expect(await page.getByRole("status").first().textContent()).toBeTruthy();
    await page.getByText("Verbunden – Tavik ist startklar.").waitFor();

    expect(await fake.calls("set_ai_key")).toEqual([{ command: "set_ai_key", args: { provider: "openai", key: KEY } }]);
    expect(await fake.calls("test_ai_provider")).toEqual([{ command: "test_ai_provider", args: { provider: "openai" } }]);
    // The choice is stored; the key is nowhere in the record or the page.
    await expect.poll(() => storedText(page)).toContain('"aiProvider":"openai"');
    expect(await storedText(page)).toContain('"aiModel":"gpt-5.5"');
    expect(await storedText(page)).not.toContain("Secret-KEY");
    expect(await page.evaluate(() => document.documentElement.outerHTML)).not.toContain("Secret-KEY");

    // The active provider is now OpenAI, with the loaded list (usable models only) to choose from.
    const active = page.getByTestId("ai-active");
    expect(await active.textContent()).toContain("OpenAI");
    expect(await active.getByText("3 Modelle verfügbar").count()).toBe(1);
    const model = page.getByLabel("Modell", { exact: true });
    expect(await model.locator("option").allTextContents()).toEqual(["gpt-5.5", "gpt-5.1", "gpt-4o"]);
    await model.selectOption("gpt-5.1");
    await expect.poll(() => storedText(page)).toContain('"aiModel":"gpt-5.1"');
    await page.getByRole("radio", { name: "Maximal" }).click();
    await expect.poll(() => storedText(page)).toContain('"aiEffort":"max"');
    await session.screenshot(page, "ai-connection-connected-de.png");

    // "Disconnect" asks first; declined, nothing happens; accepted, the key is removed.
    const questions: string[] = [];
    let answer = false;
    page.on("dialog", (dialog) => {
      questions.push(dialog.message());
      void (answer ? dialog.accept() : dialog.dismiss());
    });
    await page.getByRole("button", { name: "Trennen" }).click();
    expect(questions).toEqual(["OpenAI auf diesem Gerät trennen? Umwandeln und Zusammenfügen funktionieren weiter."]);
    expect(await fake.calls("set_ai_key")).toHaveLength(1);
    answer = true;
    await fake.setReply("set_ai_key", { result: aiStatus() });
    await page.getByRole("button", { name: "Trennen" }).click();
    await page.getByText("Verbindung getrennt.").waitFor();
    expect((await fake.calls("set_ai_key")).at(-1)).toEqual({ command: "set_ai_key", args: { provider: "openai", key: null } });
    expect(await page.getByTestId("ai-active").textContent()).toContain("Tavik KI");
    await page.close();
  });

  it("removes a newly typed key the provider rejects, and empties the field when the settings close", async () => {
    const page = await openDesktopPage(session, "de", {
      sharedStore: true,
      replies: { ai_status: { result: aiStatus() } },
    });
    const fake = native(page);
    await page.locator('html[data-save-status="saved"]').waitFor();
    await openAiSettings(page, "KI · Tavik KI");
    await page.getByRole("button", { name: /^Groq/ }).click();
    await fake.setReply("set_ai_key", { result: aiStatus("groq") });
    await fake.setReply("test_ai_provider", { error: { code: "AI_KEY_REJECTED", message: "Der Schlüssel wurde abgelehnt." } });
    const field = page.getByLabel("Groq-Schlüssel");
    await field.fill(BAD_KEY);
    await page.getByRole("button", { name: "Verbinden", exact: true }).click();
    await page.getByText("Groq hat den Schlüssel abgelehnt. Prüfe ihn in den Einstellungen.").waitFor();
    expect(await field.inputValue()).toBe("");
    expect((await fake.calls("set_ai_key")).map((call) => call.args)).toEqual([
      { provider: "groq", key: BAD_KEY },
      { provider: "groq", key: null },
    ]);
    // No success notice for a rejected key.
    expect(await page.getByText("Verbunden – Tavik ist startklar.").count()).toBe(0);

    // A key typed but not sent is gone once the settings close.
    await field.fill("typed-but-never-sent-1234");
    await page.getByRole("button", { name: "Einstellungen schließen" }).click();
    await openAiSettings(page, "KI · Tavik KI");
    await page.getByRole("button", { name: /^Groq/ }).click();
    expect(await page.getByLabel("Groq-Schlüssel").inputValue()).toBe("");
    await page.close();
  });

  it("loads the model list when the choice gets the focus, and follows tavik:ai-status", async () => {
    const stored = JSON.stringify({
      version: 1,
      sources: [],
      documents: [],
      messages: [],
      settings: { aiProvider: "ollama", aiModel: "llama3.1:8b", onboarded: true },
    });
    const page = await openDesktopPage(session, "de", {
      replies: {
        load_workspace: { result: stored },
        ai_status: { result: aiStatus("zai") },
        test_ai_provider: { result: { models: ["nomic-embed-text", "llama3.1:8b", "qwen3:8b"] } },
      },
    });
    const fake = native(page);
    await openAiSettings(page, "KI · Ollama");
    expect(await page.getByTestId("ai-active").textContent()).toContain("Läuft auf diesem Computer – nichts verlässt ihn.");
    expect(await page.getByText("Lade die Liste, um ein anderes zu wählen").count()).toBe(1);
    expect(await fake.calls("test_ai_provider")).toEqual([]);
    await page.getByLabel("Modell", { exact: true }).focus();
    await page.getByText("2 Modelle verfügbar").waitFor();
    expect(await page.getByLabel("Modell", { exact: true }).locator("option").allTextContents()).toEqual(["llama3.1:8b", "qwen3:8b"]);
    expect(await fake.calls("test_ai_provider")).toEqual([{ command: "test_ai_provider", args: { provider: "ollama" } }]);
    // GLM is connected, so its legacy card shows.
    expect(await page.locator('.tavik-ai-card[data-provider="zai"]').count()).toBe(1);

    // The native side's status replaces the page's: GLM gone; a malformed one leaves no provider connected.
    await fake.emit("tavik:ai-status", aiStatus());
    await expect.poll(() => page.locator('.tavik-ai-card[data-provider="zai"]').count()).toBe(0);
    await fake.emit("tavik:ai-status", "kaputt");
    await page.getByText("Wähle, mit welcher KI Tavik schreibt.").waitFor();
    // On focus the window reads the status again.
    const reads = (await fake.calls("ai_status")).length;
    await page.evaluate(() => window.dispatchEvent(new Event("focus")));
    await expect.poll(async () => (await fake.calls("ai_status")).length).toBe(reads + 1);
    await page.getByTestId("ai-active").waitFor();
    await page.close();
  });
});
