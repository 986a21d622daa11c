import "./zod_policy";

import { StrictMode } from "react";
import { createRoot } from "react-dom/client";

import { setInterfaceLanguageSource } from "./documents/language";
import { AppFrame } from "./frame/Frame";
import { CrashBoundary } from "./frame/CrashBoundary";
import { setPdfReader } from "./importers/import_document";
import { readPdfFile } from "./pdf/reader";
import { nativeWindow } from "./shell/command_client";
import { reportDrawnWhenShown } from "./shell/drawn_report";
import { currentLanguage } from "./shell/language";
import { startPage } from "./shell/page_start";
import { windowKindFromSearch } from "./shell/window_kind";
import "./styles.css";
import "./settings/theme.css";
import "./frame/frame.css";
import "./intake/intake.css";
import "./capture/capture.css";
import "./ai_connection/ai_connection.css";
import "./design/fonts.css";
import "./design/result.css";
import "./request/request.css";

startPage();
// The document module (names, headings of produced files) speaks the page's language.
setInterfaceLanguageSource(currentLanguage);
// PDF files are imported in the page; the document worker has no PDF reader.
setPdfReader(readPdfFile);

const root = document.getElementById("root");
if (!root) {
  throw new Error("The page has no root element.");
}

const kind = windowKindFromSearch(window.location.search);
// The workspace window is shown unseen until its page says that what it shows is drawn.
const drawn = nativeWindow?.drawn;
if (kind === "workspace" && drawn) reportDrawnWhenShown(() => drawn());

// React's own report of an error a boundary caught carries the error's message, which may hold user content:
// the crash boundary writes the one console line instead.
createRoot(root, { onCaughtError: () => undefined }).render(
  <StrictMode>
    <CrashBoundary kind={kind}>
      <AppFrame kind={kind} />
    </CrashBoundary>
  </StrictMode>,
);
