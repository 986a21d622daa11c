// @vitest-environment jsdom
import { act } from "react";
import { beforeEach, describe, expect, it, vi } from "vitest";

import { rootPerTest } from "../testing/react_root";
import { createDocument } from "./create";
import { DocumentEditor } from "./DocumentEditor";
import { CitationContext, InlineText } from "./InlineText";
import { setInterfaceLanguageSource } from "./language";
import { parseMarkdown } from "./markdown_in";
import type { TavikDocument } from "./model";

const XSS = [
  '<img src=x onerror="alert(1)">',
  "<script>alert(2)</script>",
  "[click](javascript:alert(3))",
  '<a href="javascript:alert(4)">four</a>',
  "<iframe srcdoc='<script>alert(5)</script>'></iframe>",
  "&lt;b&gt;not bold&lt;/b&gt;",
].join(" ");

beforeEach(() => {
  setInterfaceLanguageSource(() => "de");
});

const dom = rootPerTest();

function expectNoActiveContent(element: Element) {
  expect(element.querySelectorAll("script, img, iframe").length).toBe(0);
  for (const node of element.querySelectorAll("*")) {
    for (const attribute of node.getAttributeNames()) expect(attribute.startsWith("on")).toBe(false);
  }
  for (const anchor of element.querySelectorAll("a")) expect(anchor.getAttribute("href") ?? "").toMatch(/^https:\/\//);
}

describe("inline text rendering", () => {
  it("keeps hostile Markdown as text", () => {
    const [block] = parseMarkdown(XSS);
    const text = block?.type === "paragraph" ? block.text : "";
    act(() => dom.root.render(<InlineText text={`${text} **ok** [safe](https://e.org/)`} />));
    expectNoActiveContent(dom.container);
    expect(dom.container.textContent).toContain("<script>alert(2)</script>");
    expect(dom.container.textContent).toContain("<b>not bold</b>");
    expect(dom.container.querySelector("strong")?.textContent).toBe("ok");
    expect(dom.container.querySelector("a")?.getAttribute("rel")).toBe("noopener noreferrer");
  });

  // A chat reply is read as Markdown and its marks are handed to the reply's renderer, one per source named.
  it.each<[string, string[], string]>([
    ["Ein Satz [S2].", ["S2"], "Ein Satz ."],
    ["Eine Spanne [S1-3].", ["S1", "S2", "S3"], "Eine Spanne ."],
    ["Mit Halbgeviertstrich [S2–S4] und rückwärts [S3-1]", ["S2", "S3", "S4", "S3", "S1"], "Mit Halbgeviertstrich  und rückwärts "],
    ["Listen [S1, S4] und [S1,4] und [S1-2, S5]", ["S1", "S4", "S1", "S4", "S1", "S2", "S5"], "Listen  und  und "],
    ["Im Code `[S3]` und in [5] oder [S] nicht", [], "Im Code [S3] und in [5] oder [S] nicht"],
  ])("shows the citation marks of %j as the sources they name", (markdown, marks, rest) => {
    const [block] = parseMarkdown(markdown);
    const text = block?.type === "paragraph" ? block.text : "";
    const cite = (mark: string, key: string) => <b key={key} data-mark={mark} />;
    act(() =>
      dom.root.render(
        <CitationContext.Provider value={cite}>
          <InlineText text={text} />
        </CitationContext.Provider>,
      ),
    );
    expect([...dom.container.querySelectorAll("b[data-mark]")].map((chip) => chip.getAttribute("data-mark"))).toEqual(marks);
    expect(dom.container.textContent).toBe(rest);
  });
});

describe("document editor", () => {
  const documentWith = (markdown: string): TavikDocument => createDocument("Editor", markdown);

  function mount(document: TavikDocument, callbacks: Partial<Parameters<typeof DocumentEditor>[0]> = {}) {
    const props = {
      document,
      language: "de" as const,
      onChange: vi.fn(),
      onValidityChange: vi.fn(),
      onError: vi.fn(),
      openAddress: vi.fn(),
      ...callbacks,
    };
    act(() => dom.root.render(<DocumentEditor {...props} />));
    return props;
  }

  it("shows the document with its toolbar and never turns text into markup", () => {
    mount(documentWith(`${XSS}\n\n<!-- pagebreak -->\n\n[site](https://e.org/a)`));
    const area = dom.container.querySelector('[aria-label="Dokument bearbeiten"]');
    expect(area).not.toBeNull();
    expectNoActiveContent(area!);
    expect(area!.textContent).toContain('<img src=x onerror="alert(1)">');
    expect(area!.querySelector('hr[data-page-break="true"]')?.getAttribute("title")).toBe("Seitenumbruch");
    const link = area!.querySelector("a");
    expect(link?.getAttribute("title")).toBe("Mit Strg oder ⌘ und Klick im Browser öffnen");
    expect(link?.getAttribute("rel")).toBe("noopener noreferrer");
    const toolbar = dom.container.querySelector('[role="toolbar"]');
    expect(toolbar?.getAttribute("aria-label")).toBe("Dokument formatieren");
    expect([...toolbar!.querySelectorAll("button")].map((button) => button.textContent)).toEqual([
      "Fett", "Kursiv", "Überschrift 1", "Überschrift 2", "Aufzählung", "Nummerierte Liste", "Tabelle einfügen", "Rückgängig", "Wiederholen",
    ]);
  });

  it("reports edits as new documents and takes outside changes silently", () => {
    const first = documentWith("Hello");
    const onChange = vi.fn<(document: TavikDocument) => void>();
    const props = mount(first, { onChange });
    act(() => (dom.container.querySelectorAll("button")[2] as HTMLButtonElement).click());
    expect(onChange).toHaveBeenCalledTimes(1);
    const changed = onChange.mock.calls[0]![0];
    expect(changed.blocks).toEqual([{ type: "heading", level: 1, text: "Hello" }]);
    expect(props.onValidityChange).toHaveBeenLastCalledWith(true);

    const outside = { ...changed, blocks: [{ type: "paragraph" as const, text: "From the other window" }] };
    act(() => dom.root.render(<DocumentEditor {...props} document={outside} />));
    expect(dom.container.querySelector('[aria-label="Dokument bearbeiten"]')?.textContent).toBe("From the other window");
    expect(onChange).toHaveBeenCalledTimes(1);
  });

  it("opens links only with Ctrl or ⌘ and reports opener errors", async () => {
    const openAddress = vi.fn().mockRejectedValue(new Error("Nur sichere HTTPS-Links sind erlaubt."));
    const props = mount(documentWith("[site](https://e.org/a)"), { openAddress });
    const link = dom.container.querySelector('[aria-label="Dokument bearbeiten"] a')!;
    act(() => link.dispatchEvent(new MouseEvent("click", { bubbles: true, cancelable: true })));
    expect(openAddress).not.toHaveBeenCalled();
    await act(async () => {
      link.dispatchEvent(new MouseEvent("click", { bubbles: true, cancelable: true, ctrlKey: true }));
    });
    expect(openAddress).toHaveBeenCalledWith("https://e.org/a");
    expect(props.onError).toHaveBeenCalledWith(new Error("Nur sichere HTTPS-Links sind erlaubt."));
  });
});
