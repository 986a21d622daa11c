// Independent readers of produced files for tests: Python's openpyxl, python-docx and csv, run from
// Debian's Python (the one on PATH may lack the Debian modules).
import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

const PYTHON = "/usr/bin/python3";

/** Runs a Python program that prints one JSON value, with the given file paths as its arguments. */
export function python<T>(program: string, ...args: string[]): T {
  const output = execFileSync(PYTHON, ["-W", "ignore", "-c", program, ...args], { encoding: "utf8", maxBuffer: 256 * 1024 * 1024 });
  return JSON.parse(output) as T;
}

/** Writes bytes to a fresh temporary folder for the duration of `use`. */
export function withFile<T>(name: string, bytes: Uint8Array, use: (path: string) => T): T {
  const dir = mkdtempSync(join(tmpdir(), "tavik-export-test-"));
  try {
    const path = join(dir, name);
    writeFileSync(path, bytes);
    return use(path);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

export const READ_CSV = `
import csv, json, sys
with open(sys.argv[1], encoding="utf-8-sig", newline="") as f:
    print(json.dumps(list(csv.reader(f, delimiter=sys.argv[2]))))
`;

export const READ_XLSX = `
import json, sys, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
def colour(c):
    return c.rgb if c is not None and isinstance(c.rgb, str) else None
out = []
for ws in wb.worksheets:
    cells = {}
    for row in ws.iter_rows():
        for c in row:
            if c.value is None and c.coordinate not in ("A1",):
                continue
            v = c.value
            if hasattr(v, "isoformat"):
                v = v.isoformat()
            cells[c.coordinate] = {
                "value": v if not hasattr(v, "__iter__") or isinstance(v, str) else str(v),
                "format": c.number_format,
                "font": c.font.name, "size": c.font.sz, "bold": bool(c.font.b), "color": colour(c.font.color),
                "fill": colour(c.fill.fgColor) if c.fill is not None and c.fill.fill_type == "solid" else None,
                "horizontal": c.alignment.horizontal, "vertical": c.alignment.vertical,
            }
    bars = []
    for cf in ws.conditional_formatting:
        for rule in cf.rules:
            if rule.type == "dataBar":
                bars.append({"ref": str(cf.sqref), "cfvo": [[o.type, o.val] for o in rule.dataBar.cfvo], "color": rule.dataBar.color.rgb})
    charts = []
    for ch in ws._charts:
        charts.append({
            "type": type(ch).__name__,
            "series": [{
                "name": s.tx.strRef.f if s.tx and s.tx.strRef else None,
                "categories": s.cat.strRef.f if s.cat and s.cat.strRef else (s.cat.numRef.f if s.cat and s.cat.numRef else None),
                "values": s.val.numRef.f if s.val and s.val.numRef else None,
            } for s in ch.series],
        })
    out.append({
        "title": ws.title, "state": ws.sheet_state, "freeze": ws.freeze_panes,
        "gridLines": ws.sheet_view.showGridLines, "autoFilter": ws.auto_filter.ref,
        "tabColor": ws.sheet_properties.tabColor.rgb if ws.sheet_properties.tabColor else None,
        "cells": cells, "dataBars": bars, "charts": charts,
        "rowHeights": {str(k): v.height for k, v in ws.row_dimensions.items() if v.height},
        "widths": {k: v.width for k, v in ws.column_dimensions.items()},
        "merged": sorted(str(r) for r in ws.merged_cells.ranges),
        "paper": ws.page_setup.paperSize, "orientation": ws.page_setup.orientation,
        "fitWidth": ws.page_setup.fitToWidth, "fitHeight": ws.page_setup.fitToHeight,
        "printTitles": ws.print_title_rows,
        "margins": [ws.page_margins.left, ws.page_margins.right, ws.page_margins.top, ws.page_margins.bottom, ws.page_margins.header, ws.page_margins.footer],
    })
print(json.dumps({"creator": wb.properties.creator, "sheets": out}))
`;

export const READ_DOCX = `
import json, sys, docx
d = docx.Document(sys.argv[1])
def font(style):
    f = style.font
    return {"name": f.name, "bold": f.bold, "size": f.size.pt if f.size else None}
styles = {}
for s in d.styles:
    try:
        styles[s.name] = {"type": str(s.type), **font(s)}
    except Exception:
        pass
def runs(p):
    return [{"text": r.text, "style": r.style.name if r.style is not None else None, "bold": r.bold,
             "superscript": r.font.superscript, "font": r.font.name} for r in p.runs]
print(json.dumps({
    "paragraphs": [{"style": p.style.name, "text": p.text, "alignment": str(p.alignment), "runs": runs(p)} for p in d.paragraphs],
    "tables": [[[{"text": c.text, "runs": [r for p in c.paragraphs for r in runs(p)], "alignment": str(c.paragraphs[0].alignment)} for c in row.cells] for row in t.rows] for t in d.tables],
    "styles": styles,
    "core": {"author": d.core_properties.author, "title": d.core_properties.title, "comments": d.core_properties.comments},
    "footer": [p.text for p in d.sections[0].footer.paragraphs],
}))
`;
