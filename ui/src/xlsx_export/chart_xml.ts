// The chart and drawing parts of native Excel charts (DrawingML), written as text.
import { columnLetters } from "./columns";
import type { ChartSpec } from "../charts/spec";
import { FONT_NAMES, PALETTE, seriesColor } from "../design/palette";

// Characters XML 1.0 does not allow, lone surrogates included.
const XML_FORBIDDEN = /[\u0000-\u0008\u000B\u000C\u000E-\u001F\uFFFE\uFFFF]|\p{Cs}/gu;

/** Text for XML content or a quoted attribute: forbidden characters dropped, markup characters escaped. */
export function xmlText(text: string): string {
  return text
    .replace(XML_FORBIDDEN, "")
    .replace(/&/g, "&amp;")
    .replace(/</g, "&lt;")
    .replace(/>/g, "&gt;")
    .replace(/"/g, "&quot;")
    .replace(/'/g, "&apos;");
}

/** An absolute reference to a cell or a range of one column, the sheet name always quoted. */
export function sheetReference(sheet: string, column: number, firstRow: number, lastRow = firstRow): string {
  const letters = columnLetters(column);
  const range = firstRow === lastRow ? `$${letters}$${firstRow}` : `$${letters}$${firstRow}:$${letters}$${lastRow}`;
  return `'${sheet.replaceAll("'", "''")}'!${range}`;
}

const hex = (colour: string) => colour.replace("#", "").toUpperCase();
const solid = (colour: string) => `<a:solidFill><a:srgbClr val="${hex(colour)}"/></a:solidFill>`;
const NO_LINE = "<a:ln><a:noFill/></a:ln>";
const line = (width: number, colour: string, cap = "") =>
  `<a:ln w="${width}"${cap ? ` cap="${cap}"` : ""}>${solid(colour)}</a:ln>`;
const FONT = FONT_NAMES.spreadsheet;

function runProperties(size: number, colour: string, bold = false): string {
  return `sz="${size * 100}" b="${bold ? 1 : 0}">${solid(colour)}<a:latin typeface="${FONT}"/><a:cs typeface="${FONT}"/>`;
}

function textProperties(size: number, colour: string, bodyAttributes = ""): string {
  return (
    `<c:txPr><a:bodyPr${bodyAttributes}/><a:lstStyle/><a:p><a:pPr><a:defRPr ${runProperties(size, colour)}</a:defRPr></a:pPr>` +
    `<a:endParaRPr lang="en-US"/></a:p></c:txPr>`
  );
}

function richText(text: string, size: number, colour: string, align = "", bodyAttributes = ""): string {
  const paragraphs = text.split("\n").map(
    (piece) =>
      `<a:p><a:pPr${align ? ` algn="${align}"` : ""}><a:defRPr ${runProperties(size, colour)}</a:defRPr></a:pPr>` +
      `<a:r><a:rPr lang="en-US" ${runProperties(size, colour)}</a:rPr><a:t>${xmlText(piece)}</a:t></a:r></a:p>`,
  );
  return `<c:tx><c:rich><a:bodyPr${bodyAttributes}/><a:lstStyle/>${paragraphs.join("")}</c:rich></c:tx>`;
}

/** The chart's data as the chart part refers to it: cell references and the values cached beside them. */
export interface ChartData {
  sheet: string;
  categoryColumn: number;
  seriesColumns: number[];
  headerRow: number;
  firstRow: number;
  lastRow: number;
  categories: string[];
  seriesNames: string[];
  values: (number | null)[][];
}

function stringReference(formula: string, texts: readonly string[]): string {
  const points = texts.map((text, i) => `<c:pt idx="${i}"><c:v>${xmlText(text)}</c:v></c:pt>`).join("");
  return `<c:strRef><c:f>${xmlText(formula)}</c:f><c:strCache><c:ptCount val="${texts.length}"/>${points}</c:strCache></c:strRef>`;
}

function numberReference(formula: string, values: readonly (number | null)[]): string {
  const points = values
    .map((value, i) => (value === null || !Number.isFinite(value) ? "" : `<c:pt idx="${i}"><c:v>${value}</c:v></c:pt>`))
    .join("");
  return (
    `<c:numRef><c:f>${xmlText(formula)}</c:f><c:numCache><c:formatCode>General</c:formatCode>` +
    `<c:ptCount val="${values.length}"/>${points}</c:numCache></c:numRef>`
  );
}

function dataLabels(position: string | null, percent: boolean, size: number, colour: string): string {
  return (
    `<c:dLbls><c:spPr><a:noFill/>${NO_LINE}</c:spPr>${textProperties(size, colour)}` +
    (position ? `<c:dLblPos val="${position}"/>` : "") +
    `<c:showLegendKey val="0"/><c:showVal val="${percent ? 0 : 1}"/><c:showCatName val="0"/><c:showSerName val="0"/>` +
    `<c:showPercent val="${percent ? 1 : 0}"/><c:showBubbleSize val="0"/></c:dLbls>`
  );
}


function seriesHead(data: ChartData, index: number): string {
  const name = sheetReference(data.sheet, data.seriesColumns[index]!, data.headerRow);
  return `<c:idx val="${index}"/><c:order val="${index}"/><c:tx>${stringReference(name, [data.seriesNames[index] ?? ""])}</c:tx>`;
}

function seriesData(data: ChartData, index: number): string {
  const categories = sheetReference(data.sheet, data.categoryColumn, data.firstRow, data.lastRow);
  const values = sheetReference(data.sheet, data.seriesColumns[index]!, data.firstRow, data.lastRow);
  return `<c:cat>${stringReference(categories, data.categories)}</c:cat><c:val>${numberReference(values, data.values[index] ?? [])}</c:val>`;
}

const CATEGORY_AXIS = 5001;
const VALUE_AXIS = 5002;

function axes(spec: ChartSpec): string {
  const hbar = spec.type === "hbar";
  const category =
    `<c:catAx><c:axId val="${CATEGORY_AXIS}"/><c:scaling><c:orientation val="${hbar ? "maxMin" : "minMax"}"/></c:scaling>` +
    `<c:delete val="0"/><c:axPos val="${hbar ? "l" : "b"}"/><c:numFmt formatCode="General" sourceLinked="1"/>` +
    `<c:majorTickMark val="none"/><c:minorTickMark val="none"/><c:tickLblPos val="nextTo"/>` +
    `<c:spPr>${line(9525, PALETTE.axis)}</c:spPr>${textProperties(9, PALETTE.muted)}` +
    `<c:crossAx val="${VALUE_AXIS}"/><c:crosses val="autoZero"/><c:auto val="1"/><c:lblAlgn val="ctr"/>` +
    `<c:lblOffset val="100"/><c:noMultiLvlLbl val="0"/></c:catAx>`;
  const title = spec.unit
    ? `<c:title>${richText(spec.unit, 9, PALETTE.muted, "", hbar ? "" : ' rot="-5400000" vert="horz"')}<c:overlay val="0"/></c:title>`
    : "";
  const value =
    `<c:valAx><c:axId val="${VALUE_AXIS}"/><c:scaling><c:orientation val="minMax"/></c:scaling><c:delete val="0"/>` +
    `<c:axPos val="${hbar ? "b" : "l"}"/>` +
    (hbar ? "" : `<c:majorGridlines><c:spPr>${line(6350, PALETTE.grid)}</c:spPr></c:majorGridlines>`) +
    title +
    `<c:numFmt formatCode="General" sourceLinked="1"/><c:majorTickMark val="none"/><c:minorTickMark val="none"/>` +
    `<c:tickLblPos val="${hbar ? "none" : "nextTo"}"/><c:spPr>${NO_LINE}</c:spPr>${textProperties(9, PALETTE.muted)}` +
    `<c:crossAx val="${CATEGORY_AXIS}"/><c:crosses val="${hbar ? "max" : "autoZero"}"/><c:crossBetween val="between"/></c:valAx>`;
  return category + value;
}

function plot(spec: ChartSpec, data: ChartData): string {
  const count = data.seriesColumns.length;
  const several = count > 1;
  if (spec.type === "donut") {
    const slices = data.categories
      .map(
        (_, i) =>
          `<c:dPt><c:idx val="${i}"/><c:bubble3D val="0"/><c:spPr>${solid(seriesColor(i))}${line(22225, PALETTE.panel)}</c:spPr></c:dPt>`,
      )
      .join("");
    return (
      `<c:doughnutChart><c:varyColors val="1"/><c:ser>${seriesHead(data, 0)}${slices}` +
      `${dataLabels(null, true, 9, "#FFFFFF")}${seriesData(data, 0)}</c:ser>` +
      `<c:firstSliceAng val="0"/><c:holeSize val="66"/></c:doughnutChart>`
    );
  }
  const axisIds = `<c:axId val="${CATEGORY_AXIS}"/><c:axId val="${VALUE_AXIS}"/>`;
  if (spec.type === "line") {
    const series = data.seriesColumns
      .map((_, i) => {
        const colour = seriesColor(i);
        return (
          `<c:ser>${seriesHead(data, i)}<c:spPr>${line(22225, colour, "rnd")}</c:spPr>` +
          `<c:marker><c:symbol val="circle"/><c:size val="5"/><c:spPr>${solid(colour)}${line(12700, PALETTE.panel)}</c:spPr></c:marker>` +
          (several ? "" : dataLabels("t", false, 9, PALETTE.muted)) +
          `${seriesData(data, i)}<c:smooth val="0"/></c:ser>`
        );
      })
      .join("");
    return (
      `<c:lineChart><c:grouping val="standard"/><c:varyColors val="0"/>${series}<c:marker val="1"/>${axisIds}</c:lineChart>` +
      axes(spec)
    );
  }
  const labelled = count * data.categories.length <= 24;
  const series = data.seriesColumns
    .map(
      (_, i) =>
        `<c:ser>${seriesHead(data, i)}<c:spPr>${solid(seriesColor(i))}${NO_LINE}</c:spPr><c:invertIfNegative val="0"/>` +
        (labelled ? dataLabels("outEnd", false, 9, PALETTE.muted) : "") +
        `${seriesData(data, i)}</c:ser>`,
    )
    .join("");
  return (
    `<c:barChart><c:barDir val="${spec.type === "hbar" ? "bar" : "col"}"/><c:grouping val="clustered"/><c:varyColors val="0"/>` +
    `${series}<c:gapWidth val="${several ? 60 : 90}"/>${several ? '<c:overlap val="-8"/>' : ""}${axisIds}</c:barChart>` +
    axes(spec)
  );
}

export function chartPartXml(spec: ChartSpec, data: ChartData): string {
  const title = spec.title
    ? `<c:title>${richText(spec.title, 11, PALETTE.ink, "l")}` +
      `<c:layout><c:manualLayout><c:xMode val="edge"/><c:yMode val="edge"/><c:x val="0.025"/><c:y val="0.035"/></c:manualLayout></c:layout>` +
      `<c:overlay val="0"/></c:title><c:autoTitleDeleted val="0"/>`
    : `<c:autoTitleDeleted val="1"/>`;
  const legend =
    spec.type === "donut" || data.seriesColumns.length > 1
      ? `<c:legend><c:legendPos val="${spec.type === "donut" ? "r" : "t"}"/><c:overlay val="0"/>${textProperties(9, PALETTE.body)}</c:legend>`
      : "";
  return (
    `<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n` +
    `<c:chartSpace xmlns:c="http://schemas.openxmlformats.org/drawingml/2006/chart" ` +
    `xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" ` +
    `xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">` +
    `<c:date1904 val="0"/><c:lang val="en-US"/><c:roundedCorners val="1"/>` +
    `<c:chart>${title}<c:plotArea><c:layout/>${plot(spec, data)}<c:spPr><a:noFill/>${NO_LINE}</c:spPr></c:plotArea>` +
    `${legend}<c:plotVisOnly val="1"/><c:dispBlanksAs val="gap"/></c:chart>` +
    `<c:spPr>${solid(PALETTE.panel)}${NO_LINE}</c:spPr>${textProperties(9, PALETTE.muted)}</c:chartSpace>`
  );
}

export interface DrawingAnchor {
  /** 1-based column and row of the top-left cell. */
  column: number;
  row: number;
  width: number;
  height: number;
  name: string;
}

export const CHART_WIDTH_EMU = 5_760_000;

export function chartSizeEmu(spec: ChartSpec): { width: number; height: number } {
  if (spec.type === "hbar") return { width: CHART_WIDTH_EMU, height: Math.min(4_200_000, 1_000_000 + 330_000 * spec.labels.length) };
  return { width: CHART_WIDTH_EMU, height: 3_240_000 };
}

/** A drawing part with one anchored graphic frame per chart; the k-th refers to relationship rId{k}. */
export function drawingPartXml(anchors: readonly DrawingAnchor[]): string {
  const frames = anchors
    .map(
      (anchor, i) =>
        `<xdr:oneCellAnchor><xdr:from><xdr:col>${anchor.column - 1}</xdr:col><xdr:colOff>0</xdr:colOff>` +
        `<xdr:row>${anchor.row - 1}</xdr:row><xdr:rowOff>0</xdr:rowOff></xdr:from>` +
        `<xdr:ext cx="${anchor.width}" cy="${anchor.height}"/>` +
        `<xdr:graphicFrame macro=""><xdr:nvGraphicFramePr><xdr:cNvPr id="${i + 2}" name="${xmlText(anchor.name)}"/>` +
        `<xdr:cNvGraphicFramePr/></xdr:nvGraphicFramePr><xdr:xfrm><a:off x="0" y="0"/><a:ext cx="0" cy="0"/></xdr:xfrm>` +
        `<a:graphic><a:graphicData uri="http://schemas.openxmlformats.org/drawingml/2006/chart">` +
        `<c:chart xmlns:c="http://schemas.openxmlformats.org/drawingml/2006/chart" ` +
        `xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" r:id="rId${i + 1}"/>` +
        `</a:graphicData></a:graphic></xdr:graphicFrame><xdr:clientData/></xdr:oneCellAnchor>`,
    )
    .join("");
  return (
    `<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n` +
    `<xdr:wsDr xmlns:xdr="http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing" ` +
    `xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main">${frames}</xdr:wsDr>`
  );
}
