"""A small GTK 3 window for checking the harness without the program.

    python3 -m harness.sample_window [--title T] [--web URL] [--fullscreen]

F11 toggles full screen, like the program. With --web the window shows a
WebKitGTK view of URL, which proves that the web engine reaches the stand-in
through the test hosts and trusts the test CA.
"""

import argparse

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk, Gtk  # noqa: E402


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--title", default="Jendela Contoh")
    parser.add_argument("--web")
    parser.add_argument("--fullscreen", action="store_true")
    args = parser.parse_args()

    window = Gtk.Window(title=args.title)
    window.set_default_size(640, 400)
    full = {"on": False}

    def on_state(_widget, event):
        full["on"] = bool(event.new_window_state & Gdk.WindowState.FULLSCREEN)
        return False

    def on_key(_widget, event):
        if event.keyval == Gdk.KEY_F11:
            if full["on"]:
                window.unfullscreen()
            else:
                window.fullscreen()
            return True
        return False

    window.connect("window-state-event", on_state)
    window.connect("key-press-event", on_key)
    window.connect("destroy", Gtk.main_quit)

    if args.web:
        gi.require_version("WebKit2", "4.1")
        from gi.repository import WebKit2

        view = WebKit2.WebView()
        window.add(view)
        view.load_uri(args.web)
    else:
        window.add(Gtk.Label(label=args.title))

    if args.fullscreen:
        window.fullscreen()
    window.show_all()
    Gtk.main()


if __name__ == "__main__":
    main()
