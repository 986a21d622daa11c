// The first steps of every page, before anything renders: the document's language, title and window kind,
// and the preview mark when the page runs without the desktop program.

import { isDesktop } from "./command_client";
import { currentLanguage, onLanguageChange, pickText } from "./language";
import { APP_TITLE } from "./texts";

export function startPage(doc: Document = document, search: string = location.search): void {
  const root = doc.documentElement;
  root.lang = currentLanguage();
  doc.title = pickText(APP_TITLE);
  // The parameter as given (an unknown value still runs the workspace); "workspace" when there is none.
  root.dataset.window = new URLSearchParams(search).get("window") ?? "workspace";
  if (!isDesktop) root.dataset.preview = "true";
  onLanguageChange(() => {
    doc.title = pickText(APP_TITLE);
  });
}
