// Poppler and qpdf on a produced file, for tests in Node.
import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

export interface PdfReport {
  qpdf: string;
  info: string;
  fonts: string;
  text: string;
}

function tool(command: string, args: string[]): string {
  try {
    return execFileSync(command, args, { encoding: "utf8", maxBuffer: 64 * 1024 * 1024 });
  } catch (error) {
    const failed = error as { stdout?: string; stderr?: string };
    return `FAILED ${failed.stdout ?? ""} ${failed.stderr ?? ""}`;
  }
}

/** Runs qpdf --check, pdfinfo, pdffonts and pdftotext (optionally with -layout) on the bytes. */
export function inspectPdf(bytes: Uint8Array, options: { layout?: boolean; keep?: string } = {}): PdfReport {
  const folder = mkdtempSync(join(tmpdir(), "tavik-pdf-"));
  const path = join(folder, "out.pdf");
  try {
    writeFileSync(path, bytes);
    if (options.keep) writeFileSync(options.keep, bytes);
    return {
      qpdf: tool("qpdf", ["--check", path]),
      info: tool("pdfinfo", [path]),
      fonts: tool("pdffonts", [path]),
      text: tool("pdftotext", [...(options.layout ? ["-layout"] : []), "-enc", "UTF-8", path, "-"]),
    };
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
}

