# The office side of the document automation adapter: a helper process on
# the office's Python binding that drives LibreOffice Writer for the adapter
# library (WordAdapter.cpp), which starts it and talks to it over the socket
# on descriptor 3.
#
# Every request is one frame: a 4-byte little-endian length, then the
# operation's name and its arguments separated by NUL bytes (the last
# argument may hold NUL bytes itself: the image of a paste). Every answer
# is one frame: a status digit ("0" done, "1" the office refused, "2" the
# office is gone, "3" a bad request or no document) followed by the
# operation's data. A request that never gets its answer is the library's
# to bound: it ends this process after its wait. When the library closes
# the socket, the documents it asked to see come up and the helper ends.
#
# Character positions are the body text's cursor steps, as a word
# processor counts its characters: a paragraph end is one step. The whole
# document reads as its text with "\r" for every paragraph end, the final
# paragraph mark included, and ends one step after its last character.
import os
import shutil
import subprocess
import sys
import threading
import time

import uno
from com.sun.star.beans import PropertyValue
from com.sun.star.connection import NoConnectException
from com.sun.star.lang import DisposedException
from com.sun.star.text.TextContentAnchorType import AS_CHARACTER

CHANNEL = 3
# Seconds the end waits for the office to take the request to show a window.
SHOW_BOUND = 1.0
OK, REFUSED, GONE, BAD = b"0", b"1", b"2", b"3"
# Word's paste of a bitmap: one pixel is one point at 96 dpi; in 1/100 mm.
HMM_PER_PIXEL = 2540.0 / 96.0


class Refused(Exception):
    """An operation the office (or the adapter on its behalf) refuses."""


def read_exact(n):
    data = b""
    while len(data) < n:
        chunk = os.read(CHANNEL, n - len(data))
        if not chunk:
            return None
        data += chunk
    return data


def write_all(data):
    view = memoryview(data)
    while view:
        view = view[os.write(CHANNEL, view):]


def prop(name, value):
    p = PropertyValue()
    p.Name = name
    p.Value = value
    return p


# Runs the office for the program whose process number is its first
# argument; the office's pipe, "1" for an office with windows (else "0") and
# the office's command follow. A headless office ends when the program
# ends, however it ends: nobody can see its documents. One with windows is
# the user's from then on and ends once its last document is closed. Ends
# itself with the office, with its exit code.
WATCHER = r"""
import os, select, signal, subprocess, sys, time
program, pipe, shown = int(sys.argv[1]), sys.argv[2], sys.argv[3] == "1"
try:
    watch = [os.pidfd_open(program)]
except ProcessLookupError:
    sys.exit(1)
except OSError:
    watch = []  # no process descriptors: the program is polled
office = subprocess.Popen(sys.argv[4:], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL, start_new_session=True)
if watch:
    watch.append(os.pidfd_open(office.pid))
def program_gone():
    if watch:
        return bool(select.select(watch[:1], [], [], 0)[0])
    try:
        os.kill(program, 0)
        return False
    except ProcessLookupError:
        return True
while office.poll() is None and not program_gone():
    if watch:
        select.select(watch, [], [])
    else:
        time.sleep(0.5)
desktop = None
def documents_open():
    global desktop
    try:
        if desktop is None:
            import uno
            local = uno.getComponentContext()
            resolver = local.ServiceManager.createInstanceWithContext("com.sun.star.bridge.UnoUrlResolver", local)
            ctx = resolver.resolve("uno:pipe,name=%s;urp;StarOffice.ComponentContext" % pipe)
            desktop = ctx.ServiceManager.createInstanceWithContext("com.sun.star.frame.Desktop", ctx)
        return desktop.getComponents().createEnumeration().hasMoreElements()
    except Exception:
        desktop = None
        return True  # not known: the user's documents are never risked
while shown and office.poll() is None and documents_open():
    time.sleep(2)
if office.poll() is None:
    # The office and the launcher in front of it are one process group.
    os.killpg(office.pid, signal.SIGTERM)
    try:
        office.wait(10)
    except subprocess.TimeoutExpired:
        os.killpg(office.pid, signal.SIGKILL)
        office.wait()
sys.exit(office.returncode if office.returncode >= 0 else 1)
"""


class Office:
    def __init__(self):
        self.ctx = None
        self.desktop = None
        self.doc = None
        self.shown = False     # the program's windows are on a screen
        self.visible = False
        self.to_show = []      # documents to show once the program lets go
        self.caption = None
        self.steps = None      # cursor steps of the current body text
        self.scan = None       # a collapsed cursor kept where the last range began
        self.scan_at = 0

    # --- connection ---------------------------------------------------

    def connect(self, profile, pipe, shown, program):
        """Attaches to the office of the profile, or starts one: with
        windows when shown is "1", else headless for the program (its
        process number), ending when that program ends."""
        self.shown = shown == "1"
        local = uno.getComponentContext()
        resolver = local.ServiceManager.createInstanceWithContext("com.sun.star.bridge.UnoUrlResolver", local)
        url = "uno:pipe,name=%s;urp;StarOffice.ComponentContext" % pipe
        try:
            self.ctx = resolver.resolve(url)
        except NoConnectException:
            self.ctx = self.start(resolver, url, profile, pipe, int(program))
        self.desktop = self.ctx.ServiceManager.createInstanceWithContext("com.sun.star.frame.Desktop", self.ctx)
        return b""

    def start(self, resolver, url, profile, pipe, program):
        office = shutil.which("soffice")
        if not office:
            raise Refused("no office installed")
        os.makedirs(profile, exist_ok=True)
        command = [office, "--invisible" if self.shown else "--headless", "--nologo", "--norestore",
                   "--nodefault", "--nolockcheck", "-env:UserInstallation=" + uno.systemPathToFileUrl(profile),
                   "--accept=pipe,name=%s;urp;" % pipe]
        # A session of its own: the office outlives this helper and serves
        # the program's reports while the program runs.
        proc = subprocess.Popen(
            [sys.executable, "-I", "-c", WATCHER, str(program), pipe, "1" if self.shown else "0"] + command,
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
        while True:
            try:
                return resolver.resolve(url)
            except NoConnectException:
                if proc.poll() not in (None, 0):
                    raise Refused("the office did not start")
                time.sleep(0.1)

    # --- the document ---------------------------------------------------

    def document(self):
        if self.doc is None:
            raise Refused("no document")
        return self.doc

    def changed(self):
        self.steps = None
        self.scan = None

    def frame(self):
        controller = self.document().getCurrentController()
        return controller.getFrame() if controller else None

    def set_visible(self, visible):
        # Shown only beside the program's own windows, once the program has
        # let go (see show).
        self.visible = visible == "1" and self.shown
        if self.doc is not None:
            listed = any(d is self.doc for d in self.to_show)
            if self.visible and not listed:
                self.to_show.append(self.doc)
            elif not self.visible:
                self.to_show = [d for d in self.to_show if d is not self.doc]
                frame = self.frame()
                if frame:
                    frame.getContainerWindow().setVisible(False)
        return b""

    def show(self):
        """Brings up the windows of the documents the program asked to see.
        Only once the program has let go: until then it cannot answer the
        office's requests for the clipboard it holds (the report's image),
        and a window of the office coming up waits for those answers. The
        office has the request to show a window at once; this waits for
        it a short while at most."""
        def run():
            for doc in self.to_show:
                try:
                    controller = doc.getCurrentController()
                    if controller:
                        controller.getFrame().getContainerWindow().setVisible(True)
                except Exception:
                    pass  # closed meanwhile
        if self.to_show:
            worker = threading.Thread(target=run, daemon=True)
            worker.start()
            worker.join(SHOW_BOUND)

    def set_caption(self, caption):
        self.caption = caption
        if self.doc is not None:
            frame = self.frame()
            if frame:
                frame.setTitle(self.caption)
        return b""

    def add(self, template):
        if template:
            url = uno.systemPathToFileUrl(template)
            # A new untitled document made from the template; its macros never
            # run and its links are not updated.
            args = (prop("AsTemplate", True), prop("Hidden", True),
                    prop("MacroExecutionMode", 0), prop("UpdateDocMode", 0))
        else:
            url = "private:factory/swriter"
            args = (prop("Hidden", True),)
        doc = self.desktop.loadComponentFromURL(url, "_blank", 0, args)
        if doc is None:
            raise Refused("the office cannot open the template")
        if not doc.supportsService("com.sun.star.text.TextDocument"):
            doc.close(True)
            raise Refused("the template is no text document")
        self.doc = doc
        self.changed()
        if self.caption is not None:
            self.set_caption(self.caption)
        if self.visible:
            self.to_show.append(doc)
        return b""

    def set_saved(self, saved):
        self.document().setModified(saved != "1")
        return b""

    # --- positions --------------------------------------------------------

    def body(self):
        return self.document().getText()

    def last_step(self):
        """Cursor steps from the start of the body to its end."""
        if self.steps is None:
            cursor = self.body().createTextCursor()

            def reaches(n):
                cursor.gotoStart(False)
                return cursor.goRight(n, False)

            low, high = 0, 1
            while reaches(high):
                low, high = high, high * 2
            while high - low > 1:
                mid = (low + high) // 2
                if reaches(mid):
                    low = mid
                else:
                    high = mid
            self.steps = low
        return self.steps

    def bounds(self, start, end):
        """(start, end) of a request; the whole document for a negative
        start. The end may lie one step past the text: the final mark."""
        start, end = int(start), int(end)
        last = self.last_step()
        if start < 0:
            return 0, last + 1
        if start > end or end > last + 1:
            raise Refused("range out of the document")
        return start, end

    def cursor(self, start, end):
        """A cursor over [start, end), the final mark left out."""
        last = self.last_step()
        end = min(end, last)
        start = min(start, end)
        # Ranges asked for one after another (a scan through the text) move
        # on from the last one instead of from the document's start.
        if self.scan is None or start < self.scan_at:
            self.scan = self.body().createTextCursor()
            self.scan.gotoStart(False)
            self.scan_at = 0
        self.scan.goRight(start - self.scan_at, False)
        self.scan_at = start
        cursor = self.body().createTextCursorByRange(self.scan)
        cursor.goRight(end - start, True)
        return cursor

    def range_text(self, start, end):
        start, end = self.bounds(start, end)
        text = self.cursor(start, end).getString().replace("\r\n", "\r").replace("\n", "\r")
        if start < end == self.last_step() + 1:
            text += "\r"  # the final paragraph mark
        return text.encode("utf-8")

    def range_end(self, start, end):
        return str(self.bounds(start, end)[1]).encode()

    # --- changes ----------------------------------------------------------

    def setting(self, name):
        try:
            return self.document().createInstance("com.sun.star.text.DocumentSettings").getPropertyValue(name)
        except Exception:
            return False

    def protected(self, rng):
        """True when the document or the range is protected against changes:
        a read-only document, form protection, or a protected section, table
        cell or frame around the range."""
        doc = self.document()
        if doc.isReadonly() or self.setting("ProtectForm"):
            return True
        for name in ("TextSection", "Cell", "TextFrame"):
            try:
                holder = rng.getPropertyValue(name)
            except Exception:
                continue
            while holder is not None:
                for flag in ("IsProtected", "ContentProtected"):
                    try:
                        if holder.getPropertyValue(flag):
                            return True
                    except Exception:
                        pass
                try:
                    holder = holder.getPropertyValue("ParentSection") if name == "TextSection" else None
                except Exception:
                    holder = None
        return False

    def find_execute(self, start, end, mode, find, replace):
        doc = self.document()
        mode = int(mode)
        if mode not in (0, 1, 2):
            raise Refused("bad replace mode")
        whole = int(start) < 0
        start, end = self.bounds(start, end)
        descriptor = doc.createReplaceDescriptor()
        descriptor.SearchString = find
        descriptor.ReplaceString = replace
        found = doc.findAll(descriptor)
        hits = [found.getByIndex(i) for i in range(found.getCount())]
        if not whole:
            hits = [h for h in hits if self.within(h, start, end)]
        if mode == 0 or not hits:
            return b""
        if mode == 1:
            hits = hits[:1]
        if any(self.protected(h) for h in hits):
            raise Refused("protected content")
        self.changed()
        if whole and mode == 2:
            # The office's own replacement; it passes over what it protects.
            if doc.replaceAll(descriptor) < len(hits):
                raise Refused("protected content")
        else:
            for h in hits:
                h.setString(descriptor.ReplaceString)
        return b""

    def within(self, hit, start, end):
        region = self.cursor(start, end)
        compare = self.body()
        try:
            return compare.compareRegionStarts(region, hit) >= 0 and compare.compareRegionEnds(hit, region) >= 0
        except Exception:
            return False  # not in the body text

    def paste(self, start, end, image):
        doc = self.document()
        if not image:
            raise Refused("no image on the clipboard")
        whole = int(start) < 0
        start, end = self.bounds(start, end)
        if whole:
            target = self.body().createTextCursor()
            target.gotoStart(False)
            target.gotoEnd(True)
        else:
            target = self.cursor(start, end)
        if self.protected(target):
            raise Refused("protected content")
        smgr = self.ctx.ServiceManager
        stream = smgr.createInstanceWithContext("com.sun.star.io.SequenceInputStream", self.ctx)
        stream.initialize((uno.ByteSequence(image),))
        provider = smgr.createInstanceWithContext("com.sun.star.graphic.GraphicProvider", self.ctx)
        graphic = provider.queryGraphic((prop("InputStream", stream),))
        if graphic is None:
            raise Refused("not an image")
        shape = doc.createInstance("com.sun.star.text.TextGraphicObject")
        shape.Graphic = graphic
        shape.AnchorType = AS_CHARACTER
        shape.Size = self.fitted(graphic.SizePixel, target)
        self.changed()
        target.getText().insertTextContent(target, shape, True)
        return b""

    def fitted(self, pixels, target):
        """The image's size at one point per pixel, made smaller to fit the
        page's text area when it is larger, its shape kept."""
        width, height = pixels.Width * HMM_PER_PIXEL, pixels.Height * HMM_PER_PIXEL
        try:
            page = self.document().getStyleFamilies().getByName("PageStyles").getByName(target.PageStyleName)
            room_w = page.Width - page.LeftMargin - page.RightMargin
            room_h = page.Height - page.TopMargin - page.BottomMargin
            for shown, extent in (("HeaderIsOn", "HeaderHeight"), ("FooterIsOn", "FooterHeight")):
                if page.getPropertyValue(shown):
                    room_h -= page.getPropertyValue(extent) or 0
            scale = min(1.0, room_w / width if width > 0 else 1.0, room_h / height if height > 0 else 1.0)
        except Exception:
            scale = 1.0
        size = uno.createUnoStruct("com.sun.star.awt.Size")
        size.Width = max(1, int(width * scale))
        size.Height = max(1, int(height * scale))
        return size


def main():
    office = Office()
    operations = {
        b"connect": (4, office.connect),
        b"visible": (1, office.set_visible),
        b"caption": (1, office.set_caption),
        b"add": (1, office.add),
        b"text": (2, office.range_text),
        b"end": (2, office.range_end),
        b"find": (5, office.find_execute),
        b"paste": (3, office.paste),
        b"saved": (1, office.set_saved),
    }
    while True:
        head = read_exact(4)
        payload = None if head is None else read_exact(int.from_bytes(head, "little"))
        if payload is None:
            office.show()
            return
        name, _, rest = payload.partition(b"\0")
        status, data = OK, b""
        if name not in operations:
            status = BAD
        else:
            count, operation = operations[name]
            args = rest.split(b"\0", count - 1)
            if len(args) != count:
                status = BAD
            else:
                try:
                    # Texts are UTF-8; the image of a paste stays bytes.
                    args = [a.decode("utf-8") for a in args[:-1]] + \
                        [args[-1] if name == b"paste" else args[-1].decode("utf-8")]
                    data = operation(*args)
                except DisposedException as e:
                    status, data = GONE, str(e).encode("utf-8", "replace")
                except Refused as e:
                    status, data = (BAD if str(e) == "no document" else REFUSED), str(e).encode("utf-8")
                except Exception as e:
                    status, data = REFUSED, str(e).encode("utf-8", "replace")
        answer = status + data
        write_all(len(answer).to_bytes(4, "little") + answer)


main()
# A request to show a window that is not answered yet is left to the office.
os._exit(0)
