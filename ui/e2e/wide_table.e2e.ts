// Wide tables with the scrollbars a window shows: a table converted from a workbook in a German window, where the
// columns beyond the result's sheet are reached, and a twelve-column table in a chat answer in both languages.
import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";

import { xlsxFiles, zip } from "../src/importers/testing/office_fixtures";
import { emptyWorkspace, serializeWorkspace } from "../src/workspace/record";
import { message } from "../src/workspace/testing/fixtures";
import { openDesktopPage, useBrowserSession, type Session } from "./support/browser";

const STORE_KEY = "tavik-fake-native-workspace";

let session: Session;
useBrowserSession({ locale: "en-US", scrollbars: true }, (started) => (session = started));

async function openGerman(): Promise<Page> {
  return openWith("de", emptyWorkspace());
}

async function openWith(language: "de" | "en", record: ReturnType<typeof emptyWorkspace>): Promise<Page> {
  const page = await openDesktopPage(session, language, { sharedStore: true }, { keepOnboarding: true });
  const text = serializeWorkspace({ ...record, settings: { ...record.settings, onboarded: true, language } });
  await page.evaluate(([key, value]) => localStorage.setItem(key!, value!), [STORE_KEY, text] as const);
  await page.reload();
  await page.getByTestId("composer").waitFor();
  await page.locator('html[data-save-status="saved"]').waitFor();
  return page;
}

describe("a table converted from a workbook", () => {
  // Five columns of measurements, as a weather station writes them: wider than the result's sheet.
  const cell = (ref: string, value: string | number) =>
    typeof value === "number" ? `<c r="${ref}"><v>${value}</v></c>` : `<c r="${ref}" t="inlineStr"><is><t>${value}</t></is></c>`;
  const rows = [["Messzeitpunkt", "Wetterstation", "Lufttemperatur (°C)", "Niederschlagsmenge (mm)", "Relative Luftfeuchtigkeit (%)"]];
  const stations = ["Zugspitze", "Hohenpeißenberg", "München-Flughafen", "Garmisch-Partenkirchen", "Würzburg", "Oberstdorf"];
  for (let i = 0; i < 12; i += 1) rows.push([`2026-01-${String(i + 1).padStart(2, "0")} 06:30`, stations[i % 6]!, String(-3.2 + (i * 1.37) / 3), String((i * 7.1) / 3), String(60 + (i * 13) / 7)]);
  const sheet = rows
    .map((row, r) => `<row r="${r + 1}">${row.map((value, c) => cell(`${"ABCDE"[c]}${r + 1}`, r > 0 && c > 1 ? Number(value) : value)).join("")}</row>`)
    .join("");

  it("shows where the columns beyond the sheet's edge are reached when it arrives", async () => {
    const page = await openGerman();
    await page.setViewportSize({ width: 1080, height: 760 });
    const workbook = Buffer.from(zip(xlsxFiles([{ name: "Messwerte", data: sheet }]))).toString("base64");
    await page.evaluate((base64) => {
      const transfer = new DataTransfer();
      transfer.items.add(new File([Uint8Array.from(atob(base64), (c) => c.charCodeAt(0))], "Messwerte.xlsx"));
      document.body.dispatchEvent(new ClipboardEvent("paste", { clipboardData: transfer, bubbles: true, cancelable: true }));
    }, workbook);
    await page.getByTestId("source-list").getByText("Messwerte.xlsx").waitFor();
    await page.getByTestId("composer").fill("Mach daraus ein Word-Dokument");
    await page.getByTestId("composer").press("Enter");
    const table = page.locator('[data-view="result"] .tavik-doc-table').first();
    await table.waitFor();
    // It shows a scrollbar.
    await expect.poll(() => table.evaluate((element) => (element as HTMLElement).offsetHeight - element.clientHeight)).toBeGreaterThan(0);

    // The table is wider than its place and scrolls sideways; on arrival its scrollbar is in the window, in the band
    // between its place's top and the header row, and dragging it brings the last column into view.
    const box = (await table.boundingBox())!;
    const header = (await table.locator("th").first().boundingBox())!;
    expect(await table.evaluate((element) => element.scrollWidth > element.clientWidth)).toBe(true);
    expect(header.y - box.y).toBeGreaterThanOrEqual(6);
    expect(box.y + 4).toBeLessThan(760);
    await page.mouse.move(box.x + 20, box.y + 4);
    await page.mouse.down();
    await page.mouse.move(box.x + box.width - 4, box.y + 4, { steps: 8 });
    await page.mouse.up();
    const last = (await table.locator("th").last().boundingBox())!;
    expect(last.x + last.width).toBeLessThanOrEqual(box.x + box.width + 0.5);
    expect(last.x).toBeGreaterThanOrEqual(box.x);
    await session.screenshot(page, "converted-table-de.png");
  });
});

describe("a wide table in a chat answer", () => {
  const CONVERSATION = "33333333-3333-4333-8333-333333333333";
  const HEADERS = {
    de: ["Monat", "Hitzetage", "Frosttage", "Niederschlag", "Sonnenstunden", "Windstärke", "Luftdruck", "Luftfeuchte", "Schneetage", "Gewittertage", "Nebeltage", "LETZTE SPALTE"],
    en: ["Month", "Heatwave days", "Frost days", "Precipitation", "Sunshine hours", "Wind force", "Air pressure", "Humidity", "Snow days", "Thunderstorms", "Fog days", "LAST COLUMN"],
  };

  it.each(["de", "en"] as const)("keeps its words whole and scrolls sideways inside its bubble (%s)", async (language) => {
    const headers = HEADERS[language];
    const rows = ["Januar", "Februar", "März"].map((month, row) => [month, ...headers.slice(1).map((_, column) => String((row + 1) * (column + 3)))]);
    const table = [`| ${headers.join(" | ")} |`, `|${" --- |".repeat(headers.length)}`, ...rows.map((row) => `| ${row.join(" | ")} |`)].join("\n");
    const question = { ...message("2026-03-02T09:00:00.000Z", CONVERSATION), text: language === "de" ? "Wie war das Wetter?" : "How was the weather?" };
    const answer = { ...message("2026-03-02T09:00:05.000Z", CONVERSATION, "assistant"), text: `${language === "de" ? "Die Messwerte:" : "The readings:"}\n\n${table}` };
    const page = await openWith(language, { ...emptyWorkspace(), messages: [question, answer] });
    await page.setViewportSize({ width: 1080, height: 760 });
    await page.getByRole("button", { name: question.text }).click();
    const bubble = page.locator(".tavik-message", { has: page.getByTestId("chat-reply") });
    const box = bubble.locator(".tavik-doc-table");
    await box.waitFor();

    // Every word of every cell lies on one line.
    const broken = await box.evaluate((element) => {
      const found: string[] = [];
      for (const cell of Array.from(element.querySelectorAll("th, td"))) {
        const walker = document.createTreeWalker(cell, NodeFilter.SHOW_TEXT);
        for (let node = walker.nextNode(); node; node = walker.nextNode()) {
          for (const word of Array.from(node.textContent!.matchAll(/\S+/g))) {
            const range = document.createRange();
            range.setStart(node, word.index);
            range.setEnd(node, word.index + word[0].length);
            if (range.getClientRects().length !== 1) found.push(word[0]);
          }
        }
      }
      return found;
    });
    expect(broken).toEqual([]);

    // The table is wider than its box, which stays inside the bubble and shows its scrollbar above the header row.
    const outer = (await bubble.boundingBox())!;
    const inner = (await box.boundingBox())!;
    expect(inner.x).toBeGreaterThanOrEqual(outer.x);
    expect(inner.x + inner.width).toBeLessThanOrEqual(outer.x + outer.width + 0.5);
    expect(await box.evaluate((element) => element.scrollWidth > element.clientWidth)).toBe(true);
    await expect.poll(() => box.evaluate((element) => (element as HTMLElement).offsetHeight - element.clientHeight)).toBeGreaterThan(0);
    const header = (await box.locator("th").first().boundingBox())!;
    expect(header.y - inner.y).toBeGreaterThanOrEqual(6);
    await session.screenshot(page, `chat-wide-table-${language}.png`);

    // Dragging the scrollbar brings the last column into view.
    await page.mouse.move(inner.x + 20, inner.y + 4);
    await page.mouse.down();
    await page.mouse.move(inner.x + inner.width - 4, inner.y + 4, { steps: 8 });
    await page.mouse.up();
    const last = (await box.locator("th").last().boundingBox())!;
    expect(await box.locator("th").last().textContent()).toBe(headers.at(-1));
    // Within a pixel: the scrolled table's edge falls between device pixels.
    expect(last.x + last.width).toBeLessThanOrEqual(inner.x + inner.width + 1);
    expect(last.x).toBeGreaterThanOrEqual(inner.x);
    await session.screenshot(page, `chat-wide-table-end-${language}.png`);
    await page.close();
  }, 600_000);
});
