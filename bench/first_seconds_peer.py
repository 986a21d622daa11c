#!/usr/bin/python3
# The peer of the first-seconds benchmark (first_seconds.py): a minimal GTK window with one WebKitWebView showing
# one focused text area, as large as the workspace window. Its page has a blue frame round the text area, which
# the harness finds on screen.
import gi

gi.require_version("Gtk", "3.0")
gi.require_version("WebKit2", "4.1")
from gi.repository import Gtk, WebKit2  # noqa: E402

PAGE = """<!doctype html><html><body style="margin:0;background:#fff">
<textarea autofocus style="margin:80px;width:600px;height:60px;border:6px solid #1463ff"></textarea>
<script>document.querySelector("textarea").focus()</script></body></html>"""

window = Gtk.Window(title="Tavik peer")
window.set_default_size(1080, 760)
view = WebKit2.WebView()
view.load_html(PAGE, "about:blank")
window.add(view)
window.connect("destroy", Gtk.main_quit)
window.show_all()
Gtk.main()
