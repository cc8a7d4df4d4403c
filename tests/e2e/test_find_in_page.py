"""Find in page through real keys: Ctrl+F opens the find bar, typing searches
(the bar shows the number of matches, the page's selection moves to the
match), Enter/F3 and Shift+Enter/Shift+F3 step through the matches with wrap
around, Escape closes the bar."""

import time

from harness import PRIMARY_HOST, html, wait_for

TEXT = "Rapor semester ganjil. Nilai rapor siswa kelas enam. RAPOR akhir tahun."

# Reports where the selection is: its text and its offset in the paragraph.
PAGE_JS = """
document.addEventListener('selectionchange', function () {
  var s = getSelection();
  if (!s.rangeCount || s.isCollapsed) return;
  lapor('pilih', {text: String(s), at: s.getRangeAt(0).startOffset});
});
lapor('siap', true);
"""


def offsets(word):
    lower, at, found = TEXT.lower(), 0, []
    while (at := lower.find(word.lower(), at)) >= 0:
        found.append(at)
        at += 1
    return found


# (typed, the bar's count, [(key, index of the match selected after it)])
SEARCHES = [
    ("rapor", "3 hasil", [(None, 0), ("Return", 1), ("Return", 2), ("Return", 0),
                          ("shift+Return", 2), ("F3", 0), ("shift+F3", 2), ("ctrl+g", 0)]),
    ("kelas", "1 hasil", [(None, 0)]),
    ("tidak ada di sini", "Tidak ditemukan", []),
]


def count_label(widgets, text):
    return any(w.text == text for top in widgets for w in top.find_all(role="label", showing=True))


def find_entry(widgets):
    for top in widgets:
        entry = top.find(name="Cari di halaman")
        if entry is not None:
            return entry
    return None


def test_find_bar(standin, launch):
    standin.page(PRIMARY_HOST, "/", html(body=f"<p id='isi'>{TEXT}</p>", script=PAGE_JS))
    app = launch(accessibility=True)
    app.wait_window()
    app.wait_fullscreen()
    assert standin.wait_report("siap", program=app) is True

    app.key("ctrl+f")
    app.wait_widget(lambda ws: (e := find_entry(ws)) and "focused" in e.states,
                    what="the find bar's focused entry")
    for typed, count, steps in SEARCHES:
        t = time.monotonic()
        app.type_text(typed)
        app.wait_widget(lambda ws: count_label(ws, count), what=f"the count {count!r} for {typed!r}")
        for key, index in steps:
            if key is not None:
                t = time.monotonic()
                app.key(key)
            expected = {"text": TEXT[offsets(typed)[index]:][:len(typed)], "at": offsets(typed)[index]}
            wait_for(lambda: any(r.value == expected for r in standin.reports("pilih") if r.time >= t),
                     15, f"the selection {expected} after {key or typed!r}")
        # The entry's text is selected again on Ctrl+F, so the next word replaces it.
        app.key("ctrl+f")

    app.key("Escape")
    app.wait_widget(lambda ws: (e := find_entry(ws)) is None or "showing" not in e.states,
                    what="the find bar to close")
