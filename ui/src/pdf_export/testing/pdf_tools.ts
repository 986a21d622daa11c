// Poppler and qpdf on a produced file, for tests in Node.
import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

export interface PdfReport {
  qpdf: string;
  /** pdfinfo, with the size of every page when asked for. */
  info: string;
  fonts: string;
  text: string;
  /** The text of each page (pdftotext splits pages by form feeds). */
  pageTexts: string[];
}

function tool(command: string, args: string[]): string {
  try {
    return execFileSync(command, args, { encoding: "utf8", maxBuffer: 256 * 1024 * 1024 });
  } catch (error) {
    const failed = error as { stdout?: string; stderr?: string };
    return `FAILED ${failed.stdout ?? ""} ${failed.stderr ?? ""}`;
  }
}

/** Runs qpdf --check, pdfinfo, pdffonts and pdftotext on the bytes. */
export function inspectPdf(bytes: Uint8Array, options: { pages?: boolean; keep?: string } = {}): PdfReport {
  const folder = mkdtempSync(join(tmpdir(), "tavik-pdf-"));
  const path = join(folder, "out.pdf");
  try {
    writeFileSync(path, bytes);
    if (options.keep) writeFileSync(options.keep, bytes);
    const text = tool("pdftotext", ["-enc", "UTF-8", path, "-"]);
    return {
      qpdf: tool("qpdf", ["--check", path]),
      info: tool("pdfinfo", options.pages ? ["-f", "1", "-l", "1000", path] : [path]),
      fonts: tool("pdffonts", [path]),
      text,
      pageTexts: text.split("\f").slice(0, -1),
    };
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
}
