"""What the screen shows, read from screenshots (ImageMagick's convert): dark pixels, the rows
of text of a region, and where a text drawn with an X font is."""

import ctypes
import re

from .procs import run
from .x11 import _x11, display

def row_profile(png, geometry):
    """The darkness of each pixel row of the region "WxH+X+Y" of a screenshot (0: no dark
    pixel in the row)."""
    out = run(["convert", png, "-crop", geometry, "+repage", "-colorspace", "gray",
               "-threshold", "50%", "-negate", "-scale",
               "1x%d!" % int(geometry.split("x")[1].split("+")[0]), "-depth", "16", "txt:-"],
              check=True).stdout
    rows = []
    for line in out.splitlines():
        m = re.match(r"^\d+,(\d+):\s*\((\d+)", line)
        if m:
            rows.append(int(m.group(2)))
    return rows


def text_bands(rows):
    """[(top, bottom)] of the runs of rows that hold dark pixels."""
    bands, top = [], None
    for y, v in enumerate(rows + [0]):
        if v and top is None:
            top = y
        elif not v and top is not None:
            bands.append((top, y))
            top = None
    return bands


def line_pitch(rows):
    """The distance between the lines of text in a row profile, or None with fewer than two
    lines: the smallest distance between the tops of successive runs of dark rows that is at
    least as tall as a run.  Runs dark across most of the width (a highlighted line, its text
    light on dark) are left out: their tops are the line's, not the text's."""
    full = 65535
    bands = [(t, b) for t, b in text_bands(rows) if max(rows[t:b]) < 0.6 * full]
    if len(bands) < 2:
        return None
    tallest = max(b - t for t, b in bands)
    steps = [b[0] - a[0] for a, b in zip(bands, bands[1:]) if b[0] - a[0] >= tallest]
    return min(steps) if steps else None


def dark_pixels(png, geometry=None):
    """The number of dark pixels of a screenshot (or of its region "WxH+X+Y")."""
    args = ["convert", png]
    if geometry:
        args += ["-crop", geometry, "+repage"]
    args += ["-colorspace", "gray", "-threshold", "50%", "-negate", "-format",
             "%[fx:round(mean*w*h)]", "info:"]
    return int(run(args, check=True).stdout.strip())


class _CharStruct(ctypes.Structure):
    _fields_ = [("lbearing", ctypes.c_short), ("rbearing", ctypes.c_short),
                ("width", ctypes.c_short), ("ascent", ctypes.c_short),
                ("descent", ctypes.c_short), ("attributes", ctypes.c_ushort)]


class _FontStruct(ctypes.Structure):
    _fields_ = [("ext_data", ctypes.c_void_p), ("fid", ctypes.c_ulong),
                ("direction", ctypes.c_uint), ("min_char_or_byte2", ctypes.c_uint),
                ("max_char_or_byte2", ctypes.c_uint), ("min_byte1", ctypes.c_uint),
                ("max_byte1", ctypes.c_uint), ("all_chars_exist", ctypes.c_int),
                ("default_char", ctypes.c_uint), ("n_properties", ctypes.c_int),
                ("properties", ctypes.c_void_p), ("min_bounds", _CharStruct),
                ("max_bounds", _CharStruct), ("per_char", ctypes.c_void_p),
                ("ascent", ctypes.c_int), ("descent", ctypes.c_int)]


class _Char2b(ctypes.Structure):
    _fields_ = [("byte1", ctypes.c_ubyte), ("byte2", ctypes.c_ubyte)]


_x11.XLoadQueryFont.restype = ctypes.POINTER(_FontStruct)
_x11.XLoadQueryFont.argtypes = [ctypes.c_void_p, ctypes.c_char_p]
_x11.XFreeFont.argtypes = [ctypes.c_void_p, ctypes.POINTER(_FontStruct)]
_x11.XTextWidth16.argtypes = [ctypes.POINTER(_FontStruct), ctypes.POINTER(_Char2b), ctypes.c_int]
_x11.XCreatePixmap.restype = ctypes.c_ulong
_x11.XCreatePixmap.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_uint, ctypes.c_uint,
                               ctypes.c_uint]
_x11.XFreePixmap.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
_x11.XCreateGC.restype = ctypes.c_void_p
_x11.XCreateGC.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_void_p]
_x11.XFreeGC.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
_x11.XSetForeground.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_ulong]
_x11.XSetFont.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_ulong]
_x11.XFillRectangle.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_void_p, ctypes.c_int,
                                ctypes.c_int, ctypes.c_uint, ctypes.c_uint]
_x11.XDrawString16.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_void_p, ctypes.c_int,
                               ctypes.c_int, ctypes.POINTER(_Char2b), ctypes.c_int]
_x11.XGetImage.restype = ctypes.c_void_p
_x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                           ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
_x11.XGetPixel.restype = ctypes.c_ulong
_x11.XGetPixel.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int]
_x11.XDefaultDepth.argtypes = [ctypes.c_void_p, ctypes.c_int]
_x11.XBlackPixel.restype = ctypes.c_ulong
_x11.XBlackPixel.argtypes = [ctypes.c_void_p, ctypes.c_int]
_x11.XWhitePixel.restype = ctypes.c_ulong
_x11.XWhitePixel.argtypes = [ctypes.c_void_p, ctypes.c_int]


def text_bitmap(font, text):
    """`text` (characters below U+10000) drawn with the 16-bit font `font` as the X server
    draws it: its rows top to bottom, each an int whose bit x is set where pixel x is dark."""
    d = display()
    f = _x11.XLoadQueryFont(d, font.encode())
    if not f:
        raise RuntimeError("no font %s" % font)
    chars = (_Char2b * len(text))(*[_Char2b(ord(c) >> 8, ord(c) & 0xff) for c in text])
    width = _x11.XTextWidth16(f, chars, len(text))
    height = f.contents.ascent + f.contents.descent
    root = _x11.XDefaultRootWindow(d)
    pixmap = _x11.XCreatePixmap(d, root, width, height, _x11.XDefaultDepth(d, 0))
    gc = _x11.XCreateGC(d, pixmap, 0, None)
    black, white = _x11.XBlackPixel(d, 0), _x11.XWhitePixel(d, 0)
    _x11.XSetForeground(d, gc, white)
    _x11.XFillRectangle(d, pixmap, gc, 0, 0, width, height)
    _x11.XSetForeground(d, gc, black)
    _x11.XSetFont(d, gc, f.contents.fid)
    _x11.XDrawString16(d, pixmap, gc, 0, f.contents.ascent, chars, len(text))
    image = _x11.XGetImage(d, pixmap, 0, 0, width, height, 0xffffffff, 2)  # ZPixmap
    rows = [sum(1 << x for x in range(width) if _x11.XGetPixel(image, x, y) == black)
            for y in range(height)]
    _x11.XFreeGC(d, gc)
    _x11.XFreePixmap(d, pixmap)
    _x11.XFreeFont(d, f)
    return width, rows


def find_bitmap(png, geometry, bitmap):
    """Where the bitmap (text_bitmap's) is in the region "WxH+X+Y" of a screenshot, as dark
    on light or light on dark (selected), pixel for pixel: (x, y) in the region, or None."""
    pbm = run(["convert", png, "-crop", geometry, "+repage", "-colorspace", "gray",
               "-threshold", "50%", "pbm:-"], text=False, check=True).stdout
    m = re.match(rb"P4(?:\s|#[^\n]*\n)+(\d+)(?:\s|#[^\n]*\n)+(\d+)\s", pbm)
    w, h = int(m.group(1)), int(m.group(2))
    stride = (w + 7) // 8
    data = pbm[m.end():]
    rows = []
    for y in range(h):
        bits = "".join(format(b, "08b") for b in data[y * stride:(y + 1) * stride])[:w]
        rows.append(int(bits[::-1], 2))
    width, pattern = bitmap
    mask = (1 << width) - 1
    # The row of most dark pixels is compared first.
    k0 = max(range(len(pattern)), key=lambda k: bin(pattern[k]).count("1"))
    for y in range(h - len(pattern) + 1):
        for x in range(w - width + 1):
            first = (rows[y + k0] >> x) & mask
            if first != pattern[k0] and first != pattern[k0] ^ mask:
                continue
            flip = 0 if first == pattern[k0] else mask
            if all((rows[y + k] >> x) & mask == pattern[k] ^ flip for k in range(len(pattern))):
                return x, y
    return None
