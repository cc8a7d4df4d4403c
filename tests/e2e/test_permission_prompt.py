"""Permission requests of a page get a question naming the site and the
permission, answered with real clicks; the answer is kept for the site and
the permission, and a request made while the window is not focused is
denied without a question."""

import time
from dataclasses import dataclass

from harness import PRIMARY_HOST, html, wait_for

# Keys ask for a permission; 'b' arms a request on the window's next blur.
PAGE_JS = """
function jawab(jenis, hasil) { lapor('jawab', {jenis: jenis, hasil: hasil}); }
function minta(jenis) {
  if (jenis === 'notifikasi') {
    Notification.requestPermission().then(function (p) { jawab(jenis, p); });
  } else if (jenis === 'lokasi') {
    navigator.geolocation.getCurrentPosition(function () { jawab(jenis, 'granted'); },
      function (e) { jawab(jenis, e.code === e.PERMISSION_DENIED ? 'denied' : 'granted'); });
  } else if (jenis === 'papan') {
    navigator.clipboard.readText().then(function () { jawab(jenis, 'granted'); },
      function (e) { jawab(jenis, e.name === 'NotAllowedError' ? 'denied' : e.name); });
  }
}
var saatBlur = null;
window.addEventListener('blur', function () {
  if (saatBlur) { var j = saatBlur; saatBlur = null; minta(j); }
});
document.addEventListener('keydown', function (e) {
  var jenis = {n: 'notifikasi', g: 'lokasi', c: 'papan'}[e.key.toLowerCase()];
  if (!jenis) return;
  if (e.shiftKey) saatBlur = jenis; else minta(jenis);
  lapor('tombol', e.key);
});
lapor('siap', true);
"""

ORIGIN = f"https://{PRIMARY_HOST}"


@dataclass(frozen=True)
class Ask:
    key: str          # the page's key for the request ("shift+n": on the next blur)
    kind: str
    question: str     # the question's text, or None when none may show
    button: str       # the button clicked
    answer: str       # what the page gets


ASKS = [
    # Not focused: denied at once, and nothing is remembered.
    Ask("shift+n", "notifikasi", None, None, "denied"),
    Ask("n", "notifikasi", f"Izinkan {ORIGIN} menampilkan notifikasi?", "Izinkan", "granted"),
    Ask("n", "notifikasi", None, None, "granted"),
    Ask("g", "lokasi", f"Izinkan {ORIGIN} mengetahui lokasi Anda?", "Blokir", "denied"),
    Ask("g", "lokasi", None, None, "denied"),
    Ask("c", "papan", f"Izinkan {ORIGIN} membaca papan klip?", "Izinkan", "granted"),
    Ask("c", "papan", None, None, "granted"),
]


def question_dialog(widgets):
    return next((w for w in widgets if w.role == "alert"), None)


def test_permission_questions(standin, launch):
    standin.page(PRIMARY_HOST, "/", html(body="<p>izin</p>", script=PAGE_JS))
    app = launch(accessibility=True)
    app.wait_window()
    app.wait_fullscreen()
    assert standin.wait_report("siap", program=app) is True

    for ask in ASKS:
        t = time.monotonic()
        app.key(ask.key)
        if ask.key.startswith("shift+"):
            standin.wait_report("tombol", program=app)
            app.minimize()
        if ask.question is not None:
            # The page may wait for the answer before anything else (reading
            # the clipboard does), its report of the key included.
            dialog = app.wait_widget(question_dialog, what=f"the question for {ask.kind}")
            texts = [w.text for w in dialog.find_all(role="label")]
            assert ask.question in texts, texts
            button = dialog.find(role="push button", name=ask.button)
            app.click_screen(*button.centre())
        if not ask.key.startswith("shift+"):
            standin.wait_report("tombol", program=app)
        assert standin.wait_report("jawab", program=app) == {"jenis": ask.kind, "hasil": ask.answer}
        assert all(r.time >= t for r in standin.reports("jawab")[-1:])
        assert question_dialog(app.widgets()) is None
        if ask.key.startswith("shift+"):
            app.restore()
            app.focus()
