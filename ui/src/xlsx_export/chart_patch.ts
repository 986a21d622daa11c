// Native charts patched into a workbook package that ExcelJS wrote: chart and drawing parts, their
// relationships and content types, and the drawing element in each sheet that has charts.
import { strFromU8, strToU8, unzipSync, zipSync, type Zippable } from "fflate";

import { chartPartXml, chartSizeEmu, drawingPartXml, xmlText, type ChartData } from "./chart_xml";
import type { ChartSpec } from "../charts/spec";

export interface PatchChart {
  /** Index of the sheet in the workbook's order. */
  sheetIndex: number;
  spec: ChartSpec;
  data: ChartData;
  anchor: { column: number; row: number };
}

const RELS_NS = "http://schemas.openxmlformats.org/package/2006/relationships";
const OFFICE_REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
const CHART_TYPE = "application/vnd.openxmlformats-officedocument.drawingml.chart+xml";
const DRAWING_TYPE = "application/vnd.openxmlformats-officedocument.drawing+xml";

// Sheet children that come after `drawing` in the worksheet's schema order.
const AFTER_DRAWING = /<(?:legacyDrawing|legacyDrawingHF|drawingHF|picture|oleObjects|controls|webPublishItems|tableParts|extLst)[\s/>]/g;

function attributeOf(tag: string, name: string): string | undefined {
  return new RegExp(`\\s${name}="([^"]*)"`).exec(tag)?.[1];
}

/** The worksheet part of each sheet, in the workbook's order, read from the workbook and its relationships. */
function sheetParts(files: Record<string, Uint8Array>): string[] {
  const workbook = strFromU8(files["xl/workbook.xml"] ?? new Uint8Array());
  const rels = strFromU8(files["xl/_rels/workbook.xml.rels"] ?? new Uint8Array());
  const targets = new Map<string, string>();
  for (const match of rels.matchAll(/<Relationship\b[^>]*>/g)) {
    const id = attributeOf(match[0], "Id");
    const target = attributeOf(match[0], "Target");
    if (id && target) targets.set(id, target.startsWith("/") ? target.slice(1) : `xl/${target}`);
  }
  return [...workbook.matchAll(/<sheet\b[^>]*>/g)].map((match) => targets.get(attributeOf(match[0], "r:id") ?? "") ?? "");
}

/** Puts the drawing element where the worksheet's schema wants it: after conditional formatting and the
 * page set-up that follows it, before the first of the elements that come after `drawing`. */
export function insertDrawingElement(sheetXml: string, relationshipId: string): string {
  let xml = sheetXml;
  const open = /<worksheet\b[^>]*>/.exec(xml);
  if (!open) throw new Error("Worksheet part without worksheet element");
  if (!/\sxmlns:r="/.test(open[0])) {
    const declared = open[0].replace(/<worksheet\b/, `<worksheet xmlns:r="${OFFICE_REL}"`);
    xml = xml.slice(0, open.index) + declared + xml.slice(open.index + open[0].length);
  }
  // Nested elements (a data bar's extLst inside its rule) lie before these ends, so the search starts after them.
  let from = Math.max(xml.lastIndexOf("</sheetData>"), xml.lastIndexOf("<sheetData/>"));
  const lastFormatting = xml.lastIndexOf("</conditionalFormatting>");
  if (lastFormatting > from) from = lastFormatting;
  if (from < 0) throw new Error("Worksheet part without sheet data");
  AFTER_DRAWING.lastIndex = from;
  const next = AFTER_DRAWING.exec(xml);
  const at = next ? next.index : xml.lastIndexOf("</worksheet>");
  const element = `<drawing r:id="${relationshipId}"/>`;
  return xml.slice(0, at) + element + xml.slice(at);
}

function addRelationship(rels: string | undefined, id: string, type: string, target: string): string {
  const relationship = `<Relationship Id="${id}" Type="${type}" Target="${xmlText(target)}"/>`;
  if (!rels || !/<Relationships\b/.test(rels)) {
    return `<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<Relationships xmlns="${RELS_NS}">${relationship}</Relationships>`;
  }
  return rels.replace(/<\/Relationships>\s*$/, `${relationship}</Relationships>`);
}

function relsPath(part: string): string {
  const slash = part.lastIndexOf("/");
  return `${part.slice(0, slash)}/_rels/${part.slice(slash + 1)}.rels`;
}

export function patchCharts(packageBytes: Uint8Array, charts: readonly PatchChart[]): Uint8Array {
  if (charts.length === 0) return packageBytes;
  const files = unzipSync(packageBytes);
  const sheets = sheetParts(files);
  let contentTypes = strFromU8(files["[Content_Types].xml"]!);
  const overrides: string[] = [];

  const bySheet = new Map<number, PatchChart[]>();
  for (const chart of charts) {
    const list = bySheet.get(chart.sheetIndex) ?? [];
    list.push(chart);
    bySheet.set(chart.sheetIndex, list);
  }
  let chartNumber = 0;
  let drawingNumber = 0;
  for (const [sheetIndex, sheetCharts] of [...bySheet].sort((a, b) => a[0] - b[0])) {
    const sheetPart = sheets[sheetIndex];
    if (!sheetPart || !files[sheetPart]) throw new Error(`Worksheet ${sheetIndex + 1} not found in the package`);
    drawingNumber += 1;
    const drawingPart = `xl/drawings/drawing${drawingNumber}.xml`;
    const anchors = [];
    let drawingRels: string | undefined;
    for (const [i, chart] of sheetCharts.entries()) {
      chartNumber += 1;
      const chartPart = `xl/charts/chart${chartNumber}.xml`;
      files[chartPart] = strToU8(chartPartXml(chart.spec, chart.data));
      overrides.push(`<Override PartName="/${chartPart}" ContentType="${CHART_TYPE}"/>`);
      drawingRels = addRelationship(drawingRels, `rId${i + 1}`, `${OFFICE_REL}/chart`, `../charts/chart${chartNumber}.xml`);
      anchors.push({ ...chart.anchor, ...chartSizeEmu(chart.spec), name: chart.spec.title || `Chart ${chartNumber}` });
    }
    files[drawingPart] = strToU8(drawingPartXml(anchors));
    files[relsPath(drawingPart)] = strToU8(drawingRels!);
    overrides.push(`<Override PartName="/${drawingPart}" ContentType="${DRAWING_TYPE}"/>`);

    const relationshipId = `rIdTavikDrawing${drawingNumber}`;
    const sheetRels = relsPath(sheetPart);
    const existing = files[sheetRels] ? strFromU8(files[sheetRels]!) : undefined;
    files[sheetRels] = strToU8(addRelationship(existing, relationshipId, `${OFFICE_REL}/drawing`, `../drawings/drawing${drawingNumber}.xml`));
    files[sheetPart] = strToU8(insertDrawingElement(strFromU8(files[sheetPart]!), relationshipId));
  }
  contentTypes = contentTypes.replace(/<\/Types>\s*$/, `${overrides.join("")}</Types>`);
  files["[Content_Types].xml"] = strToU8(contentTypes);
  return zipSync(files as Zippable, { level: 6 });
}
