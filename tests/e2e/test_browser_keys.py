"""The browser keys of the window, pressed for real: reload, reload past the
cache, back and forward (keys and mouse buttons), print. Each acts unless the
page prevented the key's default, and nothing but a real key acts."""

import time
from dataclasses import dataclass

import pytest

from harness import PRIMARY_HOST, html, wait_for, x11

# Every page counts its loads in sessionStorage and reports each showing
# (a load, or a return from the back-forward cache); `cegah` lists the keys
# ("ctrl+r", "alt+ArrowLeft", ...) whose keydown it prevents, "tombol" any
# mouse button's release.
PAGE_JS = """
var cegah = %(cegah)s;
var n = Number(sessionStorage.getItem('muat') || 0) + 1;
sessionStorage.setItem('muat', String(n));
window.addEventListener('pageshow', function (e) {
  lapor('tampil', {path: location.pathname, n: Number(sessionStorage.getItem('muat'))});
});
document.addEventListener('keydown', function (e) {
  var name = (e.ctrlKey ? 'ctrl+' : '') + (e.shiftKey && e.key.length > 1 ? 'shift+' : '') +
             (e.altKey ? 'alt+' : '') + e.key;
  if (cegah.indexOf(name) >= 0) e.preventDefault();
});
document.addEventListener('mouseup', function (e) {
  if (cegah.indexOf('tombol') >= 0) e.preventDefault();
});
if (%(palsu)s) {
  // A page acting on its own: made-up key events and a message in the
  // shell's name; none of it may reload or go back.
  window.addEventListener('load', function () {
    [['F5', false], ['r', true], ['ArrowLeft', false]].forEach(function (k) {
      document.body.dispatchEvent(new KeyboardEvent('keydown', {key: k[0], ctrlKey: k[1],
        altKey: k[0] === 'ArrowLeft', bubbles: true, cancelable: true}));
    });
    try {
      window.webkit.messageHandlers.kerangkaBrowserKeys.postMessage({input: 'ArrowLeft', prevented: false});
    } catch (e) {}
    lapor('palsu', true);
  });
}
"""

LINK = ('<a id="dua" href="/dua" style="position:fixed;left:100px;top:100px;width:300px;'
        'height:60px;display:block;font-size:40px">ke halaman dua</a>')
LINK_AT = (250, 130)
PAGE_AT = (960, 700)  # a plain spot of the page, for the mouse buttons


@dataclass(frozen=True)
class Case:
    name: str
    inputs: tuple           # key names for xdotool, or 8 / 9 for mouse buttons
    expect: str             # reload, reload_fresh, back_forward, stays, print
    cegah: tuple = ()
    on_second_page: bool = False
    then: str = "ctrl+r"    # for "stays": a key that does reload, pressed after
    palsu: bool = False


CASES = [
    Case("f5", ("F5",), "reload"),
    Case("ctrl_r", ("ctrl+r",), "reload"),
    Case("ctrl_f5", ("ctrl+F5",), "reload_fresh"),
    Case("ctrl_shift_r", ("ctrl+shift+r",), "reload_fresh"),
    Case("alt_left_right", ("alt+Left", "alt+Right"), "back_forward", on_second_page=True),
    Case("back_forward_keys", ("XF86Back", "XF86Forward"), "back_forward", on_second_page=True),
    Case("mouse_8_9", (8, 9), "back_forward", on_second_page=True),
    Case("ctrl_p", ("ctrl+p",), "print"),
    Case("f5_prevented", ("F5",), "stays", cegah=("F5",)),
    Case("ctrl_r_prevented", ("ctrl+r",), "stays", cegah=("ctrl+r",), then="F5"),
    Case("ctrl_shift_r_prevented", ("ctrl+shift+r",), "stays", cegah=("ctrl+R",)),
    Case("alt_left_prevented", ("alt+Left",), "stays", cegah=("alt+ArrowLeft",), on_second_page=True),
    Case("back_key_prevented", ("XF86Back",), "stays", cegah=("BrowserBack",), on_second_page=True),
    Case("mouse_8_prevented", (8,), "stays", cegah=("tombol",), on_second_page=True),
    Case("ctrl_p_prevented", ("ctrl+p",), "stays", cegah=("ctrl+p",)),
    Case("page_alone", (), "stays", on_second_page=True, palsu=True),
]


def press(app, what):
    if isinstance(what, int):
        app.click(*PAGE_AT, button=what, focus=True)
    else:
        app.key(what)


def document_request(standin, path, after):
    return standin.wait_request(host=PRIMARY_HOST, path=path, method="GET", after=after)


def other_windows(app):
    return [w for w in app.windows() if w != app.window]


@pytest.mark.parametrize("case", CASES, ids=[c.name for c in CASES])
def test_browser_key(standin, launch, case):
    js = PAGE_JS % {"cegah": repr(list(case.cegah)), "palsu": "true" if case.palsu else "false"}
    standin.page(PRIMARY_HOST, "/", html(body=LINK, script=js))
    standin.page(PRIMARY_HOST, "/dua", html(body="<p>halaman dua</p>", script=js))
    app = launch()
    app.wait_window()
    app.wait_fullscreen()
    assert standin.wait_report("tampil", program=app) == {"path": "/", "n": 1}
    path, n = "/", 1
    if case.on_second_page:
        app.click(*LINK_AT, focus=True)
        assert standin.wait_report("tampil", program=app) == {"path": "/dua", "n": 2}
        path, n = "/dua", 2
    if case.palsu:
        assert standin.wait_report("palsu", program=app) is True

    t = time.monotonic()
    if case.expect in ("reload", "reload_fresh"):
        press(app, case.inputs[0])
        assert standin.wait_report("tampil", program=app) == {"path": path, "n": n + 1}
        cache = document_request(standin, path, t).headers.get("cache-control", "")
        assert ("no-cache" in cache) == (case.expect == "reload_fresh"), cache
    elif case.expect == "back_forward":
        press(app, case.inputs[0])
        assert standin.wait_report("tampil", program=app)["path"] == "/"
        press(app, case.inputs[1])
        assert standin.wait_report("tampil", program=app)["path"] == "/dua"
    elif case.expect == "print":
        press(app, case.inputs[0])
        dialog = wait_for(lambda: other_windows(app), 20, "the print dialog")[0]
        assert "Print" in (x11.text_property(app.display, dialog, "_NET_WM_NAME") or "")
        x11.key(app.display, "Escape")
        wait_for(lambda: not other_windows(app), 15, "the print dialog to close")
    elif case.expect == "stays":
        for what in case.inputs:
            press(app, what)
        # A key that does act comes after: the page's next showing is its
        # reload, so the keys before it did nothing.
        press(app, case.then)
        assert standin.wait_report("tampil", program=app) == {"path": path, "n": n + 1}
        assert not other_windows(app)
    else:
        raise AssertionError(case.expect)
