import { afterEach, describe, expect, it } from "vitest";

import { setInterfaceLanguageSource } from "../documents/language";
import { currentLanguage } from "../shell/language";
import { answerDocumentMessage } from "./operations";

afterEach(() => setInterfaceLanguageSource(null));

function textFile(name: string, text: string, type = "text/plain"): File {
  return new File([new TextEncoder().encode(text)], name, { type });
}

describe("document worker operations", () => {
  it.each([
    ["de", [], "Diese lokale Dokumentoperation wird nicht unterstützt."],
    ["en", [], "This local document operation is not supported."],
    [undefined, ["fr-FR", "de-AT"], "Diese lokale Dokumentoperation wird nicht unterstützt."],
    ["fr", ["fr"], "This local document operation is not supported."],
  ])("answers an unknown operation in the language %s (browser %j)", async (locale, browser, text) => {
    const answer = await answerDocumentMessage({ operation: "compress", locale }, browser);
    expect(answer).toEqual({ reply: { ok: false, message: text }, transfer: [] });
  });

  it("adopts the page's language for every text picked in the worker", async () => {
    for (const language of ["de", "en"] as const) {
      await answerDocumentMessage({ operation: "compress", locale: language }, [language === "de" ? "en-US" : "de-DE"]);
      expect(currentLanguage()).toBe(language);
    }
  });

  it("imports a file in the sent language and sends a failure's own text", async () => {
    const done = await answerDocumentMessage({ operation: "import", file: textFile("Notes.txt", "one\n\ntwo"), locale: "de" });
    expect(done.reply).toMatchObject({ ok: true, result: { context: { kind: "text", scope: "Vollständiger Text lokal ausgelesen" } } });

    const refused = await answerDocumentMessage({ operation: "import", file: textFile("empty.txt", ""), locale: "en" });
    expect(refused.reply).toEqual({ ok: false, message: "The file is empty." });
  });

  it("answers a thrown non-error with the general failure text", async () => {
    const file = { name: "a.txt", type: "", size: 3, arrayBuffer: () => Promise.reject("gone") };
    const answer = await answerDocumentMessage({ operation: "import", file, locale: "en" });
    expect(answer.reply).toEqual({ ok: false, message: "Local document processing failed." });
  });

  it("exports a table and hands its bytes over", async () => {
    const workbook = {
      id: "0b5c2f3e-1f6a-4c1e-9c39-3d5f8c1b2a10",
      name: "Liste.xlsx",
      warnings: [],
      sheets: [{ name: "A", rows: [[{ type: "text", value: "=1" }]] }],
    };
    const answer = await answerDocumentMessage({ operation: "table-export", workbook, format: "csv", sheetIndex: 0, locale: "en" });
    expect(answer.reply).toMatchObject({ ok: true, result: { name: "Liste.csv", warnings: ["1 text cell was protected so it cannot run as a spreadsheet formula."] } });
    expect(answer.transfer).toHaveLength(1);
    const refused = await answerDocumentMessage({ operation: "table-export", workbook, format: "ods", locale: "de" });
    expect(refused.reply).toEqual({ ok: false, message: "Dieses Tabellenformat wird nicht unterstützt." });
  });
});
