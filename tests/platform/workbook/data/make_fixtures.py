#!/usr/bin/python3
"""Regenerates the workbook fixtures of the tests with openpyxl.

Run with Debian's python3 (python3-openpyxl):
    /usr/bin/python3 tests/platform/workbook/data/make_fixtures.py

openpyxl writes strings inline; shared.xlsx is kinds.xlsx with its strings
moved to a shared-strings part (one of them as rich-text runs with a
phonetic run) and two formulas with cached values added, the way Excel
stores them.
"""
import datetime
import os
import re
import zipfile

import openpyxl
from openpyxl.styles import Font

HERE = os.path.dirname(os.path.abspath(__file__))


def kinds(path):
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "Data"
    ws.append(["name", "int", "real", "flag", "when", "empty", "note"])
    ws.append(["alpha", 42, 2.5, True, datetime.datetime(2024, 3, 1, 12, 30), None, " padded "])
    ws.append(["beta", -7, 0.1, False, datetime.date(2023, 12, 31), None, "line\nbreak"])
    ws.append(["gamma", 0, 1e-06, None, None, None, "#N/A"])
    ws.append([None, None, None, None, None, None, None])  # an empty row inside the sheet
    ws.append(["delta", 12345678901, -3.25, True, datetime.datetime(1900, 1, 1), None, "ünïcödé €"])

    sparse = wb.create_sheet("Sparse")
    sparse["A1"] = "key"
    sparse["C1"] = "value"
    sparse["A4"] = "x"
    sparse["C4"] = 3
    sparse["E6"] = 1.5
    sparse["B12"].font = Font(bold=True)  # styled but empty: a trailing row without values

    third = wb.create_sheet("Résumé 2")
    third.append(["a", "b"])
    third.append([1, 2])
    wb.save(path)


def to_shared_strings(source, target):
    with zipfile.ZipFile(source) as zin:
        parts = {name: zin.read(name) for name in zin.namelist()}
    strings = []

    def shared(match):
        text = match.group(2)
        if text not in strings:
            strings.append(text)
        return '<c r="%s" t="s"><v>%d</v></c>' % (match.group(1), strings.index(text))

    inline = re.compile(r'<c r="([A-Z]+[0-9]+)" t="inlineStr"><is><t[^>]*>(.*?)</t></is></c>', re.S)
    for name in list(parts):
        if name.startswith("xl/worksheets/sheet"):
            xml = inline.sub(shared, parts[name].decode("utf-8"))
            if name.endswith("sheet1.xml"):
                # Formulas with the values Excel cached for them.
                xml = xml.replace('</row><row r="3">',
                                  '<c r="H2"><f>B2*2</f><v>84</v></c>'
                                  '<c r="I2" t="str"><f>A2&amp;"!"</f><v>alpha!</v></c></row><row r="3">', 1)
            parts[name] = xml.encode("utf-8")
    items = []
    for text in strings:
        if text == "alpha":
            items.append('<si><r><rPr><b/></rPr><t>al</t></r><r><t>pha</t></r>'
                         '<rPh sb="0" eb="1"><t>ignored</t></rPh></si>')
        else:
            items.append('<si><t xml:space="preserve">%s</t></si>' % text)
    parts["xl/sharedStrings.xml"] = (
        '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
        '<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" count="%d" uniqueCount="%d">%s</sst>'
        % (len(strings), len(strings), "".join(items))).encode("utf-8")
    parts["[Content_Types].xml"] = parts["[Content_Types].xml"].replace(
        b"</Types>",
        b'<Override PartName="/xl/sharedStrings.xml" ContentType="application/'
        b'vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml"/></Types>')
    parts["xl/_rels/workbook.xml.rels"] = parts["xl/_rels/workbook.xml.rels"].replace(
        b"</Relationships>",
        b'<Relationship Id="rIdStrings" Type="http://schemas.openxmlformats.org/officeDocument/2006/'
        b'relationships/sharedStrings" Target="sharedStrings.xml"/></Relationships>')
    with zipfile.ZipFile(target, "w", zipfile.ZIP_DEFLATED) as zout:
        for name, data in parts.items():
            zout.writestr(name, data)


def date1904(path):
    wb = openpyxl.Workbook()
    wb.epoch = openpyxl.utils.datetime.CALENDAR_MAC_1904
    ws = wb.active
    ws.title = "Mac"
    ws.append(["when"])
    ws.append([datetime.datetime(2024, 3, 1, 6, 0)])
    wb.save(path)


if __name__ == "__main__":
    kinds(os.path.join(HERE, "kinds.xlsx"))
    to_shared_strings(os.path.join(HERE, "kinds.xlsx"), os.path.join(HERE, "shared.xlsx"))
    date1904(os.path.join(HERE, "date1904.xlsx"))
