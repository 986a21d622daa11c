// A chat reply in the workspace: its Markdown is shown in the document design, and its citations (a range too) are
// chips that name their source and open the cited passage in the source preview; a mark naming none of its sources
// is left out.
import { describe, expect, it } from "vitest";

import { emptyWorkspace, serializeWorkspace, type WorkspaceRecord } from "../src/workspace/record";
import { message, source } from "../src/workspace/testing/fixtures";
import { useBrowserSession, type Session } from "./support/browser";
import { writePreviewText } from "./support/preview_store";

let session: Session;
useBrowserSession({ locale: "de-DE" }, (started) => (session = started));

const CONVERSATION = "22222222-2222-4222-8222-222222222222";
const PASSAGE = "Die Zelle ist die kleinste lebende Einheit aller Organismen.";
const OTHER = "Der Zellkern enthält das Erbgut der Zelle.";

function seededRecord(): WorkspaceRecord {
  const notes = source({}, `Einleitung.\n\n${PASSAGE}\n\nMehr Text.`);
  notes.context.name = "Skript Zellbiologie.txt";
  const atlas = source({}, `${OTHER}\n\nAnhang.`);
  atlas.context.name = "Zellatlas.txt";
  const question = { ...message("2026-03-02T09:00:00.000Z", CONVERSATION), text: "Mach mir einen Lernzettel zur Zelle." };
  const reply = {
    ...message("2026-03-02T09:00:05.000Z", CONVERSATION, "assistant"),
    text: [
      "# Lernzettel",
      "",
      "Die **Zelle** ist die kleinste lebende Einheit [S3].",
      "",
      "| Begriff | Bedeutung |",
      "|---|---|",
      "| Zelle | kleinste Einheit |",
      "",
      "Der Kern trägt das Erbgut [S3-4].",
      "",
      "Das steht in keiner Quelle [S9].",
    ].join("\n"),
    sourceRefs: [
      { contextId: notes.context.id, hash: notes.context.hash, label: "S3 · Skript Zellbiologie.txt", quote: PASSAGE },
      { contextId: atlas.context.id, hash: atlas.context.hash, label: "S4 · Zellatlas.txt", quote: OTHER },
    ],
  };
  return { ...emptyWorkspace(), sources: [notes, atlas], messages: [question, reply], settings: { ...emptyWorkspace().settings, language: "de", onboarded: true } };
}

describe("a chat reply", () => {
  it("is rendered, and its citation names and opens its source", async () => {
    const page = await session.openPage();
    await writePreviewText(page, serializeWorkspace(seededRecord()));
    await page.evaluate(() => localStorage.setItem("tavik.language", "de"));
    await page.reload();
    await page.getByTestId("view-home").waitFor();
    await page.getByRole("button", { name: "Mach mir einen Lernzettel zur Zelle." }).click();
    const reply = page.getByTestId("chat-reply");
    await reply.waitFor();
    const text = (await reply.textContent()) ?? "";
    for (const raw of ["# Lernzettel", "**", "|---|", "[S3]", "[S3-4]"]) expect(text).not.toContain(raw);
    // A mark that names none of the answer's sources is left out, as the result and the files leave it out.
    expect(await reply.locator("p", { hasText: "Das steht in keiner Quelle" }).textContent()).toBe("Das steht in keiner Quelle.");
    expect(await reply.locator("th").allTextContents()).toEqual(["Begriff", "Bedeutung"]);
    const chip = reply.getByRole("button", { name: "Quelle öffnen: S3 · Skript Zellbiologie.txt" }).first();
    expect(await chip.textContent()).toBe("Skript Zellbiologie.txt");
    // A range names each source in it.
    expect(await reply.locator("p", { hasText: "Der Kern" }).locator(".tavik-cite").allTextContents()).toEqual(["Skript Zellbiologie.txt", "Zellatlas.txt"]);
    await session.screenshot(page, "chat-reply-de.png");
    await chip.click();
    const preview = page.getByTestId("source-preview");
    await preview.waitFor();
    expect(await preview.locator("h1").textContent()).toBe("Skript Zellbiologie.txt");
    expect(await preview.textContent()).toContain(PASSAGE);
    await page.close();
  }, 600_000);
});
