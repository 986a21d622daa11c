import type { WindowKind } from "./window_kind";

// Stands in for the application frame: names the window the page runs in.
export function App({ kind }: { kind: WindowKind }) {
  return (
    <main className={`tavik-${kind}`} data-window={kind}>
      <h1>Tavik</h1>
      <p>{kind === "bar" ? "Leiste" : "Arbeitsbereich"}</p>
    </main>
  );
}
