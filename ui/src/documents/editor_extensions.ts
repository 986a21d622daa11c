// The editor's extensions: the starter set without underline, strike-through and its own rule,
// the table set, and a rule that can stand for a page break.
import type { Extensions } from "@tiptap/core";
import HorizontalRule from "@tiptap/extension-horizontal-rule";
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

export function editorExtensions(language: Language): Extensions {
  return [
    StarterKit.configure({
      underline: false,
      strike: false,
      horizontalRule: false,
      trailingNode: false,
      link: {
        openOnClick: false,
        autolink: false,
        linkOnPaste: false,
        enableClickSelection: false,
        protocols: [],
        defaultProtocol: "https",
        isAllowedUri: (url) => isAllowedEditorLink(url),
        shouldAutoLink: () => false,
        HTMLAttributes: { title: EDITOR_TEXTS.linkTitle[language], rel: "noopener noreferrer", target: null },
      },
    }),
    TableKit.configure({ table: { resizable: false } }),
    pageBreakRule(language),
  ];
}
