// Which of the two windows a page runs in, named by the `window` parameter of its address
// (`index.html?window=bar` or `index.html?window=workspace`). Any other value, or none, is the workspace,
// which is also what the browser preview opens.

export type WindowKind = "bar" | "workspace";

export function windowKindFromSearch(search: string): WindowKind {
  const value = new URLSearchParams(search).get("window");
  return value === "bar" ? "bar" : "workspace";
}

// The window of the running page, read from its address when asked.
export function pageWindowLabel(): WindowKind {
  return windowKindFromSearch(globalThis.location?.search ?? "");
}
