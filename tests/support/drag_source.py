#!/usr/bin/python3
# A drag source as file managers are: a GTK window whose whole area can be
# dragged, offering text/uri-list. What it offers is read from a file at the
# start of each drag (one path a line), so a test can change it between
# drags. Each drag's end is written to stdout: "end PATHS" once the drop is
# over, "failed RESULT" when the target refused it or there was none.
#   drag_source.py LIST_FILE [TITLE]
import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from gi.repository import GLib, Gdk, Gtk  # noqa: E402

list_file = sys.argv[1]
title = sys.argv[2] if len(sys.argv) > 2 else "drag source"


def offered():
    with open(list_file, encoding="utf-8") as f:
        return [line.rstrip("\n") for line in f if line.strip()]


def on_data_get(_widget, _context, selection, _info, _time):
    # GLib escapes what a URI must: spaces, '#', '%', and UTF-8 bytes.
    selection.set_uris([GLib.filename_to_uri(p, None) for p in offered()])


def on_end(_widget, _context):
    print("end", " ".join(offered()), flush=True)


def on_failed(_widget, _context, result):
    print("failed", result.value_nick, flush=True)
    return False


window = Gtk.Window(title=title)
window.set_default_size(200, 200)
window.connect("destroy", Gtk.main_quit)
box = Gtk.EventBox()
box.add(Gtk.Label(label="drag me"))
box.drag_source_set(Gdk.ModifierType.BUTTON1_MASK, [Gtk.TargetEntry.new("text/uri-list", 0, 0)], Gdk.DragAction.COPY)
box.connect("drag-data-get", on_data_get)
box.connect("drag-end", on_end)
box.connect("drag-failed", on_failed)
window.add(box)
window.show_all()
print("ready", flush=True)
Gtk.main()
