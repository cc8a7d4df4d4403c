"""Reading a program's widgets through the accessibility tree (AT-SPI).

A program started with `env.launch(accessibility=True)` exposes its GTK
widgets on the test's accessibility bus; `widgets(app)` reads them, so a test
can see what a dialog or a bar shows and where its buttons are.
"""

import json
import os
import subprocess
import sys
from dataclasses import dataclass, field
from pathlib import Path

from .wait import wait_for

_DUMP = Path(__file__).with_name("a11y_dump.py")
BUS_LAUNCHER = "/usr/libexec/at-spi-bus-launcher"


@dataclass
class Widget:
    role: str
    name: str
    text: str
    states: list
    box: tuple
    children: list = field(default_factory=list)

    @staticmethod
    def from_json(item):
        return Widget(item["role"], item["name"], item["text"], item["states"],
                      tuple(item["box"]) if item["box"] else None,
                      [Widget.from_json(c) for c in item["children"]])

    def walk(self):
        yield self
        for child in self.children:
            yield from child.walk()

    def find_all(self, role=None, name=None, showing=False):
        return [w for w in self.walk()
                if (role is None or w.role == role) and (name is None or w.name == name)
                and (not showing or "showing" in w.states)]

    def find(self, role=None, name=None, showing=False):
        found = self.find_all(role, name, showing)
        return found[0] if found else None

    def centre(self):
        x, y, w, h = self.box
        return x + w // 2, y + h // 2


class AccessibilityBus:
    """The accessibility bus of a test's session bus (at-spi-bus-launcher)."""

    def __init__(self, session_bus_address, display_name):
        self.env = {"PATH": "/usr/bin:/bin", "DBUS_SESSION_BUS_ADDRESS": session_bus_address,
                    "DISPLAY": display_name, "GSETTINGS_BACKEND": "memory",
                    "HOME": os.environ.get("HOME", "/tmp")}
        self._proc = subprocess.Popen([BUS_LAUNCHER, "--launch-immediately", "--a11y=1"],
                                      env=self.env, stdin=subprocess.DEVNULL,
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                      start_new_session=True)
        wait_for(self._has_bus, 20, "the accessibility bus")

    def _has_bus(self):
        result = subprocess.run(
            ["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
             "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner", "string:org.a11y.Bus"],
            env=self.env, capture_output=True, text=True, timeout=10, check=False)
        return "boolean true" in result.stdout

    def stop(self):
        if self._proc.poll() is None:
            os.killpg(self._proc.pid, 9)
        self._proc.wait()

    def windows(self, pid, timeout=20):
        """The top-level widgets of process `pid` (its windows and dialogs)."""
        result = subprocess.run([sys.executable, str(_DUMP), str(pid)], env=self.env,
                                capture_output=True, text=True, timeout=timeout, check=False)
        if result.returncode != 0:
            raise AssertionError(f"reading the accessibility tree failed: {result.stderr[-2000:]}")
        apps = [Widget.from_json(a) for a in json.loads(result.stdout or "[]")]
        return [w for app in apps for w in app.children]
