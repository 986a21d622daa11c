import { afterEach, describe, expect, it, vi } from "vitest";

import { DocumentError, setInterfaceLanguageSource } from "../documents/language";
import { importPdfText } from "./import";
import { renderPdfPage } from "./render";
import { PDF_TEXTS } from "./texts";

// The parser is replaced by one whose loading fails as pdf.js fails on a damaged file.
const failure = vi.hoisted(() => ({ error: new Error("x") as unknown }));
vi.mock("./pdfjs", () => ({
  openPdf: async () => ({ promise: Promise.reject(failure.error), destroy: async () => undefined }),
  isPasswordError: (error: unknown) => error instanceof Error && error.name === "PasswordException",
}));

afterEach(() => {
  setInterfaceLanguageSource(null);
  vi.unstubAllGlobals();
});

function parserError(name: string, message: string): Error {
  const error = new Error(message);
  error.name = name;
  return error;
}

const REFUSALS = [
    ["de", parserError("InvalidPDFException", "Invalid PDF structure."), PDF_TEXTS.unreadable.de],
    ["en", parserError("UnknownErrorException", "Bad XRef entry"), PDF_TEXTS.unreadable.en],
    ["de", parserError("PasswordException", "No password given"), PDF_TEXTS.passwordProtected.de],
  ] as const;

describe("renderPdfPage on a file the parser refuses", () => {
  it.each(REFUSALS)("in %s gives the program's own text for %s", async (language, error, text) => {
    setInterfaceLanguageSource(() => language);
    vi.stubGlobal("document", { createElement: () => ({ width: 0, height: 0, getContext: () => null }) });
    failure.error = error;
    const refused = renderPdfPage(new TextEncoder().encode("%PDF-1.7\nbroken"), 1);
    await expect(refused).rejects.toBeInstanceOf(DocumentError);
    await expect(refused).rejects.toThrow(text);
  });
});

describe("importPdfText on a file the parser refuses", () => {
  it.each([
    ["de", parserError("InvalidPDFException", "Invalid PDF structure."), PDF_TEXTS.unreadable.de],
    ["en", parserError("UnknownErrorException", "Bad XRef entry"), PDF_TEXTS.unreadable.en],
    ["de", parserError("PasswordException", "No password given"), PDF_TEXTS.passwordProtected.de],
  ] as const)("in %s gives the program's own text for %s", async (language, error, text) => {
    setInterfaceLanguageSource(() => language);
    failure.error = error;
    const refused = importPdfText(new TextEncoder().encode("%PDF-1.7\nbroken"));
    await expect(refused).rejects.toBeInstanceOf(DocumentError);
    await expect(refused).rejects.toThrow(text);
  });
});
