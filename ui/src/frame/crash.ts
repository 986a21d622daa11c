// What the crash screen shows and logs of a rendering error.

const DETAIL_LIMIT = 300;

// The error's message cut to 300 characters, only for an error object with a non-empty message.
export function crashDetail(error: unknown): string {
  if (!(error instanceof Error) || error.message === "") return "";
  return error.message.slice(0, DETAIL_LIMIT);
}

// One console line: "Tavik view error", the error's name ("unknown" for a value that is no error object) and
// the first four lines of the component stack. The message never appears in it.
export function crashLogLine(error: unknown, componentStack: string): string {
  const name = error instanceof Error ? error.name : "unknown";
  const stack = componentStack
    .split("\n")
    .map((line) => line.trim())
    .filter((line) => line !== "")
    .slice(0, 4);
  return ["Tavik view error", name, ...stack].join("\n");
}
