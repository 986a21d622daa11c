#!/usr/bin/env bash
# A stored result saved as PDF, Word and Excel from the result view of the real program, with the real keyring
# for the store key, in four starts running result_files_page.js (a test-build seam):
#  1. a result (umlauts, a colon in its title, a numeric table with a "Summe" row, a bar chart of the table's
#     numbers, two cited sources) is stored in the workspace;
#  2.–4. after a restart each time, it is opened from the recent list and saved with the button of one format;
#     the save dialog is answered by the test seam with a path under the result name.
# The files are then read by independent tools: qpdf, pdfinfo, pdffonts and pdftotext for the PDF (its first
# page is also rendered for a look), python-docx for the Word file and openpyxl for the workbook, and the
# packages' parts are read as zip archives.
# Each start ends with the tray's quit item and exit code 0. Runs inside with-keyring and with-display.
#   result_files.sh TAVIK_PROGRAM PAGE_SCRIPT ARTIFACTS WATCHER_PROGRAM
set -euo pipefail
program=$1
page_script=$2
artifacts=$3
watcher=$4

mkdir -p "$artifacts"
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/tray.sh"
source "$(dirname "$0")/phases.sh"
# Debian's Python carries the Office readers (python3-docx, python3-openpyxl).
python=/usr/bin/python3

e2e_start_tray_host "$watcher"
start_phase store
check 'r["steps"] == ["stored"]' "$(result_of store)" "storing the result"
stop_program

stem="Umsatzbericht Café Müller 2026"
mkdir "$work/out"
for format in pdf docx xlsx; do
  name="$stem.$format"
  export TAVIK_TEST_DIALOG_ANSWER="$work/out/$name"
  start_phase "$format"
  check "r['charts'] == 1 and r['tables'] == 1 and r['notice'] in ('Saved: $name', 'Gespeichert: $name') and r['steps'] == ['saved'] and r['saveNote'] == ''" \
    "$(result_of "$format")" "saving as $format"
  [ "$format" = pdf ] && shoot result-files.png
  stop_program
  [ -s "$work/out/$name" ] || fail "no $format file was written under its result name"
done
unset TAVIK_TEST_DIALOG_ANSWER
[ "$(ls "$work/out" | sort | tr '\n' '|')" = "$stem.docx|$stem.pdf|$stem.xlsx|" ] \
  || fail "other files beside the saved ones: $(ls "$work/out")"

# PDF: a sound file, A4, three fully embedded Inter fonts, and the texts and numbers as written.
pdf="$work/out/$stem.pdf"
qpdf --check "$pdf" >"$work/qpdf.txt" 2>&1 || fail "qpdf --check: $(cat "$work/qpdf.txt")"
grep -q "No syntax or stream encoding errors" "$work/qpdf.txt" || fail "qpdf --check: $(cat "$work/qpdf.txt")"
pdfinfo "$pdf" >"$work/pdfinfo.txt"
pdffonts "$pdf" >"$work/pdffonts.txt"
pdftotext -enc UTF-8 "$pdf" "$work/pdf.txt"
pdftoppm -r 60 -f 1 -l 1 -png "$pdf" "$artifacts/result-files-pdf"
python3 - "$work" <<'PY' || fail "the PDF file's checks failed"
import re, sys
work = sys.argv[1]
info = open(f"{work}/pdfinfo.txt", encoding="utf-8").read()
fonts = open(f"{work}/pdffonts.txt", encoding="utf-8").read().strip().split("\n")[2:]
text = open(f"{work}/pdf.txt", encoding="utf-8").read()
problems = []
if not re.search(r"^Title:\s+Umsatzbericht: Café Müller 2026$", info, re.M): problems.append("title")
if not re.search(r"^Producer:\s+Tavik$", info, re.M): problems.append("producer")
if not re.search(r"^Page size:\s+595\.28 x 841\.89 pts \(A4\)", info, re.M): problems.append("A4 page")
pages = int(re.search(r"^Pages:\s+(\d+)$", info, re.M).group(1))
names = sorted(re.sub(r"^[A-Z]{6}\+", "", line.split()[0]) for line in fonts)
if len(fonts) != 3 or any(not re.search(r"CID TrueType\s+Identity-H\s+yes\s+no\s+yes", line) for line in fonts):
    problems.append("fonts: " + " / ".join(fonts))
if not all(name.startswith("Inter") for name in names): problems.append("font names " + str(names))
for expected in ["Umsatzbericht: Café Müller 2026", "Filiale", "Umsatz (€)", "Nord", "Süd", "12,5", "7,25", "22,75",
                 "Summe", "Umsatz je Filiale", "größten Teil", "Größere Maßnahmen", "Quellen", "Kassenbericht Nord.pdf",
                 "„Die Filiale Nord erzielte 12,5 Tausend Euro.“", "Abschnitte"]:
    if expected not in text: problems.append(f"text {expected!r}")
if "[S1]" in text or "1,2" not in text: problems.append("citation run 1,2")
# The furniture counts the pages the file has: "{page} / {pages}" on the last page.
if not re.search(rf"\b{pages}\s*/\s*{pages}\b", text): problems.append(f"page count {pages}")
if problems:
    sys.stderr.write("PDF problems: " + "; ".join(problems) + "\n--- pdfinfo\n" + info + "--- text\n" + text)
    sys.exit(1)
PY

# Word: python-docx reads the title block, headings, table and sources; the package holds the chart as a
# native chart part with its embedded workbook and no picture.
"$python" - "$work/out/$stem.docx" <<'PY' || fail "the Word file's checks failed"
import sys, zipfile
import docx
path = sys.argv[1]
document = docx.Document(path)
problems = []
core = document.core_properties
if core.title != "Umsatzbericht: Café Müller 2026" or core.author != "Tavik": problems.append(f"core {core.title!r} {core.author!r}")
# The producers bind "Müller 2026" with a no-break space.
paragraphs = [(p.style.name, p.text.replace("\u00a0", " ")) for p in document.paragraphs]
texts = [text for _, text in paragraphs]
if ("Heading 2", "Umsatz") not in paragraphs or ("Heading 2", "Ausblick") not in paragraphs: problems.append("headings")
if ("Title", "Umsatzbericht: Café Müller 2026") not in paragraphs: problems.append("title")
if not any("größten Teil des Umsatzes" in text for text in texts): problems.append("paragraph")
if not any("Kassenbericht Nord.pdf" in text for text in texts) or not any("„Die Filiale Nord erzielte 12,5 Tausend Euro.“" in text for text in texts):
    problems.append("sources")
superscripts = [run.text for p in document.paragraphs for run in p.runs if run.font.superscript]
if superscripts[:2] != ["1", ",2"]: problems.append(f"citations {superscripts}")
figures = "\u2007\u2008"
tables = [[[cell.text.strip(figures) for cell in row.cells] for row in table.rows] for table in document.tables]
expected = [["Filiale", "Umsatz (€)"], ["Nord", "12,5"], ["Süd", "7,25"], ["Ost", "3"], ["Summe", "22,75"]]
if expected not in tables: problems.append(f"table {tables}")
with zipfile.ZipFile(path) as package:
    parts = package.namelist()
    charts = [name for name in parts if name.startswith("word/charts/") and name.endswith(".xml") and "/_rels/" not in name]
    if len(charts) != 1 or "<c:barChart>" not in package.read(charts[0]).decode("utf-8"): problems.append(f"chart parts {charts}")
    elif "Umsatz je Filiale" not in package.read(charts[0]).decode("utf-8"): problems.append("chart title")
    if not any(name.startswith("word/embeddings/") for name in parts): problems.append("embedded workbook")
    if any(name.startswith("word/media/") for name in parts): problems.append("a picture in the package")
    if not any(name.startswith("word/fonts/") for name in parts): problems.append("embedded fonts")
if problems:
    sys.stderr.write("Word problems: " + "; ".join(problems) + "\n" + "\n".join(f"{s}: {t}" for s, t in paragraphs) + "\n")
    sys.exit(1)
PY

# Excel: openpyxl reads the sheet named by the heading, the values, number formats, the frozen row, the data
# bar and the native chart on the table's own cells.
"$python" - "$work/out/$stem.xlsx" <<'PY' || fail "the Excel file's checks failed"
import sys, warnings, zipfile
import openpyxl
# openpyxl drops the data bar's Excel 2010 extension (it keeps the rule) and says so.
warnings.simplefilter("ignore", UserWarning)
path = sys.argv[1]
book = openpyxl.load_workbook(path)
problems = []
if book.sheetnames != ["Umsatz"]: problems.append(f"sheets {book.sheetnames}")
sheet = book["Umsatz"]
values = [[cell.value for cell in row] for row in sheet.iter_rows(min_row=1, max_row=5, max_col=2)]
if values != [["Filiale", "Umsatz (€)"], ["Nord", 12.5], ["Süd", 7.25], ["Ost", 3], ["Summe", 22.75]]: problems.append(f"values {values}")
if sheet["B2"].number_format != "0.00": problems.append(f"number format {sheet['B2'].number_format}")
if sheet.freeze_panes != "A2": problems.append(f"frozen {sheet.freeze_panes}")
if not (sheet["A5"].font.bold and sheet["A5"].fill.fgColor.rgb == "FFF4F4F5"): problems.append("summary row style")
bars = [(str(range_.sqref), rule.type) for range_ in sheet.conditional_formatting for rule in range_.rules]
if bars != [("B2:B4", "dataBar")]: problems.append(f"data bar {bars}")
if len(sheet._charts) != 1: problems.append(f"charts {len(sheet._charts)}")
else:
    refs = [series.val.numRef.f for series in sheet._charts[0].series]
    cats = [series.cat.strRef.f for series in sheet._charts[0].series]
    if refs != ["'Umsatz'!$B$2:$B$4"] or cats != ["'Umsatz'!$A$2:$A$4"]: problems.append(f"chart references {refs} {cats}")
texts = [str(cell.value) for row in sheet.iter_rows() for cell in row if cell.value is not None]
if not any("größten Teil des Umsatzes" in text for text in texts) or "Ausblick" not in texts: problems.append(f"notes {texts}")
with zipfile.ZipFile(path) as package:
    chart = package.read("xl/charts/chart1.xml").decode("utf-8")
    if "<c:barChart>" not in chart or "Umsatz je Filiale" not in chart: problems.append("chart part")
if problems:
    sys.stderr.write("Excel problems: " + "; ".join(problems) + "\n")
    sys.exit(1)
PY
echo "result files: all checks passed"
