"""F11 through real key presses, with and without modifiers and inside text
fields: each press toggles full screen once. One program serves the table;
each case starts from the state the one before left."""

import time
from dataclasses import dataclass

import pytest

from harness import PRIMARY_HOST, html, wait_for
from harness import env as harness_env
from harness.plugin import _add_diagnostic
from harness.standin import Standin

# Fixed places in the viewport, so that they stay put when the window
# changes size between full screen and maximized.
BODY = """
<input id="isian" style="position:fixed;left:100px;top:100px;width:300px;height:30px">
<textarea id="catatan" style="position:fixed;left:100px;top:200px;width:300px;height:80px"></textarea>
"""

# Reports every F11 key-down as the page sees it after the bridge (bubble
# phase), and where the focus moved.
PAGE_JS = """
function letak(id) {
  var r = document.getElementById(id).getBoundingClientRect();
  return [r.left + r.width / 2, r.top + r.height / 2];
}
document.addEventListener('keydown', function (e) {
  if (e.key !== 'F11') return;
  lapor('f11', {shift: e.shiftKey, ctrl: e.ctrlKey, alt: e.altKey, prevented: e.defaultPrevented,
                fokus: document.activeElement ? document.activeElement.id || document.activeElement.tagName : null});
});
document.addEventListener('focusin', function (e) { lapor('fokus', e.target.id); });
lapor('siap', {isian: letak('isian'), catatan: letak('catatan')});
"""


@dataclass(frozen=True)
class Key:
    name: str
    keys: str
    field: str = None   # the text field clicked first
    shift: bool = False
    ctrl: bool = False
    alt: bool = False


KEYS = [
    Key("f11", "F11"),
    Key("shift_f11", "shift+F11", shift=True),
    Key("ctrl_f11", "ctrl+F11", ctrl=True),
    Key("alt_f11", "alt+F11", alt=True),
    Key("f11_di_isian", "F11", field="isian"),
    Key("f11_di_catatan", "F11", field="catatan"),
]


class KeyWindow:
    def __init__(self, session, display, folder):
        self.standin = Standin(session.server_cert, session.server_key).start()
        self.standin.page(PRIMARY_HOST, "/", html(body=BODY, script=PAGE_JS))
        self.env = harness_env.TestEnv(session, display, folder)
        self.app = None
        self.ready = None
        self.dirty = True

    def close(self):
        self.env.stop_programs()
        self.standin.stop()

    def report(self, name, after, timeout=15):
        def find():
            if not self.app.running():
                raise AssertionError(f"the program ended (code {self.app.returncode})")
            return next((r for r in self.standin.reports(name) if r.time >= after), None)

        return wait_for(find, timeout, f"report {name!r} after {after:.3f}").value

    def started(self):
        """The program, started afresh when a case before left it in doubt."""
        if self.dirty or self.app is None or not self.app.running():
            if self.app is not None:
                self.app.kill()
            t = time.monotonic()
            self.app = self.env.launch()
            self.app.wait_window()
            self.app.wait_fullscreen()
            self.ready = self.report("siap", t, timeout=40)
            self.dirty = False
        return self.app


@pytest.fixture(scope="module")
def window(session, display):
    if not display.healthy():
        display.start_window_manager()
    before = len(session.system_xdg_open_calls())
    shared = KeyWindow(session, display, session.folder("bridge-keys"))
    try:
        yield shared
    finally:
        shared.close()
    assert session.system_xdg_open_calls()[before:] == []


@pytest.fixture
def keys(window, request):
    _add_diagnostic(request, "stand-in service log", window.standin.describe)
    _add_diagnostic(request, "programs", window.env.describe)
    _add_diagnostic(request, "window manager log",
                    lambda: window.env.display.log_text("openbox.log"))
    status = {"done": False}
    yield window, status
    window.dirty = not status["done"]


@pytest.mark.parametrize("key", KEYS, ids=[k.name for k in KEYS])
def test_f11_toggles_full_screen_once(keys, key):
    window, status = keys
    app = window.started()
    was_fullscreen = app.is_fullscreen()
    t = time.monotonic()
    if key.field:
        x, y = window.ready[key.field]
        app.click(round(x), round(y))
        assert window.report("fokus", t) == key.field
    app.key(key.keys)
    assert window.report("f11", t) == {"shift": key.shift, "ctrl": key.ctrl, "alt": key.alt,
                                       "prevented": True, "fokus": key.field or "BODY"}
    if was_fullscreen:
        # Leaving full screen leaves the window maximized.
        app.wait_state(present={"MAXIMIZED_VERT", "MAXIMIZED_HORZ"}, absent={"FULLSCREEN"})
    else:
        app.wait_fullscreen(True)
    time.sleep(1)  # a second toggle must not follow
    assert app.is_fullscreen() is not was_fullscreen
    assert len([r for r in window.standin.reports("f11") if r.time >= t]) == 1
    status["done"] = True
