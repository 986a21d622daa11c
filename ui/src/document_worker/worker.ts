// The document worker script: answers exactly one message and is then terminated by the page.
import { answerDocumentMessage } from "./operations";

interface WorkerScope {
  onmessage: ((event: MessageEvent<unknown>) => void) | null;
  postMessage(message: unknown, transfer: Transferable[]): void;
}

const scope = self as unknown as WorkerScope;

scope.onmessage = async (event: MessageEvent<unknown>) => {
  const { reply, transfer } = await answerDocumentMessage(event.data);
  scope.postMessage(reply, transfer);
};
