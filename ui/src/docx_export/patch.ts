// What the docx library cannot write is patched into its package: left-aligned chart titles, one run per
// field element, tabular lining figures in the numbers style, and the embedded bold face of Inter.
import { strFromU8, strToU8, unzipSync, zipSync, type Zippable } from "fflate";

import { BOLD_EMBEDDED_FONT, NUMBERS_STYLE } from "./context";

const W14 = "http://schemas.microsoft.com/office/word/2010/wordml";
const TITLE_LAYOUT =
  '<c:layout><c:manualLayout><c:xMode val="edge"/><c:yMode val="edge"/><c:x val="0.025"/><c:y val="0.035"/></c:manualLayout></c:layout>';

/** The chart's own title (not an axis title): left-aligned, placed at the top left. */
export function patchChartTitle(xml: string): string {
  const open = xml.indexOf("<c:chart><c:title>");
  if (open < 0) return xml;
  const start = open + "<c:chart>".length;
  const end = xml.indexOf("</c:title>", start);
  if (end < 0) return xml;
  let title = xml.slice(start, end);
  const richEnd = title.indexOf("</c:tx>");
  if (richEnd >= 0) {
    const rich = title
      .slice(0, richEnd)
      .replace(/<a:pPr\/>/g, '<a:pPr algn="l"/>')
      .replace(/<a:pPr(?![^>]*\balgn=)(\s[^>]*)?>/g, (_, attributes: string | undefined) => `<a:pPr algn="l"${attributes ?? ""}>`);
    title = rich + title.slice(richEnd);
  }
  if (!title.includes("<c:layout>")) {
    const overlay = title.indexOf("<c:overlay");
    title = overlay >= 0 ? title.slice(0, overlay) + TITLE_LAYOUT + title.slice(overlay) : title + TITLE_LAYOUT;
  }
  return xml.slice(0, start) + title + xml.slice(end);
}

const RUN = /<w:r(?=[\s>])[^>]*>([\s\S]*?)<\/w:r>/g;
const RUN_CHILD = /<w:(tab|fldChar|instrText|t)\b[^>]*?(?:\/>|>[\s\S]*?<\/w:\1>)/y;

/** Every run holding a field character becomes one run per element, each with the run's properties. */
export function splitFieldRuns(xml: string): string {
  return xml.replace(RUN, (whole, inner: string) => {
    if (!inner.includes("<w:fldChar") || /<w:r[\s>]/.test(inner)) return whole;
    const open = whole.slice(0, whole.indexOf(">") + 1);
    let rest = inner;
    let properties = "";
    const rPr = /^<w:rPr\/>|^<w:rPr>[\s\S]*?<\/w:rPr>/.exec(rest);
    if (rPr) {
      properties = rPr[0];
      rest = rest.slice(rPr[0].length);
    }
    const parts: string[] = [];
    RUN_CHILD.lastIndex = 0;
    while (RUN_CHILD.lastIndex < rest.length) {
      const at = RUN_CHILD.lastIndex;
      const match = RUN_CHILD.exec(rest);
      if (!match || match.index !== at) return whole; // something else in the run: left alone
      parts.push(match[0]);
    }
    if (parts.length <= 1) return whole;
    return parts.map((part) => `${open}${properties}${part}</w:r>`).join("");
  });
}

/** The numbers style gets tabular lining figures. */
export function patchNumbersStyle(xml: string): string {
  const style = new RegExp(`<w:style\\b[^>]*w:styleId="${NUMBERS_STYLE}"[^>]*>([\\s\\S]*?)</w:style>`).exec(xml);
  if (!style) return xml;
  const figures = '<w14:numForm w14:val="lining"/><w14:numSpacing w14:val="tabular"/>';
  let body = style[1]!;
  if (!body.includes("w14:numForm")) {
    if (/<w:rPr\/>/.test(body)) body = body.replace("<w:rPr/>", `<w:rPr>${figures}</w:rPr>`);
    else if (body.includes("</w:rPr>")) body = body.replace("</w:rPr>", `${figures}</w:rPr>`);
    else body += `<w:rPr>${figures}</w:rPr>`;
  }
  const open = style[0].slice(0, style[0].length - style[1]!.length - "</w:style>".length);
  let patched = xml.slice(0, style.index) + open + body + "</w:style>" + xml.slice(style.index + style[0].length);
  const root = /<w:styles\b[^>]*>/.exec(patched)!;
  if (!/\sxmlns:w14="/.test(root[0])) {
    const declared = root[0].replace("<w:styles", `<w:styles xmlns:w14="${W14}"`);
    patched = patched.slice(0, root.index) + declared + patched.slice(root.index + root[0].length);
  }
  return patched;
}

export function patchSettings(xml: string): string {
  if (/<w:embedTrueTypeFonts\b/.test(xml)) return xml;
  const background = /<w:displayBackgroundShape\b[^>]*\/>/.exec(xml);
  if (background) {
    const at = background.index + background[0].length;
    return `${xml.slice(0, at)}<w:embedTrueTypeFonts/>${xml.slice(at)}`;
  }
  return xml.replace(/<w:settings\b[^>]*>/, (open) => `${open}<w:embedTrueTypeFonts/>`);
}

function fontEntry(xml: string, name: string): RegExpExecArray | null {
  const escaped = name.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
  return new RegExp(`<w:font w:name="${escaped}">([\\s\\S]*?)</w:font>`).exec(xml);
}

/** Inter's bold face moves into the "Inter" entry; Inter and Inter Medium name Arial as their stand-in. */
export function patchFontTable(xml: string): string {
  let patched = xml;
  const bold = fontEntry(patched, BOLD_EMBEDDED_FONT);
  if (bold) {
    const embedded = /<w:embedRegular\b([^>]*)\/>/.exec(bold[1]!);
    patched = patched.slice(0, bold.index) + patched.slice(bold.index + bold[0].length);
    const inter = fontEntry(patched, "Inter");
    if (embedded && inter && !inter[1]!.includes("<w:embedBold")) {
      const element = `<w:embedBold${embedded[1]}/>`;
      const regular = /<w:embedRegular\b[^>]*\/>/.exec(inter[1]!);
      const body = regular
        ? inter[1]!.slice(0, regular.index + regular[0].length) + element + inter[1]!.slice(regular.index + regular[0].length)
        : inter[1]! + element;
      patched = patched.slice(0, inter.index) + `<w:font w:name="Inter">${body}</w:font>` + patched.slice(inter.index + inter[0].length);
    }
  }
  for (const name of ["Inter", "Inter Medium"]) {
    const entry = fontEntry(patched, name);
    if (!entry) continue;
    let body = entry[1]!.replace(/<w:family w:val="auto"\/>/, '<w:family w:val="swiss"/>');
    if (!body.includes("<w:altName")) body = `<w:altName w:val="Arial"/>${body}`;
    patched = patched.slice(0, entry.index) + `<w:font w:name="${name}">${body}</w:font>` + patched.slice(entry.index + entry[0].length);
  }
  return patched;
}

const TEXT_PART = /^word\/(?:document|header\d*|footer\d*)\.xml$/;

export function patchDocxPackage(bytes: Uint8Array): Uint8Array {
  const files = unzipSync(bytes);
  const edit = (name: string, change: (xml: string) => string) => {
    const data = files[name];
    if (data) files[name] = strToU8(change(strFromU8(data)));
  };
  for (const name of Object.keys(files)) {
    if (/^word\/charts\/chart\d+\.xml$/.test(name)) edit(name, patchChartTitle);
    else if (TEXT_PART.test(name)) edit(name, splitFieldRuns);
  }
  edit("word/styles.xml", patchNumbersStyle);
  if (files["word/settings.xml"] && files["word/fontTable.xml"]) {
    edit("word/settings.xml", patchSettings);
    edit("word/fontTable.xml", patchFontTable);
  }
  return zipSync(files as Zippable, { level: 6 });
}
