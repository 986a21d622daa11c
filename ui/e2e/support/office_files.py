#!/usr/bin/python3
"""Makes Office and text files with independent tools, and reads them back with independent readers.

  office_files.py make DIR        the end-to-end set (pandoc and LibreOffice DOCX, XLSX, CSV, Markdown, UTF-16 text)
  office_files.py bench DIR       the benchmark set (100-page DOCX, XLSX of 200,000 and of 25,000 cells)
  office_files.py read FILE...    a JSON object: file name -> the text an independent reader finds

Needs Debian's pandoc, LibreOffice (headless, with a profile of its own), python3-docx and python3-openpyxl.
"""
import csv
import json
import os
import subprocess
import sys
import tempfile

import docx
import openpyxl


def soffice(args, profile):
    """Starts one headless LibreOffice conversion with a profile of its own; returns the process."""
    return subprocess.Popen(["soffice", "-env:UserInstallation=file://" + profile, "--headless", "--norestore", *args],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def wait_all(processes):
    for process in processes:
        if process.wait(timeout=600) != 0:
            sys.exit(f"LibreOffice failed: {process.args}")


REPORT_MD = """# Bericht über Größenmessungen

Die Schülerinnen und Schüler maßen die Länge der Brücke über die Straße. Übung macht den Meister.

## Ergebnisse im Überblick

- Erste Messung: zwölf Meter
- Zweite Messung: dreizehn Meter
- Dritte Messung mit Maßband

1. Vorbereitung der Geräte
2. Durchführung im Freien

| Gruppe | Länge | Bemerkung |
|--------|-------|-----------|
| Äpfel  | 12,5  | trocken   |
| Öfen   | 13,1  | nass      |

### Fazit

Die Größe der Abweichung ist gering; weitere Überprüfungen folgen im Frühjahr.
"""

LETTER_HTML = """<html><head><meta charset="utf-8"></head><body>
<h1>Protokoll der Fachschaft Physik</h1>
<p>Anwesend waren Frau Müller, Herr Schäfer und die Schülervertretung.</p>
<h2>Tagesordnung</h2>
<ul><li>Übungsaufgaben für die Oberstufe</li><li>Exkursion zum Kraftwerk</li></ul>
<table border="1"><tr><td>Punkt</td><td>Verantwortlich</td></tr>
<tr><td>Aufgabenblätter</td><td>Müller</td></tr><tr><td>Busbuchung</td><td>Schäfer</td></tr></table>
<p>Nächste Sitzung: Donnerstag nach den Herbstferien.</p>
</body></html>
"""


def make(directory):
    work = tempfile.mkdtemp(prefix="tavik-office-")
    os.makedirs(directory, exist_ok=True)
    md = os.path.join(work, "report.md")
    with open(md, "w", encoding="utf-8") as f:
        f.write(REPORT_MD)
    subprocess.run(["pandoc", md, "-o", os.path.join(directory, "Bericht.docx")], check=True)

    html = os.path.join(work, "Protokoll.html")
    with open(html, "w", encoding="utf-8") as f:
        f.write(LETTER_HTML)
    # The two LibreOffice conversions run at once, each with its own profile.
    word = soffice(["--convert-to", "docx:MS Word 2007 XML", "--outdir", directory, html], os.path.join(work, "lo-word"))

    # Formulas without results from openpyxl; LibreOffice computes and stores the results.
    book = openpyxl.Workbook()
    sheet = book.active
    sheet.title = "Noten"
    sheet.append(["Fach", "Punkte", "Doppelt", "Bestanden"])
    for row, (subject, points) in enumerate([("Mathematik", 12), ("Deutsch", 9), ("Physik", 14), ("Erdkunde", 4)], start=2):
        sheet.append([subject, points, f"=B{row}*2", f'=IF(B{row}>=5,"ja","nein")'])
    hidden = book.create_sheet("Intern")
    hidden.sheet_state = "hidden"
    hidden.append(["Summe", "=SUM(Noten!B2:B5)"])
    hidden.append(["Schnitt", "=AVERAGE(Noten!B2:B5)"])
    raw = os.path.join(work, "Noten.xlsx")
    book.save(raw)
    calc = soffice(["--convert-to", "xlsx:Calc MS Excel 2007 XML", "--outdir", directory, raw], os.path.join(work, "lo-calc"))
    wait_all([word, calc])

    with open(os.path.join(directory, "Messwerte.csv"), "w", encoding="utf-8", newline="") as f:
        writer = csv.writer(f, delimiter=";")
        writer.writerow(["Datum", "Ort", "Temperatur", "Notiz"])
        writer.writerow(["2024-03-01", "Köln", "7,5", "bewölkt; windig"])
        writer.writerow(["2024-03-02", "Düsseldorf", "9,25", "Sonne"])
        writer.writerow(["2024-03-03", "Münster", "-1,5", 'sagte "kalt"'])
    with open(os.path.join(directory, "Notizen.md"), "w", encoding="utf-8") as f:
        f.write("# Lernplan\n\n- Vokabeln wiederholen\n- Referat über **Photosynthese** vorbereiten\n\nAm Freitag: Prüfung in Chemie.\n")
    with open(os.path.join(directory, "Zitate.txt"), "wb") as f:
        f.write("Wissen ist Macht.\r\n\r\nÜbung macht den Meister – und Geduld auch.\r\n".encode("utf-16"))


def bench(directory):
    work = tempfile.mkdtemp(prefix="tavik-office-")
    os.makedirs(directory, exist_ok=True)
    # About 1,800 characters a page, 100 pages.
    sentence = "Die Studierenden untersuchen die Wirkung von Licht auf das Wachstum der Pflanzen im Labor. "
    pages = []
    for page in range(1, 101):
        body = "\n\n".join(sentence * 5 for _ in range(4))
        pages.append(f"## Seite {page}\n\n{body}\n\n- Punkt eins auf Seite {page}\n- Punkt zwei\n")
    md = os.path.join(work, "long.md")
    with open(md, "w", encoding="utf-8") as f:
        f.write("\n\n".join(pages))
    subprocess.run(["pandoc", md, "-o", os.path.join(directory, "Hundert.docx")], check=True)

    # 200,000 cells, whose text passes the 200,000-character limit; 25,000 short cells, whose text stays below it.
    for name, rows, columns, value in [
        ("Gross.xlsx", 10_000, 20, lambda r, c: f"Wert {r}-{c}" if c % 2 == 0 else r * columns + c),
        ("Mittel.xlsx", 1_250, 20, lambda r, c: "ab" if c % 2 == 0 else (r * c) % 1000),
    ]:
        book = openpyxl.Workbook(write_only=True)
        sheet = book.create_sheet("Daten")
        for r in range(rows):
            sheet.append([value(r, c) for c in range(columns)])
        book.save(os.path.join(directory, name))


def read(path):
    extension = os.path.splitext(path)[1].lower()
    if extension == ".docx":
        if os.path.basename(path).startswith("Protokoll"):
            document = docx.Document(path)
            parts = [p.text for p in document.paragraphs]
            for table in document.tables:
                for row in table.rows:
                    parts.extend(cell.text for cell in row.cells)
            return "\n".join(parts)
        return subprocess.run(["pandoc", "-f", "docx", "-t", "plain", path], check=True, capture_output=True, text=True).stdout
    if extension == ".xlsx":
        book = openpyxl.load_workbook(path, data_only=True)
        return "\n".join(" ".join("" if v is None else str(v) for v in row) for sheet in book.worksheets for row in sheet.iter_rows(values_only=True))
    if extension == ".csv":
        with open(path, encoding="utf-8", newline="") as f:
            return "\n".join(" ".join(row) for row in csv.reader(f, delimiter=";"))
    with open(path, "rb") as f:
        data = f.read()
    return data.decode("utf-16" if data[:2] in (b"\xff\xfe", b"\xfe\xff") else "utf-8-sig")


if __name__ == "__main__":
    command, *rest = sys.argv[1:]
    if command == "make":
        make(rest[0])
    elif command == "bench":
        bench(rest[0])
    elif command == "read":
        print(json.dumps({os.path.basename(p): read(p) for p in rest}, ensure_ascii=False))
    else:
        sys.exit(f"unknown command {command}")
