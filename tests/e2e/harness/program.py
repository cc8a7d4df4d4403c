"""Starting the program and driving its window through the window manager."""

import os
import signal
import subprocess
import time
from pathlib import Path

from . import x11
from .wait import WaitTimeout, wait_for

WINDOW_TITLE = "Veltaro PRO Online"


class Program:
    """One started process of the program (or of any X client).

    Standard output and error go to files in `folder`; `stdout()` and
    `stderr()` read them. The window is found by the process id the client
    sets on it (_NET_WM_PID).
    """

    def __init__(self, argv, env, display, folder, cwd=None, name="program"):
        self.argv = [str(a) for a in argv]
        self.env = dict(env)
        self.display = display
        self.folder = Path(folder)
        self.cwd = cwd
        self.name = name
        self.window = None
        self.accessibility = None  # the AccessibilityBus, when started with accessibility
        self._proc = None
        self._out_path = self.folder / f"{name}.stdout"
        self._err_path = self.folder / f"{name}.stderr"
        self._files = []

    # -- process ------------------------------------------------------------

    def start(self):
        self.folder.mkdir(parents=True, exist_ok=True)
        out = open(self._out_path, "wb")
        err = open(self._err_path, "wb")
        self._files = [out, err]
        self.started_at = time.monotonic()
        self._proc = subprocess.Popen(self.argv, env=self.env, cwd=self.cwd,
                                      stdin=subprocess.DEVNULL, stdout=out, stderr=err,
                                      start_new_session=True)
        return self

    @property
    def pid(self):
        return self._proc.pid

    @property
    def returncode(self):
        """The exit code, -N for signal N, None while it runs."""
        return self._proc.poll()

    def running(self):
        return self._proc is not None and self._proc.poll() is None

    def wait_exit(self, timeout=30):
        """Waits for the process to end; returns its exit code (-N for signal N)."""
        try:
            return self._proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            raise WaitTimeout(f"{self.name} (pid {self.pid}) still runs after {timeout:g} s; "
                              f"stderr: {self.stderr()[-2000:]}") from None

    def signal(self, signum):
        if self.running():
            os.kill(self.pid, signum)

    def kill(self):
        """Ends the process and everything in its session at once."""
        if self._proc is None:
            return
        if self._proc.poll() is None:
            try:
                os.killpg(self._proc.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            self._proc.wait()
        for f in self._files:
            f.close()
        self._files = []

    def stdout(self):
        return self._read(self._out_path)

    def stderr(self):
        return self._read(self._err_path)

    @staticmethod
    def _read(path):
        try:
            return path.read_text(errors="replace")
        except FileNotFoundError:
            return ""

    def describe(self):
        state = "running" if self.running() else f"exit {self.returncode}"
        return (f"$ {' '.join(self.argv)}  [pid {self.pid}, {state}, window {self.window}]\n"
                f"--- stdout ---\n{self.stdout()[-4000:]}\n--- stderr ---\n{self.stderr()[-8000:]}")

    # -- window -------------------------------------------------------------

    def windows(self, only_visible=True):
        return x11.search_pid(self.display, self.pid, only_visible=only_visible)

    def wait_window(self, timeout=60, title=None):
        """Waits until the process shows a top-level window and returns its id.

        Of several, the one the window manager manages (it has WM_STATE) and,
        when given, whose title is `title`.
        """
        def found():
            if not self.running():
                raise AssertionError(
                    f"{self.name} ended (code {self.returncode}) before it showed a window:\n"
                    f"{self.stderr()[-4000:]}")
            ids = [w for w in self.windows() if x11.wm_state(self.display, w) is not None]
            if title is not None:
                ids = [w for w in ids if x11.text_property(self.display, w, "_NET_WM_NAME")
                       == title or x11.text_property(self.display, w, "WM_NAME") == title]
            return ids[0] if ids else None

        self.window = wait_for(found, timeout, f"a window of {self.name} (pid {self.pid})")
        return self.window

    def _win(self):
        if self.window is None:
            raise AssertionError("no window yet: call wait_window() first")
        return self.window

    def state(self):
        """_NET_WM_STATE as short names, e.g. {"FULLSCREEN", "FOCUSED"}."""
        return x11.net_wm_state(self.display, self._win())

    def is_fullscreen(self):
        return "FULLSCREEN" in self.state()

    def is_maximized(self):
        state = self.state()
        return "MAXIMIZED_VERT" in state and "MAXIMIZED_HORZ" in state

    def is_hidden(self):
        """Minimized: the window manager marks it hidden and iconic."""
        return "HIDDEN" in self.state()

    def is_mapped(self):
        return x11.map_state(self.display, self._win()) == "IsViewable"

    def wm_state(self):
        return x11.wm_state(self.display, self._win())

    def title(self):
        return (x11.text_property(self.display, self._win(), "_NET_WM_NAME")
                or x11.text_property(self.display, self._win(), "WM_NAME"))

    def geometry(self):
        """(x, y, width, height) of the window's client area on the screen."""
        return x11.geometry(self.display, self._win())

    def size_hints(self):
        """WM_NORMAL_HINTS as xprop prints it (minimum size and the like)."""
        return x11.run(self.display, "xprop", "-id", str(self._win()), "WM_NORMAL_HINTS",
                       check=False)

    def wait_state(self, present=(), absent=(), timeout=15):
        """Waits until every name in `present` is in _NET_WM_STATE and none in `absent`."""
        present, absent = set(present), set(absent)
        last = {}

        def ok():
            last["state"] = self.state()
            return present <= last["state"] and not (absent & last["state"])

        wait_for(ok, timeout,
                 lambda: f"state with {sorted(present)} and without {sorted(absent)}; "
                         f"last seen {sorted(last.get('state', ()))}")
        return last["state"]

    def wait_fullscreen(self, on=True, timeout=15):
        if on:
            return self.wait_state(present={"FULLSCREEN"}, timeout=timeout)
        return self.wait_state(absent={"FULLSCREEN"}, timeout=timeout)

    def wait_geometry(self, predicate, timeout=15, what="a geometry"):
        last = {}

        def ok():
            last["g"] = self.geometry()
            return predicate(last["g"])

        wait_for(ok, timeout, lambda: f"{what}; last seen {last.get('g')}")
        return last["g"]

    def widgets(self):
        """The program's top-level widgets as the accessibility tree shows them
        (harness.a11y.Widget); needs launch(accessibility=True)."""
        if self.accessibility is None:
            raise AssertionError("started without accessibility: launch(accessibility=True)")
        return self.accessibility.windows(self.pid)

    def wait_widget(self, predicate, timeout=15, what="a widget"):
        """Waits until predicate(top-level widgets) gives a value, and returns it."""
        last = {}

        def found():
            last["w"] = self.widgets()
            return predicate(last["w"])

        def describe():
            names = [(w.role, w.name) for w in last.get("w", [])]
            return f"{what}; top-level widgets seen: {names}"

        return wait_for(found, timeout, describe, interval=0.2)

    # -- input and window-manager actions ----------------------------------

    def focus(self, timeout=10):
        """Activates the window through the window manager and waits until it is active."""
        win = self._win()

        def active():
            if x11.active_window(self.display) == win:
                return True
            x11.activate(self.display, win)
            return False

        wait_for(active, timeout, f"window {win:#x} to become active", interval=0.1)

    def key(self, *keys, focus=True):
        """Presses keys ("F11", "shift+F11", "ctrl+r") in the focused window."""
        if focus:
            self.focus()
        x11.key(self.display, *keys)

    def type_text(self, text, focus=True):
        if focus:
            self.focus()
        x11.type_text(self.display, text)

    def click(self, x, y, button=1, focus=False):
        """Clicks at (x, y) relative to the window's client area."""
        if focus:
            self.focus()
        wx, wy, _, _ = self.geometry()
        x11.click(self.display, wx + x, wy + y, button=button)

    def click_screen(self, x, y, button=1, modifiers=None):
        """Clicks at (x, y) of the screen, holding `modifiers` ("ctrl") if given."""
        x11.click(self.display, x, y, button=button, modifiers=modifiers)

    def minimize(self):
        x11.minimize(self.display, self._win())

    def restore(self):
        x11.activate(self.display, self._win())

    def close_via_wm(self):
        """Asks the window manager to close the window (as its close button does)."""
        x11.close(self.display, self._win())

    def alt_f4(self):
        """Presses Alt+F4, which the window manager turns into a close request."""
        self.key("alt+F4")

    def set_state(self, action, *states):
        x11.set_state(self.display, self._win(), action, *states)
