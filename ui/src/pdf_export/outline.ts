// The PDF outline (bookmarks) and links to places inside the document.
import { PDFHexString, PDFName, PDFNull, PDFNumber, type PDFDocument, type PDFPage, type PDFRef } from "pdf-lib";

export interface OutlineEntry {
  level: number;
  title: string;
  page: PDFPage;
  /** Distance of the heading from the page top. */
  top: number;
}

function destination(document: PDFDocument, page: PDFPage, top: number) {
  return document.context.obj([page.ref, PDFName.of("XYZ"), PDFNull, PDFNumber.of(page.getHeight() - top), PDFNull]);
}

/** A link annotation over a rectangle (from the page top) that jumps to a place on another page. */
export function addPageLink(page: PDFPage, x1: number, top: number, x2: number, bottom: number, target: PDFPage, targetTop: number): void {
  const height = page.getHeight();
  const context = page.doc.context;
  const annotation = context.obj({
    Type: "Annot",
    Subtype: "Link",
    Rect: [x1, height - bottom, x2, height - top],
    Border: [0, 0, 0],
    Dest: destination(page.doc, target, targetTop),
  });
  page.node.addAnnot(context.register(annotation));
}

interface Node {
  entry: OutlineEntry;
  children: Node[];
  ref: PDFRef;
}

function descendants(node: { children: Node[] }): number {
  return node.children.reduce((sum, child) => sum + 1 + descendants(child), 0);
}

/** Writes the outline nested by heading level (relative to the smallest level present). */
export function writeOutline(document: PDFDocument, entries: readonly OutlineEntry[]): void {
  const context = document.context;
  const smallest = Math.min(...entries.map((entry) => entry.level));
  const root: { children: Node[]; ref: PDFRef } = { children: [], ref: context.nextRef() };
  const stack: { depth: number; node: { children: Node[]; ref: PDFRef } }[] = [{ depth: -1, node: root }];
  for (const entry of entries) {
    const depth = entry.level - smallest;
    while (stack.length > 1 && stack[stack.length - 1]!.depth >= depth) stack.pop();
    const node: Node = { entry, children: [], ref: context.nextRef() };
    stack[stack.length - 1]!.node.children.push(node);
    stack.push({ depth, node });
  }
  const write = (parent: { children: Node[]; ref: PDFRef }) => {
    parent.children.forEach((node, index) => {
      const dict = context.obj({
        Title: PDFHexString.fromText(node.entry.title),
        Parent: parent.ref,
        Dest: destination(document, node.entry.page, node.entry.top),
      });
      const previous = parent.children[index - 1];
      const next = parent.children[index + 1];
      if (previous) dict.set(PDFName.of("Prev"), previous.ref);
      if (next) dict.set(PDFName.of("Next"), next.ref);
      if (node.children.length > 0) {
        dict.set(PDFName.of("First"), node.children[0]!.ref);
        dict.set(PDFName.of("Last"), node.children[node.children.length - 1]!.ref);
        dict.set(PDFName.of("Count"), PDFNumber.of(descendants(node)));
      }
      context.assign(node.ref, dict);
      write(node);
    });
  };
  write(root);
  const outlines = context.obj({
    Type: "Outlines",
    First: root.children[0]!.ref,
    Last: root.children[root.children.length - 1]!.ref,
    Count: PDFNumber.of(descendants(root)),
  });
  context.assign(root.ref, outlines);
  document.catalog.set(PDFName.of("Outlines"), root.ref);
}
