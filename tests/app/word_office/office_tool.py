#!/usr/bin/python3
"""The office tests' own hand on the office the report drives (Debian's
python3 with python3-uno), reached through the pipe it listens on.

  office_tool.py export PIPE FOLDER
      stores every open text document as flat XML (FOLDER/doc<n>.fodt) and
      prints one line per document: the file, its modified flag (0 or 1)
      and its frame's title, separated by tabs
  office_tool.py close PIPE
      closes every open document without saving it
  office_tool.py make PIPE FILE FILTER PARAGRAPH...
      writes a document of the given paragraphs through the office's
      export filter FILTER ("MS Word 97 Vorlage" for a .dot template)
  office_tool.py protect IN OUT KIND
      copies a .dotx package, its settings asking for document protection
      of the kind KIND (readOnly, forms); no office needed

Exit code 0 when done, 3 when the office cannot be reached, 1 otherwise.
"""
import os
import sys
import zipfile


def protect(source, target, kind):
    with zipfile.ZipFile(source) as zin, zipfile.ZipFile(target, "w", zipfile.ZIP_DEFLATED) as zout:
        for info in zin.infolist():
            data = zin.read(info.filename)
            if info.filename == "word/settings.xml":
                # The protection is the settings element's first child.
                tag = b'<w:documentProtection w:edit="%s" w:enforcement="1"/>' % kind.encode()
                at = data.index(b">", data.index(b"<w:settings")) + 1
                data = data[:at] + tag + data[at:]
            zout.writestr(info, data)


def connect(pipe):
    import uno
    local = uno.getComponentContext()
    resolver = local.ServiceManager.createInstanceWithContext("com.sun.star.bridge.UnoUrlResolver", local)
    try:
        ctx = resolver.resolve("uno:pipe,name=%s;urp;StarOffice.ComponentContext" % pipe)
    except Exception as e:
        print("cannot reach the office: %s" % e)
        sys.exit(3)
    return ctx, ctx.ServiceManager.createInstanceWithContext("com.sun.star.frame.Desktop", ctx)


def prop(name, value):
    from com.sun.star.beans import PropertyValue
    p = PropertyValue()
    p.Name = name
    p.Value = value
    return p


def documents(desktop):
    found = []
    components = desktop.getComponents().createEnumeration()
    while components.hasMoreElements():
        c = components.nextElement()
        if c.supportsService("com.sun.star.text.TextDocument"):
            found.append(c)
    return found


def export(pipe, folder):
    import uno
    _, desktop = connect(pipe)
    for n, doc in enumerate(documents(desktop)):
        path = os.path.join(folder, "doc%d.fodt" % n)
        # Stored as a copy: the document keeps its modified flag and title.
        modified = doc.isModified()
        controller = doc.getCurrentController()
        title = controller.getFrame().getTitle() if controller else ""
        doc.storeToURL(uno.systemPathToFileUrl(path), (prop("FilterName", "OpenDocument Text Flat XML"),))
        print("%s\t%d\t%s" % (path, 1 if modified else 0, title), flush=True)


def close(pipe):
    _, desktop = connect(pipe)
    for doc in documents(desktop):
        doc.setModified(False)
        doc.close(True)


def make(pipe, path, filter_name, paragraphs):
    import uno
    _, desktop = connect(pipe)
    doc = desktop.loadComponentFromURL("private:factory/swriter", "_blank", 0, (prop("Hidden", True),))
    text = doc.getText()
    cursor = text.createTextCursor()
    for i, p in enumerate(paragraphs):
        if i:
            text.insertControlCharacter(cursor, 0, False)  # a paragraph break
        text.insertString(cursor, p, False)
    doc.storeToURL(uno.systemPathToFileUrl(path), (prop("FilterName", filter_name),))
    doc.setModified(False)
    doc.close(True)


def main(argv):
    if len(argv) >= 3 and argv[0] == "export":
        export(argv[1], argv[2])
    elif len(argv) == 2 and argv[0] == "close":
        close(argv[1])
    elif len(argv) >= 4 and argv[0] == "make":
        make(argv[1], argv[2], argv[3], argv[4:])
    elif len(argv) == 4 and argv[0] == "protect":
        protect(argv[1], argv[2], argv[3])
    else:
        print(__doc__)
        return 1
    return 0


if __name__ == "__main__":
    code = main(sys.argv[1:])
    # The interpreter's own teardown destroys the office bridge's proxies
    # and can crash there after the work is done; the answer is written, so
    # the process ends without it.
    sys.stdout.flush()
    sys.stderr.flush()
    os._exit(code)
