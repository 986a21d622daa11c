import { afterEach, beforeEach, describe, expect, it } from "vitest";

import { answerDocumentMessage } from "../document_worker/operations";
import { setInterfaceLanguageSource } from "../documents/language";
import type { DocumentBlock, SourceReference, TavikDocument } from "../documents/model";
import { exportDocument } from "./export_document";

const SOURCE: SourceReference = {
  contextId: "11111111-1111-4111-8111-111111111111",
  hash: "abc",
  label: "Skript Zellbiologie.pdf",
  quote: "Die Zelle ist die kleinste Einheit des Lebens.",
  page: 4,
};

function documentOf(title: string, blocks: DocumentBlock[], sourceRefs: SourceReference[] = []): TavikDocument {
  return {
    id: "00000000-0000-4000-8000-000000000000",
    title,
    blocks,
    sourceRefs,
    createdAt: "2026-01-01T00:00:00Z",
    updatedAt: "2026-01-01T00:00:00Z",
  };
}

const decode = (bytes: Uint8Array) => new TextDecoder().decode(bytes);

beforeEach(() => setInterfaceLanguageSource(() => "en"));
afterEach(() => setInterfaceLanguageSource(null));

describe("exportDocument as Markdown", () => {
  it("writes the title line, the blocks and the sources section in the document's language, ending in one line feed", async () => {
    const document = documentOf(
      "Zellen: *Grundlagen*",
      [
        { type: "paragraph", text: "Die Zelle ist die kleinste Einheit und sie ist für das Leben wichtig [S1]." },
        { type: "code", language: "chart", text: '{"labels":["a"],"values":[1]}' },
        { type: "paragraph", text: "Ende" },
      ],
      [SOURCE],
    );
    const result = await exportDocument(document, "md");
    expect(result.name).toBe("Zellen Grundlagen.md");
    expect(result.mime).toBe("text/markdown;charset=utf-8");
    expect(result.warnings).toBeUndefined();
    expect(decode(result.bytes)).toBe(
      [
        "# Zellen: \\*Grundlagen\\*",
        "",
        "Die Zelle ist die kleinste Einheit und sie ist für das Leben wichtig [S1].",
        "",
        "```chart",
        '{"labels":["a"],"values":[1]}',
        "```",
        "",
        "Ende",
        "",
        "## Quellen",
        "",
        "[S1] Skript Zellbiologie.pdf, Seite 4",
        "„Die Zelle ist die kleinste Einheit des Lebens.“",
        "",
      ].join("\n"),
    );
  });

  // Marks as answers write them: a range names each of its sources, and a mark naming none is left out, as in the
  // PDF and the Word file; code keeps what it holds.
  it("names each source a range cites in the sources section and leaves out a mark that names none", async () => {
    const sources = ["Skript.pdf", "Folien.pdf", "Notizen.md"].map((name, index) => ({ ...SOURCE, label: `S${index + 1} · ${name}`, hash: `h${index}` }));
    const document = documentOf(
      "Belege",
      [
        { type: "paragraph", text: "Es wird wärmer [S1–3]. Das steht nirgends [S9]." },
        { type: "list", ordered: false, items: ["Trend [S2, S7]", "Code `[S9]`"] },
      ],
      sources,
    );
    const text = decode((await exportDocument(document, "md")).bytes);
    expect(text.split("\n## ")[0]).toBe("# Belege\n\nEs wird wärmer [S1–3]. Das steht nirgends.\n\n- Trend [S2]\n- Code `[S9]`\n");
    expect(text.split("\n").filter((line) => line.startsWith("["))).toEqual([
      "[S1] Skript.pdf, page 4",
      "[S2] Folien.pdf, page 4",
      "[S3] Notizen.md, page 4",
    ]);
  });

  it.each([
    ["no blocks", [], "# Leer\n"],
    ["a last block ending in line breaks", [{ type: "paragraph", text: "Ende\n\n" }], "# Leer\n\nEnde\n"],
  ] as [string, DocumentBlock[], string][])("ends a document with %s in exactly one line feed", async (_name, blocks, text) => {
    const result = await exportDocument(documentOf("Leer", blocks), "md");
    expect(decode(result.bytes)).toBe(text);
  });

  it.each([
    ["an invalid document", { title: "x" }, "md", /^The document is incomplete or damaged and can't be saved\.$/],
    ["a ragged table", documentOf("T", [{ type: "table", headers: ["a", "b"], rows: [["1"]] }]), "md", /^Table rows must all have the same number of columns\.$/],
    ["an unknown format", documentOf("T", []), "odt", /^This document format is not supported\.$/],
    ["a format from the prototype", documentOf("T", []), "toString", /^This document format is not supported\.$/],
  ])("refuses %s", async (_name, document, format, message) => {
    await expect(exportDocument(document, format)).rejects.toThrow(message);
  });
});

describe("the document worker's document export", () => {
  it("answers with the file and hands its bytes over", async () => {
    const answer = await answerDocumentMessage({ operation: "document-export", document: documentOf("Notizen", []), format: "md", locale: "de" });
    expect(answer.reply).toMatchObject({ ok: true, result: { name: "Notizen.md", mime: "text/markdown;charset=utf-8" } });
    expect(answer.transfer).toHaveLength(1);
  });

  it("answers a document that does not hold together in the page's language, not the schema library's", async () => {
    const answer = await answerDocumentMessage({ operation: "document-export", document: { title: 7, blocks: "none" }, format: "md", locale: "de" });
    expect(answer.reply).toEqual({ ok: false, message: "Das Dokument ist unvollständig oder beschädigt und kann nicht gespeichert werden." });
  });

  it("answers a format it cannot make in the page's language", async () => {
    const answer = await answerDocumentMessage({ operation: "document-export", document: documentOf("Notizen", []), format: "rtf", locale: "de" });
    expect(answer.reply).toEqual({ ok: false, message: "Dieses Dokumentformat wird nicht unterstützt." });
  });
});
