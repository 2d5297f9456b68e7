#!/usr/bin/python3
# A file manager's icon for the road: a GTK 3 window at the given place whose one big label
# can be dragged (XDND) and offers the given files as text/uri-list, as a file manager's
# selection does. Prints "ready" once the window is on the screen, then "dropped <action>"
# when a drag ends. Usage: xdnd_file_source.py X Y FILE...
import os
import sys

os.environ.setdefault("GDK_BACKEND", "x11")
os.environ.setdefault("NO_AT_BRIDGE", "1")

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk, GLib, Gtk  # noqa: E402

x, y = int(sys.argv[1]), int(sys.argv[2])
uris = [GLib.filename_to_uri(os.path.abspath(p), None) for p in sys.argv[3:]]

window = Gtk.Window(title="Road files")
window.set_decorated(False)
window.move(x, y)
window.set_default_size(160, 90)
box = Gtk.EventBox()
label = Gtk.Label(label="%d items" % len(uris))
box.add(label)
window.add(box)
box.drag_source_set(Gdk.ModifierType.BUTTON1_MASK, [Gtk.TargetEntry.new("text/uri-list", 0, 0)], Gdk.DragAction.COPY)


def on_get(widget, context, data, info, time):
    data.set_uris(uris)


def on_end(widget, context):
    print("dropped", flush=True)


box.connect("drag-data-get", on_get)
box.connect("drag-end", on_end)


def on_mapped(*_):
    GLib.timeout_add(200, lambda: print("ready", flush=True) and False)


window.connect("map-event", on_mapped)
window.connect("destroy", Gtk.main_quit)
window.show_all()
Gtk.main()
