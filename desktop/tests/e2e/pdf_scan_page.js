// Runs in both pages of the real program (test builds only); the workspace imports a scanned PDF and
// recognises its first page with the bundled pdf.js and text recognition engine: their workers and WebAssembly
// in WebKitGTK, served from the program's bundle under its page policy. The harness puts the file's Base64 and
// the two built chunks' paths in place of the markers below; the result is left in window.__tavikTest.
if (label !== "workspace") return true;
const out = { steps: [] };
window.__tavikTest = out;
try {
  const bytes = Uint8Array.from(atob("@SCAN_BASE64@"), (c) => c.charCodeAt(0));
  const pdf = await import("@PDF_IMPORT_CHUNK@");
  const imported = await pdf.importPdf(bytes);
  out.scanPages = imported.scanPages;
  out.operations = imported.operations;
  out.bytesKept = imported.pdfBytes.length === bytes.length && bytes.length > 0;
  const ocr = await import("@RECOGNITION_CHUNK@");
  const results = await ocr.recognizePdfPages(bytes, [1], "real-program-check", (done, total) => out.steps.push(`${done}/${total}`));
  out.text = results[0].text;
  out.confidence = results[0].confidence;
  out.wasm = typeof WebAssembly === "object";
} catch (error) {
  out.error = String(error && error.message ? error.message : error);
}
return true;
