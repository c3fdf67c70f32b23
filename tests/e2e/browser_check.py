#!/usr/bin/env python3
"""Checks of iarmeval's HTML report in a real browser (Debian's chromium, headless).

  browser_check.py xml FILE...           every file parses as XML (SVG, and the report
                                         as XHTML); UTF-8 throughout
  browser_check.py console HTML          loads the page: no console message at all
                                         (the page's policy turns any outside fetch
                                         into one); prints the number of svg elements
  browser_check.py area HTML PLOTS       screenshots the page and a copy with every
                                         svg replaced by an empty box of its size: the
                                         plots must add ink, in colour, of at least
                                         1500 pixels each
  browser_check.py pdf HTML MIN_PAGES    prints to PDF: A4 pages (portrait, and landscape
                                         for the wide tables), at least MIN_PAGES

Each prints what it found and exits 1 on a failure.
"""
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import xml.dom.minidom
import zlib


def chromium_flags(profile):
    flags = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
             "--disable-background-networking", "--disable-component-update",
             "--disable-sync", "--user-data-dir=" + profile, "--enable-logging=stderr", "--v=0",
             "--hide-scrollbars", "--force-device-scale-factor=1"]
    if os.geteuid() == 0:
        flags.append("--no-sandbox")
    return flags


def chromium(args, what):
    profile = tempfile.mkdtemp(prefix="iarmeval-chromium-")
    try:
        result = subprocess.run(["chromium"] + chromium_flags(profile) + args,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=180)
    finally:
        shutil.rmtree(profile, ignore_errors=True)
    if result.returncode != 0:
        sys.exit("chromium failed (%d) on %s:\n%s" % (result.returncode, what,
                                                       result.stderr.decode(errors="replace")[-2000:]))
    return result.stdout.decode("utf-8", errors="replace"), result.stderr.decode("utf-8", errors="replace")


def check_xml(files):
    bad = 0
    for name in files:
        with open(name, "rb") as f:
            data = f.read()
        try:
            data.decode("utf-8")
            text = data
            if name.endswith(".html"):
                text = re.sub(rb"^<!DOCTYPE html>\s*", b"", data)
            xml.dom.minidom.parseString(text)
        except Exception as e:  # any parse failure is the finding
            print("%s: %s" % (name, e))
            bad += 1
    print("%d files parsed, %d failed" % (len(files), bad))
    return bad == 0


def check_console(html):
    dom, log = chromium(["--dump-dom", "file://" + os.path.abspath(html)], html)
    messages = [line for line in log.splitlines() if ":CONSOLE" in line]
    for m in messages:
        print("console:", m)
    svgs = len(re.findall(r"<svg\b", dom))
    print("console messages %d, svg elements %d, DOM %d bytes" % (len(messages), svgs, len(dom)))
    return len(messages) == 0 and svgs > 0


def read_png(name):
    """Width, height and RGB rows of an 8-bit RGB or RGBA PNG."""
    with open(name, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        sys.exit(name + ": not a PNG")
    pos = 8
    idat = b""
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    if depth != 8 or colour not in (2, 6):
        sys.exit("%s: PNG of depth %d colour type %d" % (name, depth, colour))
    channels = 3 if colour == 2 else 4
    raw = zlib.decompress(idat)
    stride = width * channels
    rows = []
    previous = bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for x in range(stride):
            a = line[x - channels] if x >= channels else 0
            b = previous[x]
            c = previous[x - channels] if x >= channels else 0
            if kind == 1:
                line[x] = (line[x] + a) & 255
            elif kind == 2:
                line[x] = (line[x] + b) & 255
            elif kind == 3:
                line[x] = (line[x] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[x] = (line[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(bytes(line))
        previous = line
    return width, height, channels, rows


def ink(name):
    """Pixels that are not near white, and of those the coloured ones."""
    width, height, channels, rows = read_png(name)
    dark = 0
    coloured = 0
    for row in rows:
        for x in range(0, width * channels, channels):
            r, g, b = row[x], row[x + 1], row[x + 2]
            if r < 225 or g < 225 or b < 225:
                dark += 1
                if max(r, g, b) - min(r, g, b) > 80:
                    coloured += 1
    return width, height, dark, coloured


def blanked(html, out):
    """A copy of the page with each svg element an empty box of its size."""
    with open(html, encoding="utf-8") as f:
        text = f.read()

    def box(match):
        w = re.search(r'width="([0-9.]+)"', match.group(0))
        h = re.search(r'height="([0-9.]+)"', match.group(0))
        return '<div style="display:inline-block;width:%spx;height:%spx"></div>' % (
            w.group(1) if w else "400", h.group(1) if h else "400")

    text = re.sub(r"<svg\b.*?</svg>", box, text, flags=re.S)
    with open(out, "w", encoding="utf-8") as f:
        f.write(text)


def screenshot(html, png):
    chromium(["--screenshot=" + png, "--window-size=1100,14000", "file://" + os.path.abspath(html)],
             html)


def check_area(html, plots):
    work = tempfile.mkdtemp(prefix="iarmeval-area-")
    try:
        blank = os.path.join(work, "blank.html")
        blanked(html, blank)
        screenshot(html, os.path.join(work, "page.png"))
        screenshot(blank, os.path.join(work, "blank.png"))
        w, h, dark, coloured = ink(os.path.join(work, "page.png"))
        _, _, dark0, coloured0 = ink(os.path.join(work, "blank.png"))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    added = dark - dark0
    added_colour = coloured - coloured0
    print("screenshot %dx%d: ink %d (without the plots %d), coloured %d (%d); %d plots"
          % (w, h, dark, dark0, coloured, coloured0, plots))
    return added >= 1500 * plots and added_colour >= 300 * plots


def check_pdf(html, min_pages):
    work = tempfile.mkdtemp(prefix="iarmeval-pdf-")
    try:
        pdf = os.path.join(work, "report.pdf")
        chromium(["--print-to-pdf=" + pdf, "--no-pdf-header-footer", "file://" + os.path.abspath(html)],
                 html)
        with open(pdf, "rb") as f:
            data = f.read()
    finally:
        shutil.rmtree(work, ignore_errors=True)
    pages = len(re.findall(rb"/Type\s*/Page(?![a-zA-Z])", data))
    boxes = set(re.findall(rb"/MediaBox\s*\[\s*0\s+0\s+([0-9.]+)\s+([0-9.]+)\s*\]", data))
    def is_a4(w, h):
        return ((abs(w - 595.3) < 1.5 and abs(h - 841.9) < 1.5) or
                (abs(w - 841.9) < 1.5 and abs(h - 595.3) < 1.5))
    a4 = all(is_a4(float(w), float(h)) for w, h in boxes)
    print("PDF %d bytes, %d pages, page sizes %s" % (len(data), pages,
                                                    sorted((w.decode(), h.decode()) for w, h in boxes)))
    return data.startswith(b"%PDF") and pages >= min_pages and boxes and a4


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    what = sys.argv[1]
    if what == "xml":
        ok = check_xml(sys.argv[2:])
    elif what == "console":
        ok = check_console(sys.argv[2])
    elif what == "area":
        ok = check_area(sys.argv[2], int(sys.argv[3]))
    elif what == "pdf":
        ok = check_pdf(sys.argv[2], int(sys.argv[3]))
    else:
        sys.exit(__doc__)
    sys.exit(0 if ok else 1)


if __name__ == "__main__":
    main()
