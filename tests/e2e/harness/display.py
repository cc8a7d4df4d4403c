"""A virtual X display (Xvfb) with a real window manager (openbox)."""

import os
import select
import subprocess
import time
from pathlib import Path

from . import x11
from .wait import wait_for

SCREEN = (1920, 1080)

# A small, fixed openbox set-up: one desktop, new windows take the focus, and
# Alt+F4 closes the active window as on the user's desktop.
_OPENBOX_RC = """<?xml version="1.0" encoding="UTF-8"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <resistance><strength>0</strength><screen_edge_strength>0</screen_edge_strength></resistance>
  <focus>
    <focusNew>yes</focusNew>
    <followMouse>no</followMouse>
    <focusLast>yes</focusLast>
  </focus>
  <placement><policy>Smart</policy><center>yes</center><monitor>Primary</monitor></placement>
  <theme><name>Clearlooks</name><titleLayout>NLIMC</titleLayout></theme>
  <desktops><number>1</number><firstdesk>1</firstdesk></desktops>
  <margins><top>0</top><bottom>0</bottom><left>0</left><right>0</right></margins>
  <keyboard>
    <keybind key="A-F4"><action name="Close"/></keybind>
  </keyboard>
  <mouse><dragThreshold>8</dragThreshold><doubleClickTime>200</doubleClickTime></mouse>
  <menu><file>menu.xml</file></menu>
</openbox_config>
"""

_OPENBOX_MENU = """<?xml version="1.0" encoding="UTF-8"?>
<openbox_menu xmlns="http://openbox.org/3.4/menu">
  <menu id="root-menu" label="Openbox"/>
</openbox_menu>
"""


class Display:
    """Xvfb on a free display number with openbox on it.

    Files (logs, the openbox configuration) go into `folder`.
    """

    def __init__(self, folder, size=SCREEN):
        self.folder = Path(folder)
        self.folder.mkdir(parents=True, exist_ok=True)
        self.size = size
        self.name = None
        self._xvfb = None
        self._openbox = None
        self._logs = []

    # -- life cycle ---------------------------------------------------------

    def start(self, timeout=30):
        try:
            self._start_xvfb(timeout)
            self.start_window_manager(timeout)
        except BaseException:
            self.stop()
            raise
        return self

    def _start_xvfb(self, timeout):
        read_fd, write_fd = os.pipe()
        log = open(self.folder / "xvfb.log", "wb")
        self._logs.append(log)
        width, height = self.size
        try:
            self._xvfb = subprocess.Popen(
                ["Xvfb", "-displayfd", str(write_fd), "-nolock", "-noreset",
                 "-nolisten", "tcp", "-screen", "0", f"{width}x{height}x24",
                 "+extension", "RANDR"],
                pass_fds=(write_fd,), stdin=subprocess.DEVNULL, stdout=log,
                stderr=subprocess.STDOUT, env=_base_env(),
            )
        finally:
            os.close(write_fd)
        try:
            number = b""
            deadline = time.monotonic() + timeout
            while not number.endswith(b"\n"):
                remaining = deadline - time.monotonic()
                ready, _, _ = select.select([read_fd], [], [], max(remaining, 0))
                if not ready:
                    raise RuntimeError(f"Xvfb gave no display number within {timeout} s")
                chunk = os.read(read_fd, 64)
                if not chunk:
                    raise RuntimeError(
                        f"Xvfb ended before it was ready: {self.log_text('xvfb.log')}")
                number += chunk
        finally:
            os.close(read_fd)
        self.name = ":" + number.decode().strip()

    def start_window_manager(self, timeout=30):
        """Starts openbox (again, if it has ended) and waits until it manages the screen."""
        if self._openbox is not None and self._openbox.poll() is None:
            return
        config = self.folder / "openbox"
        config.mkdir(exist_ok=True)
        (config / "rc.xml").write_text(_OPENBOX_RC)
        (config / "menu.xml").write_text(_OPENBOX_MENU)
        log = open(self.folder / "openbox.log", "ab")
        self._logs.append(log)
        env = _base_env()
        env.update(DISPLAY=self.name, HOME=str(self.folder), XDG_CONFIG_HOME=str(self.folder),
                   XDG_CACHE_HOME=str(self.folder / "cache"))
        self._openbox = subprocess.Popen(
            ["openbox", "--sm-disable", "--config-file", str(config / "rc.xml")],
            stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT, env=env,
            cwd=self.folder,
        )

        def up():
            if self._openbox.poll() is not None:
                raise RuntimeError(
                    f"openbox ended at start: {self.log_text('openbox.log')}")
            return x11.wm_running(self.name)

        wait_for(up, timeout, "openbox to manage the screen")

    def healthy(self):
        return (self._xvfb is not None and self._xvfb.poll() is None
                and self._openbox is not None and self._openbox.poll() is None)

    def stop(self):
        for proc in (self._openbox, self._xvfb):
            if proc is None or proc.poll() is not None:
                continue
            proc.terminate()
            try:
                proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()
        self._openbox = self._xvfb = None
        for log in self._logs:
            log.close()
        self._logs.clear()

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()

    # -- helpers ------------------------------------------------------------

    def log_text(self, name):
        try:
            return (self.folder / name).read_text(errors="replace")
        except FileNotFoundError:
            return ""

    def env(self):
        """Environment entries that point a client at this display."""
        return {"DISPLAY": self.name}

    def run(self, *argv, check=True):
        return x11.run(self.name, *argv, check=check)

    def active_window(self):
        return x11.active_window(self.name)

    def screen_size(self):
        return x11.screen_size(self.name)

    def screenshot(self, path):
        """Saves the whole screen as a PNG."""
        env = _base_env()
        env.update(DISPLAY=self.name, PYTHONPATH=str(Path(__file__).resolve().parent.parent),
                   GDK_BACKEND="x11", NO_AT_BRIDGE="1", PYTHONDONTWRITEBYTECODE="1")
        subprocess.run(["/usr/bin/python3", "-m", "harness.screenshot", str(path)], env=env,
                       check=True, timeout=30, capture_output=True)
        return Path(path)


def _base_env():
    return {"PATH": "/usr/bin:/bin", "LANG": "C.UTF-8",
            "TMPDIR": os.environ.get("TMPDIR", "/tmp")}
