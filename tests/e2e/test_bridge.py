"""The bridge script in the real window: window.open, a second run of the
script in one document, a frame from another site, and the loader page's
close button."""

import json
import re
import time
from pathlib import Path


from harness import ALTERNATE_HOST, OTHER_HOST, PRIMARY_HOST, LOOKALIKE_HOST, html, wait_for, x11
from harness.loader_page import wait_error_panel


SOURCE = Path(__file__).resolve().parents[2]
DENIED_FULLSCREEN = "Command alih_layar_penuh not allowed by ACL"


def bridge_text():
    """The bridge script as the program carries it: its source with the
    service hosts of the product filled in."""
    product = (SOURCE / "cmake" / "product.cmake").read_text()
    hosts = dict(re.findall(r'set\((VELTARO_(?:PRIMARY|ALTERNATE)_HOST) "([^"]+)"\)', product))
    text = (SOURCE / "shell" / "bridge.js").read_text()
    for name, host in hosts.items():
        text = text.replace(f"@{name}_RE@", host.replace(".", "\\."))
    assert "@" not in text, "bridge.js holds a placeholder this test does not know"
    return text


def long_link(size, path="/panjang"):
    head = f"https://{OTHER_HOST}{path}?isi="
    return head + "a" * (size - len(head))


def report_after(standin, app, name, after, timeout=20):
    """The first report `name` that arrived after monotonic time `after`."""
    def find():
        if not app.running():
            raise AssertionError(f"the program ended (code {app.returncode})")
        return next((r for r in standin.reports(name) if r.time >= after), None)

    return wait_for(find, timeout, f"report {name!r}").value


def click_at(app, point, button=1):
    """A real pointer click at a point of the page's viewport."""
    x, y = point
    app.click(round(x), round(y), button=button)


def settle():
    """Time for something that must not happen (a command, a navigation) to show."""
    time.sleep(1)


# -- window.open ------------------------------------------------------------

OPEN_JS = """
var hasil = {};
function coba(name, f) {
  try {
    var w = f();
    hasil[name] = w === null ? null : typeof w;
  } catch (e) {
    hasil[name] = 'throw ' + e.name;
  }
}
coba('tanpa_alamat', function () { return window.open(); });
coba('dalam', function () { return window.open('/dalam-baru', 'nama', 'width=300'); });
coba('dalam_cadangan', function () { return window.open('https://%(alt)s/dalam-baru'); });
coba('luar', function () { return window.open('https://%(other)s/luar?a=1', 'nama', 'noopener'); });
coba('luar_tanpa_skema', function () { return window.open('//%(other)s/skema'); });
coba('luar_self', function () { return window.open('https://%(lookalike)s/self', '_self'); });
coba('luar_4000', function () { return window.open(%(long4000)r); });
coba('luar_4001', function () { return window.open(%(long4001)r); });
coba('rusak', function () { return window.open('https://[/'); });
lapor('hasil', {
  hasil: hasil,
  milik_jembatan: String(window.open).indexOf('[native code]') < 0,
  parameter: window.open.length
}).then(function () {
  // Last: a window name reaches the web view's own window.open only when the
  // previous function gets every argument; "_self" then opens it in place.
  window.open('/dalam-self?x=1', '_self');
});
""" % {"alt": ALTERNATE_HOST, "other": OTHER_HOST, "lookalike": LOOKALIKE_HOST,
       "long4000": long_link(4000), "long4001": long_link(4001)}


def test_window_open(standin, env, launch):
    standin.script_page(PRIMARY_HOST, "/", OPEN_JS)
    standin.script_page(PRIMARY_HOST, "/dalam-self", "lapor('tiba', location.href);")
    app = launch()
    app.wait_window()
    report = standin.wait_report("hasil", program=app)
    assert report == {
        "hasil": {
            "tanpa_alamat": None,      # the web view refuses new windows
            "dalam": None,
            "dalam_cadangan": None,
            "luar": None,              # to the browser; name and features ignored
            "luar_tanpa_skema": None,
            "luar_self": None,
            "luar_4000": None,
            "luar_4001": None,         # refused by the shell: nothing opens
            "rusak": None,             # not parsed: left to the web view, which opens nothing
        },
        "milik_jembatan": True,
        "parameter": 1,
    }
    assert standin.wait_report("tiba", program=app) == f"https://{PRIMARY_HOST}/dalam-self?x=1"
    expected = sorted([
        [f"https://{OTHER_HOST}/luar?a=1"],
        [f"https://{OTHER_HOST}/skema"],
        [f"https://{LOOKALIKE_HOST}/self"],
        [long_link(4000)],
    ])
    env.wait_xdg_open(len(expected))
    settle()
    assert sorted(env.xdg_open_calls()) == expected
    assert not standin.requests(path="/dalam-baru")
    assert not standin.requests(path="/self")
    assert not standin.requests(path="/luar")
    assert not standin.requests(path="/panjang")


# -- a second run of the script in one document -----------------------------

GUARD_JS = """
var sebelum = {open: window.open, layar: window.__KX_LAYAR_PENUH, tutup: window.__KX_TUTUP};
var kali = 0;
document.addEventListener('keydown', function (e) { if (e.key === 'F11') kali += 1; });
// The bridge text once more, as a page script of this document. (Once: an
// even number of F11 listeners would toggle full screen back.)
var s = document.createElement('script');
s.textContent = %(bridge)s;
document.head.appendChild(s);
var a = document.getElementById('luar');
var r = a.getBoundingClientRect();
lapor('ulang', {
  open_sama: window.open === sebelum.open,
  layar_sama: window.__KX_LAYAR_PENUH === sebelum.layar,
  tutup_sama: window.__KX_TUTUP === sebelum.tutup,
  desktop: window.__KX_DESKTOP === true,
  layar: typeof window.__KX_LAYAR_PENUH,
  tutup: typeof window.__KX_TUTUP,
  buka: window.open('https://%(other)s/sekali-buka'),
  tautan: [r.left + r.width / 2, r.top + r.height / 2]
});
"""

GUARD_BODY = (f"<a id='luar' href='https://{OTHER_HOST}/sekali-klik' "
              "style='position:fixed;left:100px;top:100px;width:300px;height:40px;"
              "display:block;background:#dde'>luar</a>")


def test_second_run_changes_nothing(standin, env, launch):
    text = bridge_text()
    standin.script_page(PRIMARY_HOST, "/", GUARD_JS % {"bridge": json.dumps(text),
                                                       "other": OTHER_HOST}, body=GUARD_BODY)
    app = launch()
    app.wait_window()
    app.wait_fullscreen()
    report = standin.wait_report("ulang", program=app)
    link = report.pop("tautan")
    assert report == {"open_sama": True, "layar_sama": True, "tutup_sama": True,
                      "desktop": True, "layar": "function", "tutup": "function", "buka": None}
    # One window.open: one call.
    assert env.wait_xdg_open(1) == [[f"https://{OTHER_HOST}/sekali-buka"]]

    # One F11 press: full screen toggles once (twice would end where it began).
    app.key("F11")
    app.wait_state(present={"MAXIMIZED_VERT", "MAXIMIZED_HORZ"}, absent={"FULLSCREEN"})
    settle()
    assert "FULLSCREEN" not in app.state()

    # One click: one call.
    click_at(app, link)
    env.wait_xdg_open(2)
    settle()
    assert env.xdg_open_calls() == [[f"https://{OTHER_HOST}/sekali-buka"],
                                    [f"https://{OTHER_HOST}/sekali-klik"]]
    assert not standin.requests(path="/sekali-klik")


# -- a frame from another site ----------------------------------------------

# Both pages report the positions of what the test clicks, in their own
# viewport; the frame sits at a fixed place in the parent.
FRAME_PARENT_JS = """
function letak(id) {
  var r = document.getElementById(id).getBoundingClientRect();
  return [r.left + r.width / 2, r.top + r.height / 2];
}
document.addEventListener('keydown', function (e) {
  lapor('tombol_induk', {key: e.key, prevented: e.defaultPrevented});
});
document.addEventListener('click', function (e) {
  lapor('klik_induk', {id: e.target.id, prevented: e.defaultPrevented});
});
var b = document.getElementById('bingkai').getBoundingClientRect();
lapor('induk', {tautan: letak('luar'), kosong: letak('kosong'), bingkai: [b.left, b.top]});
"""

FRAME_PARENT_BODY = f"""
<a id="luar" href="https://{LOOKALIKE_HOST}/dari-induk"
   style="position:fixed;left:40px;top:40px;width:300px;height:40px;display:block;background:#dde">luar</a>
<div id="kosong" style="position:fixed;left:40px;top:200px;width:300px;height:200px;background:#eee"></div>
<iframe id="bingkai" src="https://{OTHER_HOST}/bingkai"
   style="position:fixed;left:600px;top:100px;width:600px;height:400px;border:0"></iframe>
"""

FRAME_JS = """
var r = document.getElementById('luar').getBoundingClientRect();
document.addEventListener('keydown', function (e) {
  lapor('tombol_bingkai', {key: e.key, prevented: e.defaultPrevented});
});
document.addEventListener('click', function (e) {
  lapor('klik_bingkai', {id: e.target.id, prevented: e.defaultPrevented});
});
var tolak = typeof window.__KX_LAYAR_PENUH === 'function'
  ? window.__KX_LAYAR_PENUH().then(function (v) { return 'diterima: ' + v; },
                                   function (e) { return e; })
  : Promise.resolve('tidak ada');
tolak.then(function (t) {
  lapor('bingkai', {desktop: window.__KX_DESKTOP === true, tolak: t,
                    tautan: [r.left + r.width / 2, r.top + r.height / 2]});
});
"""

FRAME_BODY = f"""
<a id="luar" href="https://{LOOKALIKE_HOST}/dari-bingkai"
   style="position:fixed;left:50px;top:50px;width:300px;height:40px;display:block;background:#ded">luar</a>
"""


def test_frame_from_another_site(standin, env, launch):
    standin.script_page(PRIMARY_HOST, "/", FRAME_PARENT_JS, body=FRAME_PARENT_BODY)
    standin.script_page(OTHER_HOST, "/bingkai", FRAME_JS, body=FRAME_BODY)
    app = launch()
    app.wait_window()
    app.wait_fullscreen()
    parent = standin.wait_report("induk", program=app)
    frame = standin.wait_report("bingkai", program=app, full=True)
    assert frame.host == OTHER_HOST
    assert frame.value["desktop"] is True       # the script runs in the frame
    assert frame.value["tolak"] == DENIED_FULLSCREEN
    frame_x, frame_y = parent["bingkai"]
    inner_x, inner_y = frame.value["tautan"]
    frame_link = (frame_x + inner_x, frame_y + inner_y)

    # An outside link in the frame: cancelled, refused, nothing opens.
    t = time.monotonic()
    click_at(app, frame_link)
    assert report_after(standin, app, "klik_bingkai", t) == {"id": "luar", "prevented": True}
    # F11 with the frame focused: cancelled, refused, the window stays.
    app.key("F11")
    assert report_after(standin, app, "tombol_bingkai", t) == {"key": "F11", "prevented": True}
    settle()
    assert app.is_fullscreen()
    assert env.xdg_open_calls() == []
    assert not standin.requests(path="/dari-bingkai")
    assert not standin.reports("tombol_induk")

    # The same from the service page around it works.
    t = time.monotonic()
    click_at(app, parent["tautan"])
    assert report_after(standin, app, "klik_induk", t) == {"id": "luar", "prevented": True}
    assert env.wait_xdg_open(1) == [[f"https://{LOOKALIKE_HOST}/dari-induk"]]
    t = time.monotonic()
    click_at(app, parent["kosong"])
    assert report_after(standin, app, "klik_induk", t) == {"id": "kosong", "prevented": False}
    app.key("F11")
    assert report_after(standin, app, "tombol_induk", t) == {"key": "F11", "prevented": True}
    app.wait_state(present={"MAXIMIZED_VERT", "MAXIMIZED_HORZ"}, absent={"FULLSCREEN"})
    assert not standin.requests(path="/dari-induk")


# -- the loader page's close button -----------------------------------------

def test_loader_close_button_ends_the_program(standin, env, launch):
    standin.down()
    app = launch()
    app.wait_window()
    app.wait_fullscreen()
    left, top, right, bottom = wait_error_panel(env)
    # "Tutup Aplikasi" stands right of "Coba Lagi", a little gap between them.
    x = right + 14 + 40
    y = (top + bottom) // 2
    x11.click(app.display, x, y)
    assert app.wait_exit(30) == 0
