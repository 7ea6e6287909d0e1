"""A small window at the top left of the screen from which files can be dragged (text/uri-list).

Usage: /usr/bin/python3 drag_source.py PATH...   (the system interpreter, which has the GTK bindings)
"""

import sys

import gi

gi.require_version("Gdk", "3.0")
gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, Gio, Gtk  # noqa: E402

uris = [Gio.File.new_for_path(path).get_uri() for path in sys.argv[1:]]

window = Gtk.Window(title="drag-source")
window.set_role("drag-source")
window.set_keep_above(True)
window.set_default_size(160, 160)
window.move(0, 0)
box = Gtk.EventBox()
box.add(Gtk.Label(label="files"))
window.add(box)
box.drag_source_set(Gdk.ModifierType.BUTTON1_MASK, [], Gdk.DragAction.COPY)
box.drag_source_add_uri_targets()
box.connect("drag-data-get", lambda widget, context, selection, info, time: selection.set_uris(uris))
window.connect("destroy", Gtk.main_quit)
window.show_all()
Gtk.main()
