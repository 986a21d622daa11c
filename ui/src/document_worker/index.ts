// Heavy document work off the page's script thread.
export { runDocumentWorker, runningDocumentOperations, setDocumentWorkerFactory } from "./client";
export type { DocumentWorkerRequest } from "./protocol";
