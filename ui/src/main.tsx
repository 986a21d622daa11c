import { StrictMode } from "react";
import { createRoot } from "react-dom/client";

import { App } from "./shell/App";
import { startPage } from "./shell/page_start";
import { windowKindFromSearch } from "./shell/window_kind";
import "./styles.css";

startPage();

const root = document.getElementById("root");
if (!root) {
  throw new Error("The page has no root element.");
}

createRoot(root).render(
  <StrictMode>
    <App kind={windowKindFromSearch(window.location.search)} />
  </StrictMode>,
);
