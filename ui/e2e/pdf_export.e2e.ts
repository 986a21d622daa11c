// The PDF export through the built pages' document worker in headless Chromium under the production policy:
// the fixture document is exported in the worker (fonts fetched from the shipped assets, nothing from
// outside) and the file is checked with qpdf, pdfinfo, pdffonts and pdftotext; its pages are rendered with
// pdftoppm into the test artifacts.
import { execFileSync } from "node:child_process";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";

import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";

import { fixtureDocument, hostileDocument } from "../src/pdf_export/testing/fixture";
import { inspectPdf } from "../src/pdf_export/testing/pdf_tools";
import { ARTIFACTS_DIR, useBrowserSession, type Session } from "./support/browser";
import { documentWorkerScript } from "./support/built_assets";

let session: Session;
useBrowserSession({ locale: "de-DE" }, (started) => (session = started));


interface Reply {
  ok: boolean;
  message?: string;
  name?: string;
  mime?: string;
  warnings?: string[];
  base64?: string;
}

async function exportInWorker(page: Page, document: unknown): Promise<Reply> {
  return page.evaluate(
    async ({ script, document }) => {
      const worker = new Worker(script, { type: "module" });
      const answer = await new Promise<{ ok: boolean; message?: string; result?: { name: string; mime: string; bytes: Uint8Array; warnings?: string[] } }>(
        (resolve) => {
          worker.onmessage = (event) => resolve(event.data);
          worker.onerror = (event) => resolve({ ok: false, message: `worker error: ${event.message}` });
          worker.postMessage({ operation: "document-export", document, format: "pdf", locale: "de" });
        },
      );
      worker.terminate();
      if (!answer.ok || !answer.result) return { ok: false, message: answer.message ?? "no result" };
      const bytes = answer.result.bytes;
      let binary = "";
      for (let start = 0; start < bytes.length; start += 0x8000) binary += String.fromCharCode(...bytes.subarray(start, start + 0x8000));
      const reply: Reply = { ok: true, name: answer.result.name, mime: answer.result.mime, base64: btoa(binary) };
      if (answer.result.warnings) reply.warnings = answer.result.warnings;
      return reply;
    },
    { script: documentWorkerScript(), document },
  );
}

describe("PDF export in the document worker", () => {
  it("exports the fixture document as a valid A4 PDF with the fonts embedded in full", async () => {
    const page = await session.openPage();
    const outside: string[] = [];
    page.on("request", (request) => {
      if (!request.url().startsWith(session.origin) && !/^(data|blob):/.test(request.url())) outside.push(request.url());
    });
    const reply = await exportInWorker(page, fixtureDocument());
    expect(reply.message).toBeUndefined();
    expect(reply).toMatchObject({ ok: true, name: "Zellatmung – Lernzettel für die Prüfung.pdf", mime: "application/pdf" });
    expect(reply.warnings).toBeUndefined();
    expect(outside).toEqual([]);

    const bytes = Buffer.from(reply.base64!, "base64");
    const report = inspectPdf(bytes, { pages: true });
    expect(report.qpdf).toContain("No syntax or stream encoding errors");
    expect(report.info).toMatch(/^Producer:\s+Tavik$/m);
    const pages = Number(/^Pages:\s+(\d+)/m.exec(report.info)![1]);
    const sizes = [...report.info.matchAll(/^Page\s+\d+ size:\s+(\S+ x \S+)/gm)].map((match) => match[1]);
    expect(sizes.filter((size) => size === "841.89 x 595.28")).toHaveLength(1);
    expect(sizes.filter((size) => size === "595.28 x 841.89")).toHaveLength(pages - 1);
    expect(report.fonts.trim().split("\n").slice(2).filter((row) => /CID TrueType\s+Identity-H\s+yes\s+no\s+yes/.test(row))).toHaveLength(3);
    for (const text of ["Grüße aus der Biologie", "Maß", "2,3", "12,5", "22,75", "Summe"]) expect(report.text).toContain(text);

    mkdirSync(ARTIFACTS_DIR, { recursive: true });
    const path = join(ARTIFACTS_DIR, "pdf-export-fixture.pdf");
    writeFileSync(path, bytes);
    execFileSync("pdftoppm", ["-r", "60", "-png", path, join(ARTIFACTS_DIR, "pdf-export-page")]);
    await page.close();
  }, 600_000);

  it("exports the hostile document with the placeholder warning", async () => {
    const page = await session.openPage();
    const reply = await exportInWorker(page, hostileDocument());
    expect(reply.message).toBeUndefined();
    expect(reply.warnings).toEqual([expect.stringMatching(/^Einige Zeichen kann die PDF-Schrift nicht darstellen/)]);
    const report = inspectPdf(Buffer.from(reply.base64!, "base64"));
    expect(report.qpdf).toContain("No syntax or stream encoding errors");
    expect(report.text).toContain("Absatz 5000: Ein kurzer Satz mit Inhalt.");
    await page.close();
  }, 600_000);
});
