"""A second start of the program while a copy runs: it hands its notice to the
running copy, which brings its main window forward, and ends with code 0
without ever mapping a window. Only one copy runs at a time, and a copy that
was killed leaves nothing that stops the next start."""

import socket
import struct
import subprocess
import threading
import time
from pathlib import Path

import harness
from harness import IDENTIFIER, wait_for
from harness import x11

E2E_DIR = Path(harness.__file__).resolve().parent.parent


class ClientListWatch:
    """Records every change of the window manager's list of managed windows
    (_NET_CLIENT_LIST) while it runs, so that a window mapped for only a
    moment is still seen."""

    _MARK = "_KERANGKA_UJI_TANDA"

    def __init__(self, display):
        self._display = display.name
        # xprop watches only atoms that exist when it starts.
        x11.run(self._display, "xprop", "-root", "-f", self._MARK, "32c", "-set", self._MARK, "0")
        self._proc = subprocess.Popen(
            ["xprop", "-root", "-spy", "_NET_CLIENT_LIST", self._MARK],
            env={"DISPLAY": self._display, "PATH": "/usr/bin:/bin"},
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self._lock = threading.Lock()
        self._lists = []
        self._marks = []
        self._handle(self._proc.stdout.readline())  # the list as it is now
        self.initial = set(self._lists[0]) if self._lists else set()
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()

    def _handle(self, line):
        with self._lock:
            if line.startswith("_NET_CLIENT_LIST"):
                self._lists.append({int(w, 16) for w in line.replace(",", " ").split()
                                    if w.startswith("0x")})
            elif line.startswith(self._MARK) and "=" in line:
                self._marks.append(line.partition("=")[2].strip())

    def _read(self):
        for line in self._proc.stdout:
            self._handle(line)

    def windows_ever_seen(self):
        with self._lock:
            return set().union(*self._lists)

    def stop(self):
        """Stops once every change made before this call has been read: a mark
        set on the root window now arrives after them."""
        token = str(time.monotonic_ns() & 0x7FFFFFFF)
        x11.run(self._display, "xprop", "-root", "-f", self._MARK, "32c", "-set", self._MARK, token)
        wait_for(lambda: token in self._marks, 10, "the mark on the root window")
        self._proc.terminate()
        self._proc.wait(timeout=10)
        self._reader.join(timeout=10)
        return self.windows_ever_seen()


def start_running_copy(launch):
    app = launch()
    app.wait_window()
    app.wait_fullscreen()
    return app


def second_start(env, launch, *args):
    """Starts the program again; returns (exit code, windows the window manager
    managed meanwhile that were not there before)."""
    watch = ClientListWatch(env.display)
    second = launch(*args)
    code = second.wait_exit(timeout=30)
    return code, watch.stop() - watch.initial, second


def launch_other_window(env):
    """A window of another program, to take the focus away."""
    other = env.launch("-m", "harness.sample_window", exe="/usr/bin/python3",
                       env={"PYTHONPATH": str(E2E_DIR), "PYTHONDONTWRITEBYTECODE": "1"})
    other.wait_window()
    other.focus()
    return other


def test_second_start_ends_with_zero_without_a_window(env, launch):
    first = start_running_copy(launch)
    code, new_windows, second = second_start(env, launch, "--apa", "dua kata")
    assert code == 0, second.stderr()
    assert new_windows == set()
    assert first.running()
    assert len(first.windows()) == 1


def test_minimized_window_is_restored_and_focused(env, launch):
    first = start_running_copy(launch)
    launch_other_window(env)
    first.minimize()
    first.wait_state(present={"HIDDEN"})
    assert x11.active_window(env.display.name) != first.window

    code, new_windows, _ = second_start(env, launch)
    assert code == 0
    assert new_windows == set()
    first.wait_state(absent={"HIDDEN"})
    wait_for(lambda: first.is_mapped(), 15, "the main window mapped again")
    wait_for(lambda: x11.active_window(env.display.name) == first.window, 15,
             "the main window to be the active one")
    assert first.is_fullscreen()


def test_full_screen_window_stays_full_screen_and_gets_the_focus(env, launch):
    first = start_running_copy(launch)
    other = launch_other_window(env)
    assert x11.active_window(env.display.name) == other.window

    code, _, _ = second_start(env, launch)
    assert code == 0
    wait_for(lambda: x11.active_window(env.display.name) == first.window, 15,
             "the main window to be the active one")
    state = first.state()
    assert "FULLSCREEN" in state and "HIDDEN" not in state
    assert first.wait_fullscreen()


def test_restored_window_out_of_full_screen_stays_so(env, launch):
    first = start_running_copy(launch)
    first.set_state("remove", "fullscreen")  # as the window manager's own action would
    first.wait_fullscreen(on=False)
    first.minimize()
    first.wait_state(present={"HIDDEN"})

    code, _, _ = second_start(env, launch)
    assert code == 0
    state = first.wait_state(absent={"HIDDEN"})
    assert "FULLSCREEN" not in state


def test_five_starts_at_once_leave_exactly_one_copy(env, launch):
    programs = [launch() for _ in range(5)]

    def settled():
        ended = [p for p in programs if not p.running()]
        return len(ended) == 4 and ended

    ended = wait_for(settled, 60, "four of five copies to end")
    assert [p.returncode for p in ended] == [0, 0, 0, 0], [p.stderr() for p in ended]
    (running,) = [p for p in programs if p.running()]
    running.wait_window()
    running.wait_fullscreen()
    assert [p for p in programs if p.running()] == [running]
    # A later start still finds it.
    code, new_windows, _ = second_start(env, launch)
    assert code == 0 and new_windows == set()
    assert running.running()


def test_after_kill_9_the_next_start_runs(env, launch):
    first = start_running_copy(launch)
    socket_path = Path(env.profile.runtime_dir) / f"{IDENTIFIER}-sic"
    assert socket_path.is_socket()
    assert (socket_path.stat().st_mode & 0o777) == 0o600
    first.kill()
    assert first.returncode == -9
    assert socket_path.exists()  # left behind by the killed copy

    second = start_running_copy(launch)
    assert second.running()
    # The new copy listens on the socket it bound anew: a third start reaches it.
    second.minimize()
    second.wait_state(present={"HIDDEN"})
    code, new_windows, _ = second_start(env, launch)
    assert code == 0 and new_windows == set()
    second.wait_state(absent={"HIDDEN"})


def test_after_an_orderly_end_the_next_start_runs(env, launch):
    first = start_running_copy(launch)
    first.close_via_wm()
    assert first.wait_exit(timeout=30) == 0
    socket_path = Path(env.profile.runtime_dir) / f"{IDENTIFIER}-sic"
    assert not socket_path.exists()
    watch = ClientListWatch(env.display)
    second = start_running_copy(launch)
    assert second.running()
    # The watch used for second starts does see a window that is mapped.
    wait_for(lambda: second.window in watch.windows_ever_seen(), 5,
             "the watch to report the new window")
    watch.stop()


def _notice(kind, payload):
    return struct.pack("<QI", kind, len(payload)) + payload


def test_running_copy_survives_bad_notices(env, launch):
    first = start_running_copy(launch)
    path = str(Path(env.profile.runtime_dir) / f"{IDENTIFIER}-sic")

    def connect():
        s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        s.settimeout(15)
        s.connect(path)
        return s

    silent = connect()                                   # says nothing
    huge = connect()
    huge.sendall(struct.pack("<QI", 1543, 0xFFFFFFFF))   # claims 4 GiB
    assert huge.recv(1) == b""                           # dropped at once
    unknown = connect()
    unknown.sendall(_notice(99, b"/tmp\0x"))             # answered, otherwise ignored
    assert unknown.recv(1) == b"\x01"
    truncated = connect()
    truncated.sendall(struct.pack("<QI", 1543, 100) + b"/tmp")
    truncated.close()

    # The loop is not blocked: a real second start is handled meanwhile.
    first.minimize()
    first.wait_state(present={"HIDDEN"})
    code, _, _ = second_start(env, launch)
    assert code == 0
    first.wait_state(absent={"HIDDEN"})
    assert first.running()
    for s in (silent, huge, unknown):
        s.close()
