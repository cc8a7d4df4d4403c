"""Prints, as JSON, the accessibility tree of the program whose process id is
the first argument (run by harness.a11y in its own process, so that each
reading sees the test's own accessibility bus).

Each node: {"role", "name", "text", "states", "box": [x, y, w, h], "children"}.
The web page's own tree is left out (its "document web" node has no
children here); the reading stops at 4000 nodes.
"""

import json
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

MAX_NODES = 4000
MAX_DEPTH = 60


def node(accessible, depth, budget):
    budget[0] -= 1
    role = accessible.get_role_name()
    item = {"role": role, "name": accessible.get_name() or "", "text": "", "states": [],
            "box": None, "children": []}
    interfaces = accessible.get_interfaces()
    if "Text" in interfaces:
        count = Atspi.Text.get_character_count(accessible)
        item["text"] = Atspi.Text.get_text(accessible, 0, min(count, 2000))
    states = accessible.get_state_set()
    item["states"] = [s.value_nick for s in states.get_states()]
    if "Component" in interfaces:
        box = Atspi.Component.get_extents(accessible, Atspi.CoordType.SCREEN)
        item["box"] = [box.x, box.y, box.width, box.height]
    if role == "document web" or depth >= MAX_DEPTH:
        return item
    for i in range(accessible.get_child_count()):
        if budget[0] <= 0:
            break
        # Widgets come and go while they are read: skip those gone.
        try:
            child = accessible.get_child_at_index(i)
            if child is not None:
                item["children"].append(node(child, depth + 1, budget))
        except GLib.Error:
            continue
    return item


def main():
    pid = int(sys.argv[1])
    desktop = Atspi.get_desktop(0)
    apps = []
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        try:
            if app is not None and app.get_process_id() == pid:
                apps.append(node(app, 0, [MAX_NODES]))
        except GLib.Error:
            continue
    json.dump(apps, sys.stdout)


if __name__ == "__main__":
    main()
