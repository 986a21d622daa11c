// A table converted from a workbook in a German window, with the scrollbars a window shows: where the columns
// beyond the result's sheet are reached.
import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";

import { xlsxFiles, zip } from "../src/importers/testing/office_fixtures";
import { emptyWorkspace, serializeWorkspace } from "../src/workspace/record";
import { openDesktopPage, useBrowserSession, type Session } from "./support/browser";

const STORE_KEY = "tavik-fake-native-workspace";

let session: Session;
useBrowserSession({ locale: "en-US", scrollbars: true }, (started) => (session = started));

async function openGerman(): Promise<Page> {
  const page = await openDesktopPage(session, "de", { sharedStore: true }, { keepOnboarding: true });
  const text = serializeWorkspace({ ...emptyWorkspace(), settings: { ...emptyWorkspace().settings, onboarded: true, language: "de" } });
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
