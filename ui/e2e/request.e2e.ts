import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";

import { emptyWorkspace, serializeWorkspace } from "../src/workspace/record";
import { openDesktopPage, useBrowserSession, type Session } from "./support/browser";

// Requests typed in the workspace with the fake native side playing the model: a question answered in the chat,
// a document shown as the result and saved, and a cancelled request.

const STORE_KEY = "tavik-fake-native-workspace";

let session: Session;
useBrowserSession({ locale: "en-US" }, (started) => (session = started));

const AI_STATUS = {
  configured: true,
  provider: "openai",
  model: "gpt-5.1",
  providers: [{ id: "openai", label: "OpenAI", configured: true, local: false }],
};

interface ModelCall {
  command: string;
  args: { requestId?: string; messages?: { role: string; content: string }[]; provider?: string };
}

// An event of a model run as the native side sends it, without its requestId.
type ModelEvent = { kind: "text"; text: string } | { kind: "done"; turn: { toolCalls: unknown[]; finishReason: string } };

// Every `start_local_ai` is answered by the next scripted answer: its text in two pieces, then the end of the
// turn; or the events given, one after another. An answer of null never ends (until it is cancelled).
async function scriptModel(page: Page, answers: (string | ModelEvent[] | null)[]): Promise<void> {
  await page.evaluate((queue) => {
    const fake = (window as unknown as { __TAVIK_FAKE__: { emit(event: string, payload: unknown): void } }).__TAVIK_FAKE__;
    // Added to the handlers of the shared store, which answer the workspace commands.
    const handlers = window as unknown as { __TAVIK_FAKE_HANDLERS__?: Record<string, (args: Record<string, unknown>) => Promise<unknown>> };
    handlers.__TAVIK_FAKE_HANDLERS__ = {
      ...handlers.__TAVIK_FAKE_HANDLERS__,
      start_local_ai: async (args) => {
        const answer = queue.shift();
        const requestId = args.requestId;
        if (typeof answer === "string") {
          const middle = Math.floor(answer.length / 2);
          setTimeout(() => fake.emit("tavik:local-ai", { requestId, kind: "text", text: answer.slice(0, middle) }), 30);
          setTimeout(() => fake.emit("tavik:local-ai", { requestId, kind: "text", text: answer.slice(middle) }), 80);
          setTimeout(() => fake.emit("tavik:local-ai", { requestId, kind: "done", turn: { toolCalls: [], finishReason: "stop" } }), 120);
        } else if (Array.isArray(answer)) {
          answer.forEach((event, index) => setTimeout(() => fake.emit("tavik:local-ai", { requestId, ...event }), 30 + 50 * index));
        }
        return null;
      },
      cancel_local_ai: async (args) => {
        setTimeout(() => fake.emit("tavik:local-ai", { requestId: args.requestId, kind: "cancelled", code: "AI_CANCELLED", message: "Abgebrochen." }), 10);
        return null;
      },
    };
  }, answers);
}

async function calls(page: Page, command: string): Promise<ModelCall[]> {
  return page.evaluate(
    (name) => (window as unknown as { __TAVIK_FAKE__: { calls: ModelCall[] } }).__TAVIK_FAKE__.calls.filter((call) => call.command === name),
    command,
  );
}

async function openWorkspace(replies: Record<string, { result: unknown }> = {}): Promise<Page> {
  const record = { ...emptyWorkspace(), settings: { ...emptyWorkspace().settings, onboarded: true, aiProvider: "openai", aiModel: "gpt-5.1" } };
  const page = await openDesktopPage(session, "en", {
    label: "workspace",
    sharedStore: true,
    // The student renamed the file in the save dialog.
    replies: { ai_status: { result: AI_STATUS }, save_export: { result: "/home/student/Costs final.docx" }, ...replies },
  });
  await page.evaluate(([key, value]) => localStorage.setItem(key!, value!), [STORE_KEY, serializeWorkspace(record)] as const);
  await page.reload();
  await page.locator('html[data-save-status="saved"]').waitFor();
  return page;
}

async function ask(page: Page, text: string): Promise<void> {
  const composer = page.getByTestId("composer");
  await composer.fill(text);
  await composer.press("Enter");
}

describe("requests in the workspace", () => {
  it("answers a question in the chat with the streamed reply", async () => {
    const page = await openWorkspace();
    await scriptModel(page, ["Photosynthesis turns light into chemical energy in the chloroplasts."]);
    // Without sources the chips begin a request in the field.
    await page.getByRole("button", { name: "Outline an essay" }).click();
    expect(await page.getByTestId("composer").inputValue()).toBe("Create an outline for an essay on: ");

    await ask(page, "What is photosynthesis?");
    await page.locator('[data-view="chat"]').waitFor();
    const assistant = page.locator('.tavik-message[data-role="assistant"]');
    await assistant.getByText("Photosynthesis turns light into chemical energy in the chloroplasts.").waitFor();
    await assistant.getByText("Agent · OpenAI · 1 round").waitFor();
    expect(await page.locator('.tavik-message[data-role="user"]').textContent()).toBe("What is photosynthesis?");
    expect(await page.getByTestId("composer").inputValue()).toBe("");

    const [start] = await calls(page, "start_local_ai");
    expect(start!.args.provider).toBe("openai");
    expect(start!.args.messages!.at(-1)!.content).toContain("What is photosynthesis?");
    // The conversation is stored with the workspace.
    await page.locator('html[data-save-status="saved"]').waitFor();
    const stored = await page.evaluate((key) => JSON.parse(localStorage.getItem(key)!) as { messages: { role: string; text: string }[] }, STORE_KEY);
    expect(stored.messages.map((message) => message.role)).toEqual(["user", "assistant"]);
    await session.screenshot(page, "request-chat.png");
    await page.close();
  });

  it("shows a requested document as the result and saves its Word file", async () => {
    const page = await openWorkspace();
    await scriptModel(page, ["# Cost report\n\nThe rent is the largest item.\n\n| Item | Amount |\n| --- | --- |\n| Rent | 300 |\n| Food | 120 |"]);
    await ask(page, "Write a short cost report as a Word document");
    await page.locator('[data-view="result"]').waitFor();
    await page.getByRole("heading", { name: "Cost report" }).waitFor();
    await page.getByTestId("result-document").getByText("The rent is the largest item.").waitFor();
    const offered = await page.locator(".tavik-result-actions button[data-format]").evaluateAll((buttons) => buttons.map((button) => button.textContent));
    expect(offered).toEqual(["Save as PDF", "Save as Markdown", "Save as Excel"]);
    await session.screenshot(page, "request-result.png");

    await page.getByTestId("save-result").click();
    // The notice names the file that was written, not the name the dialog suggested.
    await page.getByText("Saved: Costs final.docx").waitFor();
    const [save] = await calls(page, "save_export");
    const args = save!.args as unknown as { name: string; bytes: string; expectedOrigin: unknown };
    expect(args.name).toBe("Cost report.docx");
    expect(args.expectedOrigin).toBeNull();
    expect(Buffer.from(args.bytes, "base64").subarray(0, 2).toString("latin1")).toBe("PK");

    // The result is listed and its conversation leads back to it.
    await page.getByRole("button", { name: "Back to chat" }).click();
    await page.getByTestId("document-card").getByRole("button", { name: "Open" }).click();
    await page.getByRole("heading", { name: "Cost report" }).waitFor();
    await page.close();
  });

  it("continues an answer whose connection was cut, joins the pieces and says so under the answer", async () => {
    const page = await openWorkspace();
    // A connection that drops after 2,000 bytes of text ends the turn as one cut by its length, mid-word here.
    const sentence = "Plants turn light, water and carbon dioxide into sugar and oxygen in their chloroplasts. ";
    const cut = `${sentence.repeat(24)}The light reactions take place in the thyla`;
    const rest = "koid membranes.";
    expect(Buffer.byteLength(cut)).toBeGreaterThan(2_000);
    await scriptModel(page, [
      [
        { kind: "text", text: cut.slice(0, 1_000) },
        { kind: "text", text: cut.slice(1_000) },
        { kind: "done", turn: { toolCalls: [], finishReason: "length" } },
      ],
      [
        { kind: "text", text: rest },
        { kind: "done", turn: { toolCalls: [], finishReason: "stop" } },
      ],
    ]);
    await ask(page, "How do plants make sugar?");
    const assistant = page.locator('.tavik-message[data-role="assistant"]');
    const status = assistant.locator(".tavik-message-status");
    await status.waitFor();
    expect(await status.textContent()).toBe("Agent · OpenAI · 2 rounds · The answer was cut off and continued");
    expect(((await assistant.getByTestId("chat-reply").textContent()) ?? "").trim()).toBe(`${cut}${rest}`);

    // The continuation asked the model to go on from the cut text.
    const [, again] = await calls(page, "start_local_ai");
    expect(again!.args.messages!.slice(-2)).toEqual([
      { role: "assistant", content: cut },
      { role: "user", content: "Your answer was cut off. Continue exactly where it ends – no repetition, no introduction." },
    ]);
    await page.close();
  });

  it("keeps the cancel button in place while text streams, and Escape cancels the request", async () => {
    const page = await openWorkspace();
    await scriptModel(page, [null]);
    await ask(page, "Explain compound interest");
    const cancel = page.getByRole("button", { name: "Cancel" });
    await cancel.waitFor();
    await vi_waitFor(async () => (await calls(page, "start_local_ai")).length === 1);
    const [start] = await calls(page, "start_local_ai");
    const before = await cancel.boundingBox();
    const paragraph = "Compound interest adds the interest of each period to the capital, so the next period earns interest on it too. ";
    for (let chunk = 0; chunk < 12; chunk += 1) {
      await page.evaluate(
        ([requestId, text]) =>
          (window as unknown as { __TAVIK_FAKE__: { emit(event: string, payload: unknown): void } }).__TAVIK_FAKE__.emit("tavik:local-ai", {
            requestId,
            kind: "text",
            text,
          }),
        [start!.args.requestId as string, `${paragraph}\n\n`] as const,
      );
    }
    await vi_waitFor(async () => ((await page.getByTestId("chat-log").textContent()) ?? "").split("Compound interest adds").length > 12);
    expect(await cancel.boundingBox()).toEqual(before);
    await session.screenshot(page, "request-streaming.png");

    // With the focus outside the fields, Escape stops the request.
    await page.evaluate(() => (document.activeElement as HTMLElement | null)?.blur());
    await page.keyboard.press("Escape");
    await page.getByText("Canceled. Your files are still here.").waitFor();
    expect((await calls(page, "cancel_local_ai")).map((call) => call.args.requestId)).toEqual([start!.args.requestId]);
    await page.close();
  });

  it("cancels a running request: the native run is stopped and the text comes back", async () => {
    const page = await openWorkspace();
    await scriptModel(page, [null]);
    await ask(page, "Explain compound interest");
    const cancel = page.getByRole("button", { name: "Cancel" });
    await cancel.waitFor();
    expect(await page.getByRole("button", { name: "New chat" }).isDisabled()).toBe(true);
    await vi_waitFor(async () => (await calls(page, "start_local_ai")).length === 1);
    await page.getByTestId("task-activity").getByText("Understand the task").waitFor();
    await session.screenshot(page, "request-running.png");
    await cancel.click();
    await page.getByText("Canceled. Your files are still here.").waitFor();
    const [start] = await calls(page, "start_local_ai");
    const cancels = await calls(page, "cancel_local_ai");
    expect(cancels.map((call) => call.args.requestId)).toEqual([start!.args.requestId]);
    expect(await page.getByTestId("composer").inputValue()).toBe("Explain compound interest");
    await page.getByRole("button", { name: "Try again" }).waitFor();
    await page.close();
  });
});

// A one-page PDF whose text pdf.js reads: Helvetica, one line per text.
function textPdf(lines: readonly string[]): Buffer {
  const content = `BT /F1 11 Tf 60 760 Td 15 TL ${lines.map((line) => `(${line.replace(/[()\\]/g, (c) => `\\${c}`)}) '`).join(" ")} ET`;
  const objects = [
    "<< /Type /Catalog /Pages 2 0 R >>",
    "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
    "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 4 0 R >> >> /Contents 5 0 R >>",
    "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
    `<< /Length ${content.length} >>\nstream\n${content}\nendstream`,
  ];
  let pdf = "%PDF-1.4\n";
  const offsets = objects.map((object, index) => {
    const offset = pdf.length;
    pdf += `${index + 1} 0 obj\n${object}\nendobj\n`;
    return offset;
  });
  const xref = pdf.length;
  pdf += `xref\n0 ${objects.length + 1}\n0000000000 65535 f \n${offsets.map((offset) => `${String(offset).padStart(10, "0")} 00000 n \n`).join("")}`;
  pdf += `trailer\n<< /Size ${objects.length + 1} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`;
  return Buffer.from(pdf, "latin1");
}

const CLIMATE_PDF = textPdf([
  "Climate change in Bavaria",
  "The ice-albedo feedback: melting snow and ice expose darker ground,",
  "which absorbs more sunlight and warms the region further.",
  "The Zugspitze glaciers lost more than half of their area since 1990.",
  "Heavy rain events in the Alpine foothills have become more frequent.",
]);

interface StoredSource {
  context: { name: string; selected?: boolean };
}

async function storedSources(page: Page): Promise<StoredSource[]> {
  await page.locator('html[data-save-status="saved"]').waitFor();
  return page.evaluate((key) => (JSON.parse(localStorage.getItem(key)!) as { sources: StoredSource[] }).sources, STORE_KEY);
}

describe("the material a request holds", () => {
  it("says beside the answer when a question after a study sheet goes out without the PDF, and one click selects it again", async () => {
    const page = await openWorkspace({
      pick_files: { result: [{ name: "Klimawandel.pdf", bytes: CLIMATE_PDF.toString("base64") }] },
    });
    await page.getByTestId("add-file").click();
    const entry = page.getByTestId("source-list").getByTestId("source").filter({ hasText: "Klimawandel.pdf" });
    const use = entry.getByRole("checkbox", { name: "Use for the next request: Klimawandel.pdf" });
    await use.waitFor();
    expect(await use.isChecked()).toBe(true);

    await scriptModel(page, [
      "# Study sheet climate change in Bavaria\n\n- Ice-albedo feedback: darker ground warms the region further.",
      "Your materials say that the glaciers lost more than half of their area.",
      "The Zugspitze glaciers lost more than half of their area since 1990.",
    ]);
    await ask(page, "Make me a study sheet from the PDF");
    await page.getByRole("heading", { name: "Study sheet climate change in Bavaria" }).waitFor();
    const [sheet] = await calls(page, "start_local_ai");
    expect(JSON.stringify(sheet!.args.messages)).toContain("Klimawandel.pdf");

    // The delivery took the PDF out of the next request; the list says so and keeps it.
    await page.getByRole("button", { name: "Back to chat" }).click();
    await page.getByRole("button", { name: "New chat" }).click();
    await page.locator('[data-view="home"]').waitFor();
    expect(await use.isChecked()).toBe(false);
    expect((await storedSources(page)).map((source) => source.context.selected)).toEqual([false]);
    await session.screenshot(page, "sources-deselected.png");

    await ask(page, "What happened to the glaciers according to the PDF?");
    const answer = page.locator('.tavik-message[data-role="assistant"]');
    await answer.getByText("Your materials say that the glaciers lost more than half of their area.").waitFor();
    const [, without] = await calls(page, "start_local_ai");
    expect(JSON.stringify(without!.args.messages)).not.toContain("Klimawandel.pdf");
    const notes = answer.getByTestId("answer-notes");
    await notes.getByText("Sent without your materials – none is selected. Select them if Tavik should use them.").waitFor();
    await session.screenshot(page, "request-without-material.png");

    await notes.getByRole("button", { name: "Select all sources" }).click();
    await notes.getByRole("button", { name: "Select all sources" }).waitFor({ state: "detached" });
    expect((await storedSources(page)).map((source) => source.context.selected)).toEqual([true]);
    await ask(page, "And since when?");
    await answer.getByText("The Zugspitze glaciers lost more than half of their area since 1990.").waitFor();
    const [, , withPdf] = await calls(page, "start_local_ai");
    expect(JSON.stringify(withPdf!.args.messages)).toContain("Klimawandel.pdf");
    expect(await answer.last().getByTestId("answer-notes").count()).toBe(0);
    // The note stays with the answer it belongs to, after the next request and after a reload.
    const note = "Sent without your materials – none is selected. Select them if Tavik should use them.";
    expect(await answer.first().getByTestId("answer-notes").textContent()).toBe(note);
    await page.locator('html[data-save-status="saved"]').waitFor();
    await page.reload();
    await page.locator('html[data-save-status="saved"]').waitFor();
    await page.getByTestId("view-home").locator(".tavik-recent button").first().click();
    await answer.first().getByTestId("answer-notes").getByText(note).waitFor();
    expect(await answer.getByTestId("answer-notes").count()).toBe(1);

    // At home the check box takes a source out of the next request and puts it back; the record keeps it.
    await page.getByRole("button", { name: "New chat" }).click();
    await use.uncheck();
    expect((await storedSources(page)).map((source) => source.context.selected)).toEqual([false]);
    await use.check();
    expect((await storedSources(page)).map((source) => source.context.selected)).toEqual([true]);
    await page.close();
  });
});

describe("cancelling with the keyboard", () => {
  it("cancels with one Escape from the composer; the question comes back selected and the answer stays marked as cancelled", async () => {
    const page = await openWorkspace();
    await scriptModel(page, ["Albedo is the share of sunlight a surface reflects.", null, "Slowly: melting ice uncovers darker ground, which warms faster."]);
    await ask(page, "What is albedo?");
    const assistant = page.locator('.tavik-message[data-role="assistant"]');
    await assistant.getByText("Albedo is the share of sunlight a surface reflects.").waitFor();
    await ask(page, "Explain the ice-albedo feedback");
    await vi_waitFor(async () => (await calls(page, "start_local_ai")).length === 2);
    // The focus is still in the chat's composer the question was sent from.
    expect(await page.evaluate(() => document.activeElement?.getAttribute("data-testid"))).toBe("composer");
    await page.keyboard.press("Escape");
    await page.getByTestId("task-error").getByText("Canceled. Your files are still here.").waitFor();
    expect((await calls(page, "cancel_local_ai")).length).toBe(1);

    // Typing replaces the question that came back.
    const composer = page.getByTestId("composer");
    expect(await composer.inputValue()).toBe("Explain the ice-albedo feedback");
    await page.keyboard.type("Once more slowly please");
    expect(await composer.inputValue()).toBe("Once more slowly please");
    await composer.press("Enter");
    await assistant.getByText("Slowly: melting ice uncovers darker ground, which warms faster.").waitFor();
    expect(await page.locator('.tavik-message[data-role="user"]').allTextContents()).toEqual([
      "What is albedo?",
      "Explain the ice-albedo feedback",
      "Once more slowly please",
    ]);
    await assistant.nth(1).getByText("Canceled. Your files are still here.").waitFor();

    // And after a reload, from the stored conversation.
    await page.locator('html[data-save-status="saved"]').waitFor();
    await page.reload();
    await page.locator('html[data-save-status="saved"]').waitFor();
    await page.getByTestId("view-home").locator(".tavik-recent button").first().click();
    await page.locator('.tavik-message[data-role="assistant"]').nth(1).getByText("Canceled. Your files are still here.").waitFor();
    await page.close();
  });
});

describe("requests that cannot run", () => {
  it("shows the offline text in the chat, and a refusal of the native side under the answer", async () => {
    const page = await openWorkspace();
    await scriptModel(page, []);
    await session.context.setOffline(true);
    try {
      await ask(page, "Explain compound interest");
      await page.getByTestId("task-error").getByText(/^You're offline\. Tavik needs the internet/).waitFor();
      expect(await calls(page, "start_local_ai")).toEqual([]);
      expect(await page.getByTestId("composer").inputValue()).toBe("Explain compound interest");
    } finally {
      await session.context.setOffline(false);
    }

    await page.evaluate(() => {
      const handlers = window as unknown as { __TAVIK_FAKE_HANDLERS__: Record<string, () => Promise<unknown>> };
      handlers.__TAVIK_FAKE_HANDLERS__.start_local_ai = () =>
        Promise.reject({ code: "TASK_RUNNING", message: "Es laufen bereits zwei Anfragen." });
    });
    await page.getByRole("button", { name: "Try again" }).click();
    const error = page.locator('.tavik-message[data-role="assistant"]').getByTestId("task-error");
    await error.getByText("Tavik is already working on a task. Wait a moment or cancel it.").waitFor();
    expect(await page.getByTestId("composer").inputValue()).toBe("Explain compound interest");
    await page.close();
  });
});

async function vi_waitFor(check: () => Promise<boolean>, timeoutMs = 10_000): Promise<void> {
  const end = Date.now() + timeoutMs;
  while (!(await check())) {
    if (Date.now() > end) throw new Error("condition not met in time");
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}
