"""The test run's environment (set up by run-e2e) and one test's private user."""

import json
import os
import re
import shutil
import subprocess
from pathlib import Path

from .a11y import AccessibilityBus
from .program import Program
from .wait import wait_for

IDENTIFIER = "id.corvenabelvanis.veltaro.online"
_UBSAN_SUPPRESSIONS = Path(__file__).with_name("ubsan.supp")

_XDG_OPEN_STANDIN = """#!/usr/bin/python3
# Records how it was called, one JSON line per call, and opens nothing.
import json, os, sys, time
line = json.dumps({{"argv": sys.argv[1:], "via": sys.argv[0], "pid": os.getpid(),
                   "ppid": os.getppid(), "time": time.monotonic()}}) + "\\n"
fd = os.open({log!r}, os.O_WRONLY | os.O_APPEND | os.O_CREAT, 0o600)
os.write(fd, line.encode())
os.close(fd)
"""


_SESSION_BUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path={socket}</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""


class SessionBus:
    """A private D-Bus session bus without service activation, as a desktop has one."""

    def __init__(self, folder):
        self.socket = Path(folder) / "session-bus"
        config = Path(folder) / "session-bus.conf"
        config.write_text(_SESSION_BUS_CONFIG.format(socket=self.socket))
        self.address = f"unix:path={self.socket}"
        self._proc = subprocess.Popen(
            ["dbus-daemon", "--nofork", "--nopidfile", f"--config-file={config}",
             "--print-address=1"],
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
            env={"PATH": "/usr/bin:/bin"})
        # It prints its address once it listens.
        line = self._proc.stdout.readline()
        if not line:
            raise RuntimeError("the session bus did not start")

    def stop(self):
        if self._proc.poll() is None:
            self._proc.kill()
        self._proc.wait()
        self._proc.stdout.close()


class Session:
    """What run-e2e prepared inside the namespaces (read from its variables)."""

    def __init__(self, environ=os.environ):
        try:
            self.work = Path(environ["VELTARO_E2E_WORK"])
        except KeyError:
            raise RuntimeError("the real-window tests run only through tests/e2e/run-e2e") from None
        self.exe = Path(environ["VELTARO_E2E_EXE"])
        self.hosts = environ["VELTARO_E2E_HOSTS"].split()
        tls = Path(environ["VELTARO_E2E_TLS"])
        self.ca_cert = tls / "ca.crt"
        self.server_cert = tls / "server.crt"
        self.server_key = tls / "server.key"
        self.ca_bundle = tls / "ca-bundle.crt"
        self.system_xdg_open_log = self.work / "xdg-open-system.log"
        self.keep = environ.get("VELTARO_E2E_KEEP")
        self._counter = 0

    def folder(self, name):
        """A new, empty folder inside the private work folder."""
        self._counter += 1
        safe = re.sub(r"[^A-Za-z0-9_.-]+", "_", name)[:60]
        path = self.work / "runs" / f"{self._counter:03d}-{safe}"
        path.mkdir(parents=True)
        return path

    def socket_folder(self):
        """A new folder with a short path, for Unix sockets (108-byte limit)."""
        self._counter += 1
        path = self.work / "s" / str(self._counter)
        path.mkdir(parents=True)
        return path

    def system_xdg_open_calls(self):
        return _read_json_lines(self.system_xdg_open_log)

    def set_online(self, online):
        """Adds or removes the default route: with none, GLib (and navigator.onLine) see no network."""
        present = "default" in subprocess.run(["ip", "route", "show"], capture_output=True,
                                              text=True, check=True).stdout
        if online and not present:
            subprocess.run(["ip", "route", "add", "default", "dev", "lo"], check=True)
        elif not online and present:
            subprocess.run(["ip", "route", "del", "default"], check=True)


class Profile:
    """A private user: home, XDG folders and the download folder."""

    def __init__(self, folder, runtime_dir=None):
        self.folder = Path(folder)
        self.home = self.folder / "home"
        # Sockets live here: keep its path short (see Session.socket_folder).
        self.runtime_dir = Path(runtime_dir) if runtime_dir else self.folder / "run"
        self.data_home = self.home / ".local" / "share"
        self.cache_home = self.home / ".cache"
        self.config_home = self.home / ".config"
        self.state_home = self.home / ".local" / "state"
        self.downloads = self.home / "Unduhan"
        for path in (self.home, self.data_home, self.cache_home, self.config_home,
                     self.state_home, self.downloads):
            path.mkdir(parents=True, exist_ok=True)
        self.runtime_dir.mkdir(mode=0o700, parents=True, exist_ok=True)
        os.chmod(self.runtime_dir, 0o700)
        (self.config_home / "user-dirs.dirs").write_text(
            f'XDG_DOWNLOAD_DIR="{self.downloads}"\n')

    @property
    def data_dir(self):
        """Where the web view keeps the program's cookies and storage."""
        return self.data_home / IDENTIFIER

    @property
    def cache_dir(self):
        return self.cache_home / IDENTIFIER

    def env(self):
        return {
            "HOME": str(self.home),
            "XDG_RUNTIME_DIR": str(self.runtime_dir),
            "XDG_DATA_HOME": str(self.data_home),
            "XDG_CACHE_HOME": str(self.cache_home),
            "XDG_CONFIG_HOME": str(self.config_home),
            "XDG_STATE_HOME": str(self.state_home),
        }

    def downloaded_files(self):
        return sorted(p.name for p in self.downloads.iterdir())


class TestEnv:
    """One test's world: a private user, the xdg-open stand-in, and the programs it starts."""

    def __init__(self, session, display, folder):
        self.session = session
        self.display = display
        self.folder = Path(folder)
        self.profile = self.new_profile("user")
        self.xdg_open_log = self.folder / "xdg-open.log"
        # PATH folder with the xdg-open stand-in, and one without any xdg-open.
        self.bin_dir = self.folder / "bin"
        self.bare_bin_dir = self.folder / "bin-bare"
        self.bin_dir.mkdir()
        self.bare_bin_dir.mkdir()
        standin = self.bin_dir / "xdg-open"
        standin.write_text(_XDG_OPEN_STANDIN.format(log=str(self.xdg_open_log)))
        standin.chmod(0o755)
        self.programs = []
        self._program_count = 0
        self._bus = None
        self._a11y = None

    def new_profile(self, name):
        """Another private user, for tests that need two."""
        return Profile(self.folder / name, runtime_dir=self.session.socket_folder())

    # -- xdg-open -----------------------------------------------------------

    def xdg_open_calls(self):
        """The argument lists xdg-open was given, in order (one list per call)."""
        return [entry["argv"] for entry in _read_json_lines(self.xdg_open_log)]

    def xdg_open_log_entries(self):
        return _read_json_lines(self.xdg_open_log)

    def wait_xdg_open(self, count=1, timeout=15):
        """Waits until xdg-open was called at least `count` times; returns the calls."""
        wait_for(lambda: len(self.xdg_open_calls()) >= count, timeout,
                 lambda: f"{count} xdg-open call(s); seen {self.xdg_open_calls()}")
        return self.xdg_open_calls()

    # -- programs -----------------------------------------------------------

    def path(self, xdg_open=True, tools=()):
        """The PATH for a started program.

        With xdg_open=False it is a single folder holding only links to
        `tools`, so that no xdg-open can be found by name.
        """
        if xdg_open:
            return f"{self.bin_dir}:/usr/local/bin:/usr/bin:/bin"
        for tool in tools:
            link = self.bare_bin_dir / tool
            if not link.exists():
                link.symlink_to(shutil.which(tool, path="/usr/local/bin:/usr/bin:/bin"))
        return str(self.bare_bin_dir)

    def session_bus(self):
        """The test's session bus, started on first use."""
        if self._bus is None:
            self._bus = SessionBus(self.session.socket_folder())
        return self._bus

    def accessibility_bus(self):
        """The accessibility bus on the test's session bus, started on first use."""
        if self._a11y is None:
            self._a11y = AccessibilityBus(self.session_bus().address, self.display.name)
        return self._a11y

    def program_env(self, profile=None, xdg_open=True, tools=(), extra=None,
                    session_bus=True, accessibility=False):
        """The environment a started program gets.

        With session_bus=False there is no session bus (its address names a
        socket nobody listens on). With accessibility=True the program's
        widgets can be read through the accessibility bus (harness.a11y).
        """
        profile = profile or self.profile
        bus = (self.session_bus().address if session_bus
               else f"unix:path={self.folder}/no-session-bus")
        env = {
            "PATH": self.path(xdg_open, tools),
            "LANG": "C.UTF-8",
            "TMPDIR": os.environ.get("TMPDIR", "/tmp"),
            "DISPLAY": self.display.name,
            "GDK_BACKEND": "x11",
            "XDG_SESSION_TYPE": "x11",
            # No accessibility bus and no settings daemon: the program must not
            # depend on them, and their absence keeps runs quiet.
            "NO_AT_BRIDGE": "1",
            "GSETTINGS_BACKEND": "memory",
            "DBUS_SESSION_BUS_ADDRESS": bus,
        }
        if accessibility:
            self.accessibility_bus()
            del env["NO_AT_BRIDGE"]
        env.update(profile.env())
        for name in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"):
            if name in os.environ:
                env[name] = os.environ[name]
        # GTK and its libraries keep allocations until exit by design.
        env.setdefault("ASAN_OPTIONS", "detect_leaks=0")
        # The web engine's libraries meet the sanitizer's type checks (see ubsan.supp).
        ubsan = [o for o in [env.get("UBSAN_OPTIONS", "")] if o]
        env["UBSAN_OPTIONS"] = ":".join(ubsan + [f"suppressions={_UBSAN_SUPPRESSIONS}"])
        env.update(extra or {})
        return env

    def launch(self, *args, profile=None, xdg_open=True, tools=(), env=None, cwd=None,
               exe=None, session_bus=True, accessibility=False):
        """Starts the program (or `exe`) with this test's user; returns the Program.

        accessibility=True: the program's widgets can be read with
        `program.widgets()` (see harness.a11y).
        """
        self._program_count += 1
        exe = exe or self.session.exe
        program = Program(
            [exe, *args],
            self.program_env(profile, xdg_open, tools, env, session_bus, accessibility),
            self.display.name,
            self.folder,
            cwd=cwd or (profile or self.profile).home,
            name=f"{Path(exe).name}-{self._program_count}",
        )
        if accessibility:
            program.accessibility = self._a11y
        self.programs.append(program)
        return program.start()

    def stop_programs(self):
        """Kills every started program, then the session bus."""
        for program in self.programs:
            program.kill()
        if self._a11y is not None:
            self._a11y.stop()
            self._a11y = None
        if self._bus is not None:
            self._bus.stop()
            self._bus = None

    def describe(self):
        parts = [p.describe() for p in self.programs]
        parts.append(f"xdg-open calls: {self.xdg_open_calls()}")
        return "\n\n".join(parts)


def _read_json_lines(path):
    try:
        text = Path(path).read_text()
    except FileNotFoundError:
        return []
    return [json.loads(line) for line in text.splitlines() if line.strip()]

