// @vitest-environment jsdom
import { act } from "react";
import { beforeEach, describe, expect, it } from "vitest";

import { IMPORT_TEXTS } from "../importers/texts";
import { setLanguage } from "../shell/language";
import { rootPerTest } from "../testing/react_root";
import { emptyWorkspace } from "../workspace/record";
import { source } from "../workspace/testing/fixtures";
import { SourceList } from "./views";

beforeEach(() => setLanguage("de"));

const dom = rootPerTest();

describe("the list of sources", () => {
  // A Word file's scope and its import note say the same; every other source shows its scope and its notes.
  it("shows a Word file's import note once, and every other scope and note as they are", () => {
    const word = (name: string, warnings: string[]) => {
      const made = source({ warnings });
      made.context.name = name;
      made.context.kind = "document";
      made.context.scope = IMPORT_TEXTS.docxScope.de;
      return made;
    };
    const sheet = source({ warnings: ["3 Formelzellen enthalten nur gespeicherte Ergebnisse."] });
    sheet.context.name = "Noten.xlsx";
    sheet.context.kind = "table";
    sheet.context.scope = "2 Blätter; typisierte Zellwerte";
    const record = {
      ...emptyWorkspace(),
      sources: [
        word("Bericht.docx", [IMPORT_TEXTS.wordImported.de]),
        word("Alt.docx", [IMPORT_TEXTS.wordImported.en, IMPORT_TEXTS.wordConverterMessages.en]),
        sheet,
      ],
    };
    act(() => dom.root.render(<SourceList record={record} onRemove={() => {}} />));
    const item = (name: string) =>
      [...dom.container.querySelectorAll<HTMLElement>('[data-testid="source"]')].find((element) => element.textContent!.includes(name))!;
    const lines = (name: string) => [...item(name).querySelectorAll(".tavik-source-text > span:not(.tavik-source-name)")].map((span) => span.textContent);
    expect(lines("Bericht.docx")).toEqual([IMPORT_TEXTS.wordImported.de]);
    expect(lines("Alt.docx")).toEqual([IMPORT_TEXTS.wordImported.en, IMPORT_TEXTS.wordConverterMessages.en]);
    expect(lines("Noten.xlsx")).toEqual(["2 Blätter; typisierte Zellwerte", "3 Formelzellen enthalten nur gespeicherte Ergebnisse."]);
  });
});
