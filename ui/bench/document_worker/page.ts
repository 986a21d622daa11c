// The benchmark's page: the real document worker client, timed from inside the page.
import { runDocumentWorker } from "../../src/document_worker";

async function timedImport(name: string, bytes: Uint8Array): Promise<{ ms: number; ok: boolean; message: string }> {
  const file = new File([bytes as Uint8Array<ArrayBuffer>], name);
  const start = performance.now();
  try {
    await runDocumentWorker({ operation: "import", file });
    return { ms: performance.now() - start, ok: true, message: "" };
  } catch (error) {
    return { ms: performance.now() - start, ok: false, message: error instanceof Error ? error.message : String(error) };
  }
}

(window as unknown as { timedImport: typeof timedImport }).timedImport = timedImport;
