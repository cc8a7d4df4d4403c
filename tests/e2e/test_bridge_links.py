"""Links as the bridge script sorts them, clicked with the real pointer: which
go to the default browser (the xdg-open stand-in), which the window follows,
and which are left to the web view.

One program serves the whole table. Each case starts on a link page that
reports where its links are and a fresh token; after the click the test reads
what xdg-open received, whether the window went somewhere (the target page
reports its address and returns to the link page), and whether the link page
is still the same document (a key press makes it report its token).
"""

import html as html_text
import time
from dataclasses import dataclass
from urllib.parse import quote

import pytest

from harness import ALTERNATE_HOST, LOOKALIKE_HOST, OTHER_HOST, PRIMARY_HOST, html, wait_for, x11
from harness import env as harness_env
from harness.plugin import _add_diagnostic
from harness.standin import Standin

PAGE = f"https://{PRIMARY_HOST}/tautan"
# The same service host at another port: another host text for the bridge.
PAGE_8443 = f"https://{PRIMARY_HOST}:8443/tautan-8443"
TARGET = "/tiba"

# Opens the link page on every start, wherever the loader page lands.
START_JS = f"location.replace({PAGE!r});"

# Reports where the window arrived, then goes back to the link page it came
# from (named in the address) without leaving a history entry.
TARGET_JS = """
lapor('tiba', location.href).then(function () {
  var back = new URLSearchParams(location.search).get('kembali');
  if (back) location.replace(back);
});
"""

LINK_PAGE_JS = """
var token = Math.random().toString(36).slice(2);
function key(el) {
  var k = el && el.closest ? el.closest('[data-k]') : null;
  return k ? k.getAttribute('data-k') : null;
}
var blob = document.getElementById('blob-link');
if (blob) {
  var back = location.href.split('?')[0] + '?dari=blob';
  blob.href = URL.createObjectURL(new Blob(
    ['<script>location.replace(' + JSON.stringify(back) + ')</scr' + 'ipt>'], {type: 'text/html'}));
}
// Bubble phase, after the bridge's capture-phase listener: tells whether it
// cancelled the click.
document.addEventListener('click', function (e) {
  lapor('klik', {k: key(e.target), prevented: e.defaultPrevented, token: token});
});
document.addEventListener('auxclick', function (e) {
  lapor('auxklik', {k: key(e.target), button: e.button, token: token});
});
document.addEventListener('keydown', function (e) {
  if (e.key === 'q') lapor('masih', {token: token, href: location.href});
  if (e.key === '1') location.replace(%(page)r);
  if (e.key === '2') location.replace(%(page_8443)r);
});
var pos = {};
Array.prototype.forEach.call(document.querySelectorAll('[data-k]'), function (el) {
  var r = el.getBoundingClientRect();
  pos[el.getAttribute('data-k')] = [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];
});
lapor('siap', {token: token, href: location.href, pos: pos});
""" % {"page": PAGE, "page_8443": PAGE_8443}

STYLE = """<style>
body { margin: 0; padding: 8px; font: 14px sans-serif; columns: 2; }
a.kotak { display: block; height: 30px; line-height: 30px; margin: 4px 0; padding: 0 8px;
          background: #dde; overflow: hidden; white-space: nowrap; }
a.kotak img { width: 60px; height: 24px; vertical-align: middle; }
a.kotak span { background: #edd; padding: 0 20px; }
</style>"""


def back_to(page, host=PRIMARY_HOST, port=None):
    """The target address on `host` that returns to `page`."""
    origin = f"https://{host}" + (f":{port}" if port else "")
    return f"{origin}{TARGET}?kembali={quote(page, safe='')}"


def long_link(size):
    """An address to another site of exactly `size` bytes."""
    head = f"https://{OTHER_HOST}{TARGET}?isi="
    return head + "a" * (size - len(head))


# What the window does with a click.
BROWSER = "browser"    # cancelled; xdg-open gets exactly the address; the page stays
WINDOW = "window"      # the window goes to the address (the target page reports it)
NOTHING = "nothing"    # no browser, no navigation: the page stays as it was
# Another scheme, left to the web view: the page stays; at most the desktop's
# handler for that scheme gets exactly the address.
ELSEWHERE = "elsewhere"

@dataclass(frozen=True)
class Case:
    k: str
    href: str
    expect: str
    url: str = None          # the absolute address expected at xdg-open or in the window
    prevented: bool = None   # did the bridge cancel the click (None: no click event)
    inner: str = ""          # "img" or "span": the click lands on that element in the link
    target: str = None
    how: str = "click"       # "click", "ctrl" (Ctrl+click) or "middle"
    page: str = PAGE
    blob: bool = False

    def link_html(self):
        # The blob link gets its address from the page (the script sets it).
        href = "#" if self.blob else self.href
        attrs = f'id="{"blob-link" if self.blob else self.k}" class="kotak"'
        attrs += f' href="{html_text.escape(href, quote=True)}"'
        if self.target:
            attrs += f' target="{self.target}"'
        if self.inner == "img":
            return f'<a {attrs}><img data-k="{self.k}" src="/img/favicon.png" alt=""></a>'
        if self.inner == "span":
            return f'<a {attrs}>tautan <span data-k="{self.k}">{self.k}</span></a>'
        return f'<a {attrs} data-k="{self.k}">{self.k}</a>'


OTHER = f"https://{OTHER_HOST}{TARGET}"
LOOKALIKE = f"https://{LOOKALIKE_HOST}{TARGET}"
PORTED = f"https://{PRIMARY_HOST}:8443{TARGET}"
ALT_PORTED = f"https://{ALTERNATE_HOST}:8443{TARGET}"
JS_LINK = "javascript:void(lapor('skrip', location.href))"
DATA_LINK = f"data:text/html,<script>location.replace('{PAGE}?dari=data')</script>"

CASES = [
    # In the service: the window follows them.
    Case("relatif", f"tiba?kembali={quote(PAGE, safe='')}", WINDOW, url=back_to(PAGE),
         prevented=False),
    Case("host_sendiri_port_443", back_to(PAGE, port=443), WINDOW, url=back_to(PAGE),
         prevented=False),
    Case("cadangan", back_to(PAGE, ALTERNATE_HOST), WINDOW, url=back_to(PAGE, ALTERNATE_HOST),
         prevented=False),
    Case("sub_utama", back_to(PAGE, "sub." + PRIMARY_HOST), WINDOW,
         url=back_to(PAGE, "sub." + PRIMARY_HOST), prevented=False),
    Case("sub_cadangan", back_to(PAGE, "sub." + ALTERNATE_HOST), WINDOW,
         url=back_to(PAGE, "sub." + ALTERNATE_HOST), prevented=False),
    # Outside the service: the default browser gets exactly the address.
    Case("situs_lain", OTHER, BROWSER, url=OTHER, prevented=True),
    Case("situs_lain_http", f"http://{OTHER_HOST}{TARGET}?a=1#b", BROWSER,
         url=f"http://{OTHER_HOST}{TARGET}?a=1#b", prevented=True),
    Case("utama_port_8443", PORTED, BROWSER, url=PORTED, prevented=True),
    Case("cadangan_port_8443", ALT_PORTED, BROWSER, url=ALT_PORTED, prevented=True),
    Case("mirip_tanpa_titik", LOOKALIKE, BROWSER, url=LOOKALIKE, prevented=True),
    Case("gambar_di_tautan", OTHER + "?gambar", BROWSER, url=OTHER + "?gambar", prevented=True,
         inner="img"),
    Case("span_di_tautan", OTHER + "?span", BROWSER, url=OTHER + "?span", prevented=True,
         inner="span"),
    Case("blank_luar", OTHER + "?blank", BROWSER, url=OTHER + "?blank", prevented=True,
         target="_blank"),
    Case("ctrl_klik_luar", OTHER + "?ctrl", BROWSER, url=OTHER + "?ctrl", prevented=True,
         how="ctrl"),
    Case("panjang_4000", long_link(4000), BROWSER, url=long_link(4000), prevented=True),
    # Cancelled, but the shell refuses the address: the click does nothing.
    Case("panjang_4001", long_link(4001), NOTHING, prevented=True),
    # Left to the web view, which refuses new windows (target _blank, a middle
    # click, Ctrl+click), shows no mail, telephone or data address and runs a
    # script address in the page: the page stays.
    Case("blank_dalam", back_to(PAGE), NOTHING, prevented=False, target="_blank"),
    Case("klik_tengah_luar", OTHER + "?tengah", NOTHING, how="middle"),
    Case("klik_tengah_dalam", back_to(PAGE), NOTHING, how="middle"),
    Case("ctrl_klik_dalam", back_to(PAGE), NOTHING, prevented=False, how="ctrl"),
    Case("surel", "mailto:admin@veltaro.id", ELSEWHERE, prevented=False),
    Case("telepon", "tel:+62211234567", ELSEWHERE, prevented=False),
    Case("skrip", JS_LINK, NOTHING, prevented=False),
    Case("data", DATA_LINK, NOTHING, prevented=False),
    Case("blob", "", WINDOW, url=PAGE + "?dari=blob", prevented=False, blob=True),
    # Seen from the service at port 8443.
    Case("host_dan_port_sendiri", back_to(PAGE_8443, port=8443), WINDOW,
         url=back_to(PAGE_8443, port=8443), prevented=False, page=PAGE_8443),
    Case("utama_dari_port_lain", back_to(PAGE_8443), WINDOW, url=back_to(PAGE_8443),
         prevented=False, page=PAGE_8443),
    # From there the shell refuses buka_tautan: cancelled, and nothing opens.
    Case("luar_dari_port_lain", OTHER + "?dari8443", NOTHING, prevented=True, page=PAGE_8443),
]


def link_page(cases):
    body = STYLE + "\n".join(c.link_html() for c in cases)
    return html(body=body, script=LINK_PAGE_JS)


class LinkWindow:
    """The program on the link pages, shared by the table's cases.

    A case that fails leaves it `dirty`; the next case then starts the program
    afresh instead of building on an unknown state.
    """

    def __init__(self, session, display, folder):
        self.standin = Standin(session.server_cert, session.server_key).start()
        self.env = harness_env.TestEnv(session, display, folder)
        self.session = session
        self.app = None
        self.dirty = True
        self.standin.script_page(PRIMARY_HOST, "/", START_JS)
        self.standin.page(PRIMARY_HOST, "/tautan",
                          link_page([c for c in CASES if c.page == PAGE]))
        self.standin.page(PRIMARY_HOST, "/tautan-8443",
                          link_page([c for c in CASES if c.page == PAGE_8443]))
        self.standin.script_page("*", TARGET, TARGET_JS)

    def close(self):
        self.env.stop_programs()
        self.standin.stop()

    def describe(self):
        return self.env.describe() if self.app else ""

    # -- reports ------------------------------------------------------------

    def report(self, name, after, pred=lambda value: True, timeout=20):
        """The first report `name` that arrived after `after` and fits `pred`."""
        def find():
            if not self.app.running():
                raise AssertionError(f"the program ended (code {self.app.returncode})")
            return next((r for r in self.standin.reports(name)
                         if r.time >= after and pred(r.value)), None)

        return wait_for(find, timeout, lambda: f"report {name!r} after {after:.3f}")

    def latest_ready(self):
        ready = self.standin.reports("siap")
        return ready[-1].value if ready else None

    # -- the program --------------------------------------------------------

    def restart(self):
        if self.app is not None:
            self.app.kill()
        started = time.monotonic()
        self.app = self.env.launch()
        self.app.wait_window()
        self.app.wait_fullscreen()
        self.report("siap", started, lambda v: v["href"] == PAGE, timeout=40)
        self.dirty = False

    def on(self, page):
        """Makes sure the window shows the link page `page`; returns its report."""
        if self.dirty or self.app is None or not self.app.running():
            self.restart()
        ready = self.latest_ready()
        if ready["href"] != page:
            t = time.monotonic()
            self.app.key("1" if page == PAGE else "2")
            ready = self.report("siap", t, lambda v: v["href"] == page).value
        return ready

    def click(self, ready, case):
        x, y = ready["pos"][case.k]
        wx, wy, _, _ = self.app.geometry()
        display = self.app.display
        x11.move_mouse(display, wx + x, wy + y)
        if case.how == "ctrl":
            x11.run(display, "xdotool", "keydown", "ctrl", "click", "1", "keyup", "ctrl")
        elif case.how == "middle":
            x11.run(display, "xdotool", "click", "2")
        else:
            x11.run(display, "xdotool", "click", "1")

    def xdg_open_calls(self):
        return self.env.xdg_open_calls()

    def target_requests(self, after):
        return [f"{r.host}:{r.port}{r.target}" for r in self.standin.requests(path=TARGET)
                if r.time >= after]

    def still_there(self, ready):
        """The link page is the same document it was (a key press reports its token)."""
        t = time.monotonic()
        self.app.key("q")
        value = self.report("masih", t, timeout=5).value
        assert value == {"token": ready["token"], "href": ready["href"]}


@pytest.fixture(scope="module")
def links(session, display):
    if not display.healthy():
        display.start_window_manager()
    before = len(session.system_xdg_open_calls())
    window = LinkWindow(session, display, session.folder("bridge-links"))
    try:
        yield window
    finally:
        window.close()
    assert session.system_xdg_open_calls()[before:] == []


@pytest.fixture
def shared(links, request):
    """The shared window, marked dirty until the case finishes cleanly."""
    _add_diagnostic(request, "stand-in service log", links.standin.describe)
    _add_diagnostic(request, "programs", links.describe)
    _add_diagnostic(request, "screen at the failure", lambda: str(links.env.display.screenshot(
        links.env.folder / f"failure-{request.node.callspec.id}.png")))
    links_ok = {"done": False}
    yield links, links_ok
    links.dirty = not links_ok["done"]


@pytest.mark.parametrize("case", CASES, ids=[c.k for c in CASES])
def test_link(shared, case):
    links, status = shared
    ready = links.on(case.page)
    calls_before = len(links.xdg_open_calls())
    t0 = time.monotonic()
    links.click(ready, case)

    if case.prevented is None:
        event = links.report("auxklik", t0, lambda v: v["k"] == case.k).value
        assert event["button"] == 1
    else:
        event = links.report("klik", t0, lambda v: v["k"] == case.k).value
        assert event["prevented"] is case.prevented
    assert event["token"] == ready["token"]

    if case.expect == BROWSER:
        wait_for(lambda: len(links.xdg_open_calls()) > calls_before, 15, "an xdg-open call")
    elif case.expect == WINDOW:
        if case.blob:
            links.report("siap", t0, lambda v: v["href"] == case.url)
        else:
            assert links.report("tiba", t0).value == case.url
            links.report("siap", t0, lambda v: v["href"] == case.page)
    if case.expect in (BROWSER, NOTHING, ELSEWHERE):
        time.sleep(1)  # what must not happen: a second call, a navigation
        assert links.target_requests(t0) == []
        links.still_there(ready)

    calls = links.xdg_open_calls()[calls_before:]
    if case.expect == BROWSER:
        assert calls == [[case.url]]
    elif case.expect == ELSEWHERE:
        assert calls in ([], [[case.href]])
    else:
        assert calls == []
    if case.k == "skrip":
        assert links.report("skrip", t0).value == ready["href"]
    status["done"] = True
