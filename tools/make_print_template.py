#!/usr/bin/python3
"""Writes the report template of "Print with MS Word"
(resources/template/PrintTemplate.dotx): a one-page A4 Word template with a
heading, the analyzer's model and serial number and the place of the
screen image, marked by the placeholders "<Model>", "<SerialNum>" and
"<Image>", each in a run of its own so that a word processor's search finds
it whole.

The package is written part by part with the standard library, in a fixed
order and with fixed time stamps, so the same script always writes the same
bytes; the build copies the file into the program's Image folder.

Run from anywhere: writes into resources/template/ beside this tools
folder, or to the path given as the only argument.
"""
import os
import sys
import zipfile

W = "http://schemas.openxmlformats.org/wordprocessingml/2006/main"
R = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
PR = "http://schemas.openxmlformats.org/package/2006/relationships"
CT = "http://schemas.openxmlformats.org/package/2006/content-types"
XML = '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'

# A4 portrait with 2 cm margins, in twentieths of a point.
PAGE_W, PAGE_H, MARGIN = 11906, 16838, 1134


def esc(text):
    return text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")


def run(text, bold=False, size=None):
    props = ""
    if bold or size:
        props = "<w:rPr>" + ("<w:b/>" if bold else "") + \
            ('<w:sz w:val="%d"/><w:szCs w:val="%d"/>' % (size, size) if size else "") + "</w:rPr>"
    return '<w:r>%s<w:t xml:space="preserve">%s</w:t></w:r>' % (props, esc(text))


def paragraph(runs, align=None, after=None):
    props = ""
    if align or after is not None:
        props = "<w:pPr>" + ('<w:spacing w:after="%d"/>' % after if after is not None else "") + \
            ('<w:jc w:val="%s"/>' % align if align else "") + "</w:pPr>"
    return "<w:p>%s%s</w:p>" % (props, "".join(runs))


def document():
    body = [
        paragraph([run("Measurement Report", bold=True, size=32)], after=240),
        paragraph([run("Analyzer: "), run("<Model>")]),
        paragraph([run("Serial number: "), run("<SerialNum>")], after=360),
        paragraph([run("<Image>")], align="center"),
    ]
    sect = ('<w:sectPr><w:pgSz w:w="%d" w:h="%d"/>'
            '<w:pgMar w:top="%d" w:right="%d" w:bottom="%d" w:left="%d" w:header="709" w:footer="709" w:gutter="0"/>'
            "</w:sectPr>" % (PAGE_W, PAGE_H, MARGIN, MARGIN, MARGIN, MARGIN))
    return XML + '<w:document xmlns:w="%s" xmlns:r="%s"><w:body>%s%s</w:body></w:document>' % (
        W, R, "".join(body), sect)


def styles():
    return XML + (
        '<w:styles xmlns:w="%s"><w:docDefaults><w:rPrDefault><w:rPr>'
        '<w:rFonts w:ascii="Arial" w:hAnsi="Arial" w:cs="Arial" w:eastAsia="Arial"/>'
        '<w:sz w:val="22"/><w:szCs w:val="22"/><w:lang w:val="en-US"/></w:rPr></w:rPrDefault>'
        '<w:pPrDefault><w:pPr><w:spacing w:after="120"/></w:pPr></w:pPrDefault></w:docDefaults>'
        '<w:style w:type="paragraph" w:default="1" w:styleId="Normal"><w:name w:val="Normal"/></w:style>'
        "</w:styles>" % W)


def settings():
    return XML + '<w:settings xmlns:w="%s"><w:defaultTabStop w:val="709"/></w:settings>' % W


def content_types():
    main = "application/vnd.openxmlformats-officedocument.wordprocessingml"
    return XML + (
        '<Types xmlns="%s">'
        '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
        '<Default Extension="xml" ContentType="application/xml"/>'
        '<Override PartName="/word/document.xml" ContentType="%s.template.main+xml"/>'
        '<Override PartName="/word/styles.xml" ContentType="%s.styles+xml"/>'
        '<Override PartName="/word/settings.xml" ContentType="%s.settings+xml"/>'
        '<Override PartName="/docProps/core.xml" ContentType="application/vnd.openxmlformats-package.core-properties+xml"/>'
        '<Override PartName="/docProps/app.xml" ContentType="application/vnd.openxmlformats-officedocument.extended-properties+xml"/>'
        "</Types>" % (CT, main, main, main))


def package_rels():
    base = "http://schemas.openxmlformats.org"
    return XML + (
        '<Relationships xmlns="%s">'
        '<Relationship Id="rId1" Type="%s/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/>'
        '<Relationship Id="rId2" Type="%s/package/2006/relationships/metadata/core-properties" Target="docProps/core.xml"/>'
        '<Relationship Id="rId3" Type="%s/officeDocument/2006/relationships/extended-properties" Target="docProps/app.xml"/>'
        "</Relationships>" % (PR, base, base, base))


def document_rels():
    base = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
    return XML + (
        '<Relationships xmlns="%s">'
        '<Relationship Id="rId1" Type="%s/styles" Target="styles.xml"/>'
        '<Relationship Id="rId2" Type="%s/settings" Target="settings.xml"/>'
        "</Relationships>" % (PR, base, base))


def core():
    return XML + (
        '<cp:coreProperties xmlns:cp="http://schemas.openxmlformats.org/package/2006/metadata/core-properties" '
        'xmlns:dc="http://purl.org/dc/elements/1.1/"><dc:title>Measurement Report</dc:title></cp:coreProperties>')


def app():
    return XML + (
        '<Properties xmlns="http://schemas.openxmlformats.org/officeDocument/2006/extended-properties">'
        "<Template>Normal.dotm</Template><Pages>1</Pages></Properties>")


PARTS = [
    ("[Content_Types].xml", content_types),
    ("_rels/.rels", package_rels),
    ("docProps/core.xml", core),
    ("docProps/app.xml", app),
    ("word/_rels/document.xml.rels", document_rels),
    ("word/document.xml", document),
    ("word/styles.xml", styles),
    ("word/settings.xml", settings),
]


def write(path):
    tmp = path + ".new"
    with zipfile.ZipFile(tmp, "w", zipfile.ZIP_DEFLATED) as z:
        for name, make in PARTS:
            info = zipfile.ZipInfo(name, date_time=(1980, 1, 1, 0, 0, 0))
            info.compress_type = zipfile.ZIP_DEFLATED
            info.external_attr = 0o644 << 16
            z.writestr(info, make().encode("utf-8"))
    os.replace(tmp, path)


if __name__ == "__main__":
    if len(sys.argv) > 1:
        target = sys.argv[1]
    else:
        folder = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "resources", "template")
        os.makedirs(folder, exist_ok=True)
        target = os.path.join(folder, "PrintTemplate.dotx")
    write(target)
