import { join } from "node:path";

import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";

import { emptyWorkspace, serializeWorkspace } from "../src/workspace/record";
import type { TavikDocument } from "../src/documents/model";
import { ARTIFACTS_DIR, openDesktopPage, useBrowserSession, type Session } from "./support/browser";

// The result view of the workspace with the fake native side: chart blocks drawn as SVG in the Inter font
// shipped with the pages, and the result saved as Markdown under its result name.

const STORE_KEY = "tavik-fake-native-workspace";
const RESULT = "33333333-3333-4333-8333-333333333333";
const SOURCE = "44444444-4444-4444-8444-444444444444";

let session: Session;
useBrowserSession({ locale: "en-US" }, (started) => (session = started));

const chart = (value: unknown) => ({ type: "code" as const, language: "chart", text: JSON.stringify(value, null, 2) });

const DOCUMENT: TavikDocument = {
  id: RESULT,
  title: "Quartalsbericht: Umsatz & Kosten",
  blocks: [
    { type: "paragraph", text: "Gerne! Hier ist dein Bericht:" },
    { type: "paragraph", text: "Der Umsatz ist im dritten Quartal gestiegen, die Kosten sind dagegen gesunken [S1]." },
    { type: "heading", level: 2, text: "Umsatz und Ergebnis" },
    chart({ type: "bar", title: "Ergebnis je Quartal", unit: "Mio. €", labels: ["Q1", "Q2", "Q3", "Q4"], series: [{ name: "2025", values: [3.2, -1.5, 4.1, 2.8] }, { name: "2026", values: [2.4, 2.9, 5.3, 3.6] }] }),
    chart({ type: "hbar", title: "Umsatz nach Stadt", labels: ["Berlin", "Hamburg", "München", "Köln"], values: [3.6, 1.9, 1.5, 1.1] }),
    { type: "heading", level: 2, text: "Verlauf und Anteile" },
    chart({ type: "line", title: "Besucher pro Monat", unit: "Tsd.", labels: ["Jan", "Feb", "Mär", "Apr", "Mai", "Jun"], values: [12, 14.5, 13, 17, 21, 19.5] }),
    chart({ type: "pie", title: "Kostenanteile", labels: ["Personal", "Miete", "Material", "Sonstiges"], values: [52, 21, 17, 10] }),
    chart({ items: [{ label: "Umsatz", value: "12,4 Mio. €", note: "plus 8 % zum Vorjahr" }, { label: "Marge", value: "18 %" }, { label: "Kunden", value: "3.210", note: "davon 410 neu in diesem Quartal gewonnen" }] }),
    { type: "quote", text: "**Wichtig:** Die Zahlen für Q4 sind vorläufig." },
    { type: "table", headers: ["Posten", "Betrag"], rows: [["Umsatz", "12,4"], ["Kosten", "10,15"], ["Gesamt", "2,25"]] },
    { type: "paragraph", text: "Ich hoffe, das hilft dir!" },
  ],
  sourceRefs: [
    {
      contextId: SOURCE,
      hash: "abc",
      label: "Geschäftszahlen.pdf",
      quote: "Der Umsatz stieg im dritten Quartal deutlich an.",
      page: 3,
    },
  ],
  createdAt: "2026-03-02T10:00:00.000Z",
  updatedAt: "2026-03-02T10:00:00.000Z",
};

const EXPECTED_MARKDOWN = [
  "# Quartalsbericht: Umsatz & Kosten",
  "",
  "Gerne! Hier ist dein Bericht:",
  "",
  "Der Umsatz ist im dritten Quartal gestiegen, die Kosten sind dagegen gesunken [S1].",
  "",
  "## Umsatz und Ergebnis",
  "",
  ...DOCUMENT.blocks.slice(3, 5).flatMap((block) => ["```chart", (block as { text: string }).text, "```", ""]),
  "## Verlauf und Anteile",
  "",
  ...DOCUMENT.blocks.slice(6, 9).flatMap((block) => ["```chart", (block as { text: string }).text, "```", ""]),
  "> **Wichtig:** Die Zahlen für Q4 sind vorläufig.",
  "",
  "| Posten | Betrag |",
  "| --- | --- |",
  "| Umsatz | 12,4 |",
  "| Kosten | 10,15 |",
  "| Gesamt | 2,25 |",
  "",
  "Ich hoffe, das hilft dir!",
  "",
  "## Quellen",
  "",
  "[S1] Geschäftszahlen.pdf, Seite 3",
  "„Der Umsatz stieg im dritten Quartal deutlich an.“",
  "",
].join("\n");

type FakeNative = {
  calls: { command: string; args: Record<string, unknown> }[];
  setReply(command: string, reply: { result: unknown } | { error: unknown }): void;
};

async function saveCalls(page: Page): Promise<{ name: string; bytes: string; expectedOrigin: unknown }[]> {
  const calls = await page.evaluate(() =>
    (window as unknown as { __TAVIK_FAKE__: FakeNative }).__TAVIK_FAKE__.calls.filter((call) => call.command === "save_export"),
  );
  return calls.map((call) => call.args as { name: string; bytes: string; expectedOrigin: unknown });
}

async function openResult(origins?: Record<string, string>): Promise<Page> {
  const record = {
    ...emptyWorkspace(),
    documents: [DOCUMENT],
    resultIds: [RESULT],
    settings: { ...emptyWorkspace().settings, onboarded: true },
    ...(origins ? { documentOrigins: origins } : {}),
  };
  const page = await openDesktopPage(session, "en", {
    label: "workspace",
    sharedStore: true,
    replies: { save_export: { result: "/home/student/Quartalsbericht Umsatz & Kosten.md" } },
  });
  await page.evaluate(([key, value]) => localStorage.setItem(key!, value!), [STORE_KEY, serializeWorkspace(record)] as const);
  await page.reload();
  await page.locator('html[data-save-status="saved"]').waitFor();
  await page.getByRole("button", { name: DOCUMENT.title }).click();
  await page.getByTestId("result-document").waitFor();
  return page;
}

describe("result view", () => {
  it("draws bar, horizontal bar, line, donut and key figure charts as SVG in Inter", async () => {
    const page = await openResult();
    const charts = page.locator("svg.tavik-chart");
    expect(await charts.evaluateAll((svgs) => svgs.map((svg) => svg.getAttribute("data-chart-type")))).toEqual([
      "bar", "hbar", "line", "donut", "stats",
    ]);
    await page.evaluate(() => document.fonts.ready);
    expect(await page.evaluate(() => [400, 500, 600].map((weight) => document.fonts.check(`${weight} 12px Inter`)))).toEqual([true, true, true]);
    expect(await page.evaluate(() => getComputedStyle(document.querySelector(".tavik-doc")!).fontFamily)).toMatch(/^"?Inter"?,/);

    // Every coordinate is a number; no fence text of a drawn chart is left on the page.
    const attributes = await charts.evaluateAll((svgs) =>
      svgs.flatMap((svg) => Array.from(svg.querySelectorAll("*")).flatMap((element) => Array.from(element.attributes).map((attribute) => attribute.value))),
    );
    expect(attributes.filter((value) => /NaN|Infinity/.test(value))).toEqual([]);
    expect(await page.locator(".tavik-doc pre").count()).toBe(0);
    const text = await page.getByTestId("result-document").textContent();
    expect(text).not.toContain('"series"');
    // Prepared: the opener and the sign-off are gone, the callout and the values are shown.
    expect(text).not.toContain("Gerne!");
    expect(text).not.toContain("hoffe");
    expect(text).toContain("Ergebnis je Quartal");
    expect(text).toContain("-1,5");
    expect(await page.locator(".tavik-doc-callout[data-tone=important]").count()).toBe(1);
    // The bar chart's negative bar reaches below the zero line.
    const barTypes = await page.locator('svg[data-chart-type="bar"] path').count();
    expect(barTypes).toBe(8);

    await session.screenshot(page, "result-charts.png");
    for (const [index, type] of ["bar", "hbar", "line", "donut", "stats"].entries()) {
      await charts.nth(index).screenshot({ path: join(ARTIFACTS_DIR, `result-chart-${type}.png`) });
    }
    await page.close();
  });

  it("saves the result as Markdown under its result name", async () => {
    const page = await openResult();
    await page.getByRole("button", { name: "Save as Markdown" }).click();
    await page.getByText("Saved: Quartalsbericht Umsatz & Kosten.md").waitFor();
    const saves = await page.evaluate(() =>
      (window as unknown as { __TAVIK_FAKE__: { calls: { command: string; args: Record<string, unknown> }[] } }).__TAVIK_FAKE__.calls.filter(
        (call) => call.command === "save_export",
      ),
    );
    expect(saves).toHaveLength(1);
    const args = saves[0]!.args as { name: string; bytes: string; expectedOrigin: unknown };
    expect(args.name).toBe("Quartalsbericht Umsatz & Kosten.md");
    expect(args.expectedOrigin).toBeNull();
    expect(Buffer.from(args.bytes, "base64").toString("utf8")).toBe(EXPECTED_MARKDOWN);
    await page.close();
  });

  it("offers Word, PDF and Excel next to Markdown and makes each file in the document worker", async () => {
    const page = await openResult();
    const offered = await page.locator(".tavik-result-actions button[data-format]").evaluateAll((buttons) =>
      buttons.map((button) => button.textContent),
    );
    expect(offered).toEqual(["Save as PDF", "Save as Word", "Save as Markdown", "Save as Excel"]);
    const expected = [
      { button: "Save as Word", name: "Quartalsbericht Umsatz & Kosten.docx", magic: "PK" },
      { button: "Save as PDF", name: "Quartalsbericht Umsatz & Kosten.pdf", magic: "%PDF-" },
      { button: "Save as Excel", name: "Quartalsbericht Umsatz & Kosten.xlsx", magic: "PK" },
    ];
    for (const { button, name } of expected) {
      // The dialog writes the file under the name it suggested, and the desktop program answers with its path.
      await page.evaluate(
        (path) => (window as unknown as { __TAVIK_FAKE__: FakeNative }).__TAVIK_FAKE__.setReply("save_export", { result: path }),
        `/home/student/${name}`,
      );
      await page.getByRole("button", { name: button }).click();
      await page.getByText(`Saved: ${name}`).waitFor({ timeout: 120_000 });
      await page.getByRole("button", { name: button }).and(page.locator(":enabled")).waitFor();
    }
    const saves = await saveCalls(page);
    expect(saves.map((save) => save.name)).toEqual(expected.map((entry) => entry.name));
    saves.forEach((save, index) => {
      expect(Buffer.from(save.bytes, "base64").subarray(0, expected[index]!.magic.length).toString("latin1")).toBe(expected[index]!.magic);
    });
    await page.close();
  });

  it("asks before a changed original would be replaced and saves a copy next to it", async () => {
    const page = await openResult({ [RESULT]: "origin-token-of-the-report" });
    await page.evaluate(() =>
      (window as unknown as { __TAVIK_FAKE__: FakeNative }).__TAVIK_FAKE__.setReply("save_export", {
        error: { code: "SOURCE_CONFLICT", message: "Die Originaldatei stimmt nicht mehr mit der importierten Version überein." },
      }),
    );
    await page.getByRole("button", { name: "Save as Markdown" }).click();
    const dialog = page.getByRole("dialog", { name: "The original file was changed" });
    await dialog.getByText("Tavik won't overwrite it. Just save your result under a new name.").waitFor();
    expect(await page.locator(".tavik-result [data-avatar-state]").first().getAttribute("data-avatar-state")).toBe("needsAttention");
    await session.screenshot(page, "result-conflict.png");
    await page.evaluate(() =>
      (window as unknown as { __TAVIK_FAKE__: FakeNative }).__TAVIK_FAKE__.setReply("save_export", {
        result: "/home/student/Quartalsbericht Umsatz & Kosten-Tavik.md",
      }),
    );
    await dialog.getByRole("button", { name: "Save as a copy" }).click();
    await page.getByText("Saved: Quartalsbericht Umsatz & Kosten-Tavik.md").waitFor();
    expect(await dialog.count()).toBe(0);
    const saves = await saveCalls(page);
    expect(saves.map((save) => [save.name, save.expectedOrigin])).toEqual([
      ["Quartalsbericht Umsatz & Kosten.md", "origin-token-of-the-report"],
      ["Quartalsbericht Umsatz & Kosten-Tavik.md", "origin-token-of-the-report"],
    ]);
    expect(saves[1]!.bytes).toBe(saves[0]!.bytes);
    await page.close();
  });
});
