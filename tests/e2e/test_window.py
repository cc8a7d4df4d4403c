"""The main window and its web view: placement, full screen, new windows,
window.close(), downloads, HTML full screen, titles and zoom."""

import time

from harness import PRIMARY_HOST, WINDOW_TITLE, html, wait_for, x11

SCREEN = (1920, 1080)

PROBE_JS = """
function coba(name, cmd, args) {
  return window.__kerangka.invoke(cmd, args).then(
    function (v) { return lapor(name, {ok: true, value: v === undefined ? null : v}); },
    function (e) { return lapor(name, {ok: false, value: e}); });
}
"""


def start(launch, standin, script, body="", **kwargs):
    standin.page(PRIMARY_HOST, "/", html(body=body, script=PROBE_JS + script))
    app = launch(**kwargs)
    app.wait_window()
    return app


def test_opens_full_screen_with_title_and_minimum_size(standin, launch):
    app = start(launch, standin, "lapor('siap', true);")
    app.wait_fullscreen()
    assert app.wait_geometry(lambda g: g == (0, 0) + SCREEN, what="the whole screen")
    assert app.title() == WINDOW_TITLE
    hints = app.size_hints()
    assert "minimum size: 1024 by 640" in hints, hints
    assert standin.wait_report("siap", program=app)


def test_the_window_carries_the_programs_icon(standin, launch):
    app = start(launch, standin, "lapor('siap', true);")
    assert standin.wait_report("siap", program=app)
    # _NET_WM_ICON: width, height, then ARGB pixels, one image here.
    # xprop draws icons as text unless told the property's format.
    out = x11.run(app.display, "xprop", "-id", str(app.window), "-f", "_NET_WM_ICON", "32c", "_NET_WM_ICON",
                  check=False)
    assert "=" in out, f"no _NET_WM_ICON on the window: {out}"
    icon = [int(v) for v in out.partition("=")[2].split(",") if v.strip()]
    width, height, pixels = icon[0], icon[1], icon[2:]
    assert (width, height) == (48, 48)
    assert len(pixels) == 48 * 48
    # The round badge: a transparent corner, an opaque centre.
    assert pixels[0] >> 24 == 0
    assert pixels[24 * 48 + 24] >> 24 == 255


def test_leaving_full_screen_maximizes_and_restores_the_centred_size(standin, launch):
    app = start(launch, standin, "setTimeout(function () { coba('alih', 'alih_layar_penuh'); }, 1000);")
    app.wait_fullscreen()
    assert standin.wait_report("alih", program=app) == {"ok": True, "value": False}
    app.wait_state(present={"MAXIMIZED_VERT", "MAXIMIZED_HORZ"}, absent={"FULLSCREEN"})
    app.set_state("remove", "maximized_vert", "maximized_horz")
    x, y, w, h = app.wait_geometry(lambda g: g[2:] == (1366, 860), what="the normal size 1366x860")
    # Centred on the screen (the work area is the whole screen here); the
    # frame of the window manager may shift the client area a little.
    assert abs((x + w / 2) - SCREEN[0] / 2) <= 40, (x, y, w, h)
    assert abs((y + h / 2) - SCREEN[1] / 2) <= 40, (x, y, w, h)


def test_new_window_requests_do_nothing(standin, launch):
    app = start(launch, standin, """
      var a = document.getElementById('baru');
      a.click();
      var w = window.open('/jendela-baru');
      lapor('open', w === null);
      setTimeout(function () { lapor('masih', location.href); }, 1500);
    """, body="<a id='baru' href='/tautan-baru' target='_blank'>baru</a>")
    assert standin.wait_report("open", program=app) is True
    assert standin.wait_report("masih", program=app) == f"https://{PRIMARY_HOST}/"
    assert not standin.requests(path="/tautan-baru")
    assert not standin.requests(path="/jendela-baru")
    assert len(app.windows()) >= 1
    assert app.running()


def test_window_close_leaves_an_empty_window(standin, launch):
    app = start(launch, standin, "lapor('siap', true).then(function () { window.close(); });")
    assert standin.wait_report("siap", program=app)
    # The web view goes; the window, full screen, stays and the program runs.
    time.sleep(1.5)  # nothing to wait for: the absence of an exit is the point
    assert app.running()
    assert app.is_mapped()
    assert app.is_fullscreen()
    app.close_via_wm()
    assert app.wait_exit(30) == 0


def test_downloads_land_under_unique_names(standin, env, launch):
    env.profile.downloads.mkdir(parents=True, exist_ok=True)
    (env.profile.downloads / "rapor.pdf").write_bytes(b"lama")
    standin.download(PRIMARY_HOST, "/unduh/rapor.pdf", b"%PDF-1.4 baru", "rapor.pdf",
                     content_type="application/pdf")
    app = start(launch, standin, """
      location.href = '/unduh/rapor.pdf';
      setTimeout(function () { location.href = '/unduh/rapor.pdf'; }, 2000);
    """)
    folder = env.profile.downloads
    wait_for(lambda: (folder / "rapor (2).pdf").exists()
             and (folder / "rapor (2).pdf").read_bytes() == b"%PDF-1.4 baru", 30,
             lambda: f"two downloads; folder holds {sorted(p.name for p in folder.iterdir())}")
    assert (folder / "rapor.pdf").read_bytes() == b"lama"
    assert (folder / "rapor (1).pdf").read_bytes() == b"%PDF-1.4 baru"
    assert app.running()


def test_html_full_screen_switches_the_window(standin, launch):
    app = start(launch, standin, """
      document.getElementById('layar').addEventListener('click', function () {
        document.documentElement.requestFullscreen().then(function () {
          lapor('masuk', true);
          setTimeout(function () {
            document.exitFullscreen().then(function () { lapor('keluar', true); });
          }, 1500);
        }, function (e) { lapor('masuk', String(e)); });
      });
      setTimeout(function () { coba('alih', 'alih_layar_penuh'); }, 500);
    """, body="<button id='layar' style='position:fixed;left:0;top:0;width:100%;height:100%'>"
              "layar</button>")
    assert standin.wait_report("alih", program=app) == {"ok": True, "value": False}
    app.wait_fullscreen(False)
    app.click(200, 200, focus=True)
    assert standin.wait_report("masuk", program=app) is True
    app.wait_fullscreen(True)
    assert standin.wait_report("keluar", program=app) is True
    app.wait_fullscreen(False)


def test_document_title_leaves_the_window_title(standin, launch):
    app = start(launch, standin, "document.title = 'Judul Halaman'; lapor('judul', document.title);")
    assert standin.wait_report("judul", program=app) == "Judul Halaman"
    time.sleep(0.5)  # give a title change the time to arrive, should there be one
    assert app.title() == WINDOW_TITLE


def test_keyboard_and_wheel_do_not_zoom(standin, launch):
    app = start(launch, standin, """
      lapor('awal', [window.devicePixelRatio, window.innerWidth]);
      document.addEventListener('keydown', function (e) {
        if (e.key === 'q') lapor('akhir', [window.devicePixelRatio, window.innerWidth]);
      });
    """, body="<p style='height:3000px'>isi</p>")
    before = standin.wait_report("awal", program=app)
    app.key("ctrl+plus", "ctrl+equal", "ctrl+plus", "ctrl+minus", "ctrl+minus")
    app.click(400, 400, focus=True)
    # Ctrl held down while the wheel turns, in one go.
    x11.run(app.display, "xdotool", "keydown", "ctrl", "click", "--repeat", "3", "4",
            "click", "5", "keyup", "ctrl")
    app.key("q")
    assert standin.wait_report("akhir", program=app) == before


# A small window of another program that starts a drag of a file (its
# targets: text/uri-list) or of plain text when the pointer drags from it.
DRAG_SOURCE = r"""
import sys
import gi
gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk, Gtk

kind = sys.argv[1]
window = Gtk.Window(title="sumber-seret")
window.set_keep_above(True)
window.set_type_hint(Gdk.WindowTypeHint.UTILITY)
window.set_default_size(160, 160)
window.move(40, 40)
box = Gtk.EventBox()
box.add(Gtk.Label(label="seret"))
window.add(box)
if kind == "file":
    targets = [Gtk.TargetEntry.new("text/uri-list", Gtk.TargetFlags.OTHER_APP, 0)]
else:
    targets = [Gtk.TargetEntry.new("text/plain", Gtk.TargetFlags.OTHER_APP, 1)]
box.drag_source_set(Gdk.ModifierType.BUTTON1_MASK, targets, Gdk.DragAction.COPY)

def on_get(_w, _ctx, data, info, _time):
    if info == 0:
        data.set_uris(["file:///etc/hostname"])
    else:
        data.set_text("teks seret", -1)

box.connect("drag-data-get", on_get)
window.connect("destroy", Gtk.main_quit)
window.show_all()
Gtk.main()
"""


def drag_onto_window(env, app, kind):
    source = env.launch("-c", DRAG_SOURCE, kind, exe="/usr/bin/python3")
    source.wait_window(title="sumber-seret")
    sx, sy, sw, sh = source.geometry()
    cx, cy = sx + sw // 2, sy + sh // 2
    steps = ["mousemove", str(cx), str(cy), "sleep", "0.3", "mousedown", "1"]
    for k in range(1, 16):
        steps += ["mousemove", str(cx + 40 * k), str(cy + 25 * k), "sleep", "0.05"]
    steps += ["sleep", "0.5", "mouseup", "1"]
    x11.run(app.display, "xdotool", *steps)
    return source


DROP_PAGE = """
  var seen = [];
  ['dragenter', 'dragover', 'drop'].forEach(function (name) {
    document.addEventListener(name, function (e) {
      if (name === 'drop') {
        e.preventDefault();
        lapor('jatuh', Array.from(e.dataTransfer.types));
      } else if (seen.indexOf(name) < 0) {
        seen.push(name);
        lapor('seret', name);
      }
      if (name === 'dragover') e.preventDefault();
    });
  });
  lapor('siap', true);
"""


def test_dropped_text_reaches_the_page(standin, env, launch):
    # The control: a drag from another program does reach the page.
    app = start(launch, standin, DROP_PAGE)
    assert standin.wait_report("siap", program=app)
    drag_onto_window(env, app, "text")
    assert "text/plain" in standin.wait_report("jatuh", program=app, timeout=15)


def test_dropped_files_never_reach_the_page(standin, env, launch):
    app = start(launch, standin, DROP_PAGE + "setTimeout(function () { lapor('akhir', location.href); }, 6000);")
    assert standin.wait_report("siap", program=app)
    drag_onto_window(env, app, "file")
    assert standin.wait_report("akhir", program=app, timeout=20) == f"https://{PRIMARY_HOST}/"
    assert not standin.reports("seret")
    assert not standin.reports("jatuh")
    assert app.running()


# One second of silence as a WAV file: 8 kHz, 8-bit mono.
def silent_wav_data_url():
    import base64
    import struct
    samples = b"\x80" * 8000
    header = (b"RIFF" + struct.pack("<I", 36 + len(samples)) + b"WAVEfmt "
              + struct.pack("<IHHIIHH", 16, 1, 1, 8000, 8000, 1, 8)
              + b"data" + struct.pack("<I", len(samples)))
    return "data:audio/wav;base64," + base64.b64encode(header + samples).decode()


def test_media_plays_without_a_user_gesture(standin, launch):
    app = start(launch, standin, f"""
      var audio = document.createElement('audio');
      audio.src = {silent_wav_data_url()!r};
      audio.loop = true;
      document.body.appendChild(audio);
      audio.play().then(function () {{ lapor('putar', 'ya'); }},
                        function (e) {{ lapor('putar', String(e.name)); }});
    """)
    assert standin.wait_report("putar", program=app, timeout=20) == "ya"


def test_language_follows_the_users_locale(standin, launch):
    app = start(launch, standin, "lapor('bahasa', navigator.language);",
                env={"LANG": "id_ID.UTF-8"})
    assert standin.wait_report("bahasa", program=app).lower() == "id-id"
    headers = standin.wait_request(host=PRIMARY_HOST, path="/").headers
    accept = next((v for k, v in headers.items() if k.lower() == "accept-language"), "")
    assert accept.lower().startswith("id-id"), accept


def test_developer_tools_do_not_open(standin, launch):
    app = start(launch, standin, """
      document.addEventListener('keydown', function (e) {
        if (e.key === 'q') lapor('lebar', [window.innerWidth, window.innerHeight]);
      });
      lapor('siap', true);
    """)
    assert standin.wait_report("siap", program=app)
    app.key("ctrl+shift+i", "F12", "ctrl+shift+c", "ctrl+shift+j")
    app.key("q")
    # No inspector beside the page and no window of its own.
    assert standin.wait_report("lebar", program=app) == [1920, 1080]
    assert len([w for w in app.windows() if x11.wm_state(app.display, w) is not None]) == 1


def test_cookies_and_storage_persist_in_the_users_folders(standin, env, launch):
    standin.page(PRIMARY_HOST, "/", html(script="""
      var before = {simpan: localStorage.getItem('simpan'), kue: document.cookie};
      localStorage.setItem('simpan', 'ada');
      document.cookie = 'kue=manis; max-age=86400; path=/; secure';
      lapor('awal', before);
    """))
    first = launch()
    first.wait_window()
    assert standin.wait_report("awal", program=first) == {"simpan": None, "kue": ""}
    time.sleep(1)  # storage is written by the engine's own processes
    first.close_via_wm()
    assert first.wait_exit(30) == 0
    assert env.profile.data_dir.is_dir() and any(env.profile.data_dir.iterdir())
    assert env.profile.cache_dir.is_dir()

    second = launch()
    second.wait_window()
    assert standin.wait_report("awal", program=second) == {"simpan": "ada", "kue": "kue=manis"}


def test_leaving_html_full_screen_from_the_start_gives_the_normal_placement(standin, launch):
    app = start(launch, standin, """
      document.getElementById('layar').addEventListener('click', function () {
        document.documentElement.requestFullscreen().then(function () {
          lapor('masuk', true);
          setTimeout(function () {
            document.exitFullscreen().then(function () { lapor('keluar', true); });
          }, 1000);
        }, function (e) { lapor('masuk', String(e)); });
      });
      lapor('siap', true);
    """, body="<button id='layar' style='position:fixed;left:0;top:0;width:100%;height:100%'>"
              "layar</button>")
    assert standin.wait_report("siap", program=app)
    app.wait_fullscreen(True)
    app.click(300, 300, focus=True)
    assert standin.wait_report("masuk", program=app) is True
    assert standin.wait_report("keluar", program=app) is True
    app.wait_state(absent={"FULLSCREEN", "MAXIMIZED_VERT", "MAXIMIZED_HORZ"})
    app.wait_geometry(lambda g: g[2:] == (1366, 860), what="the normal size 1366x860")
