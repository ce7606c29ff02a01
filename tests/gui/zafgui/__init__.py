"""The kit of the window tests: the real zaf under the xharness session's Xvfb, against a private
INN instance, driven with keys and the pointer as a person would.

The list of a mode is read back as a person would copy it: a click on its first line and an
extending click (button 3) below its last visible line select the lines, and the text widget
puts the selection into cut buffer 0, which is read from the X server.  Buttons are found in the
window tree: the mode frame's button box holds one window per button, in the order of the
button table.

Its modules, each imported here so that `import zafgui` (or `from zafgui import ...`) has it all:
    x11      Xlib through ctypes, xdotool, wait_for and wait_idle
    procs    run, Child, xh (the session's commands), child processes and files
    pixels   reading screenshots: dark pixels, rows of text, text drawn with a font
    servers  Inn, HostileRelay, LoopbackServer, articles straight from a server
    window   the Zaf driver, WindowTest, the .newsrc helpers
    compose  the composition window (Composing)
"""

import os

# The programs of the session, from its environment.  They are read when used, from here, so
# that a benchmark run outside ctest can set them (zafgui.ZAF = ...) after the import.
XHARNESS = os.environ.get("XHARNESS", "")
INN_INSTANCE = os.environ.get("INN_INSTANCE", "")
ZAF = os.environ.get("ZAF", "")

from .procs import Child, child_pids, read_text, run, write_script, xh  # noqa: E402,F401
from .x11 import (_x11, atom, attributes, children, clear_cut_buffer, cut_buffer,  # noqa: E402,F401
                  display, keys_for, mapped_children, origin_in, primary_utf8, string_property,
                  wait_for, wait_idle, xdotool)
from .pixels import (dark_pixels, find_bitmap, line_pitch, row_profile,  # noqa: E402,F401
                     text_bands, text_bitmap)
from .servers import (HostileRelay, Inn, LoopbackServer, fetch_article,  # noqa: E402,F401
                      raw_articles)
from .window import (TOP_MARGIN, WindowTest, Zaf, newsrc_groups, ng_line,  # noqa: E402,F401
                     pointer_into)
from .compose import COMPOSE_RESOURCES, NEW_BUTTONS, Composing  # noqa: E402,F401
