// The editor's extensions: the starter set without underline, strike-through and its own rule,
// the table set, and a rule that can stand for a page break.
import type { Extensions } from "@tiptap/core";
import HorizontalRule from "@tiptap/extension-horizontal-rule";
import Link from "@tiptap/extension-link";
import { TableKit } from "@tiptap/extension-table";
import StarterKit from "@tiptap/starter-kit";

import { EDITOR_TEXTS, isAllowedEditorLink } from "./editor_texts";
import type { Language } from "./language";

export function pageBreakRule(language: Language) {
  return HorizontalRule.extend({
    addAttributes() {
      return {
        pageBreak: {
          default: false,
          parseHTML: (element: HTMLElement) => element.getAttribute("data-page-break") === "true",
          renderHTML: (attributes: Record<string, unknown>) =>
            attributes.pageBreak === true ? { "data-page-break": "true", title: EDITOR_TEXTS.pageBreak[language] } : {},
        },
      };
    },
  });
}

/** Links that are never opened by a click, never made automatically, and only to https addresses. */
export function safeLink(language: Language) {
  return Link.extend({
    addAttributes() {
      return {
        ...this.parent?.(),
        // Every link shows how to open it; titles from pasted HTML are not kept.
        title: { default: null, parseHTML: () => null, renderHTML: () => ({ title: EDITOR_TEXTS.linkTitle[language] }) },
      };
    },
  }).configure({
    openOnClick: false,
    autolink: false,
    linkOnPaste: false,
    enableClickSelection: false,
    protocols: [],
    defaultProtocol: "https",
    isAllowedUri: (url) => isAllowedEditorLink(url),
    shouldAutoLink: () => false,
    HTMLAttributes: { rel: "noopener noreferrer", target: null },
  });
}

export function editorExtensions(language: Language): Extensions {
  return [
    StarterKit.configure({
      underline: false,
      strike: false,
      horizontalRule: false,
      trailingNode: false,
      link: false,
    }),
    safeLink(language),
    TableKit.configure({ table: { resizable: false } }),
    pageBreakRule(language),
  ];
}
