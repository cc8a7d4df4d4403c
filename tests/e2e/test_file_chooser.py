"""The file chooser of a page's file input: a filter made from the input's
accept list comes first and shows only those files, "Semua berkas" (all
files) stays in the list, and multiple selection follows the input. Read
from the real dialog through the accessibility tree; files are picked with
real clicks."""

import time
from dataclasses import dataclass

from harness import PRIMARY_HOST, html, wait_for

FILES = {"nilai.xlsx": b"PK\x03\x04", "data.csv": b"nama,nilai\n", "catatan.txt": b"catatan\n"}


@dataclass(frozen=True)
class Input:
    id: str
    accept: str
    multiple: bool
    filters: tuple   # the filter list, the shown one first
    listed: tuple    # the files the shown filter lists
    chosen: tuple    # clicked, in this order (with Ctrl after the first)


INPUTS = [
    Input("xlsx", ".xlsx", False, ("Berkas yang diterima (*.xlsx)", "Semua berkas"),
          ("nilai.xlsx",), ("nilai.xlsx",)),
    Input("campuran", ".XLSX, text/csv", True,
          ("Berkas yang diterima (*.xlsx, text/csv)", "Semua berkas"),
          ("data.csv", "nilai.xlsx"), ("nilai.xlsx", "data.csv")),
    Input("bebas", "", False, ("Semua berkas",), ("catatan.txt", "data.csv", "nilai.xlsx"),
          ("catatan.txt",)),
]

BODY = "".join(
    f'<input type="file" id="{i.id}" accept="{i.accept}"{" multiple" if i.multiple else ""} '
    f'style="position:fixed;left:100px;top:{100 + 80 * n}px;width:400px;height:40px">'
    for n, i in enumerate(INPUTS))

PAGE_JS = """
var letak = {};
document.querySelectorAll('input').forEach(function (input) {
  var r = input.getBoundingClientRect();
  letak[input.id] = [r.left + 20, r.top + r.height / 2];
  input.addEventListener('change', function () {
    lapor('berkas', {id: input.id, files: Array.prototype.map.call(input.files, function (f) { return f.name; })});
  });
});
lapor('siap', letak);
"""


def chooser(widgets):
    return next((w for w in widgets if w.role == "file chooser"), None)


def listed_files(dialog):
    names = {w.name for w in dialog.find_all(role="table cell", showing=True)}
    return sorted(n for n in names if n in FILES)


def test_file_chooser_filters(standin, launch, env):
    folder = env.profile.home / "unggah"
    folder.mkdir()
    for name, data in FILES.items():
        (folder / name).write_bytes(data)
    standin.page(PRIMARY_HOST, "/", html(body=BODY, script=PAGE_JS))
    app = launch(accessibility=True)
    app.wait_window()
    app.wait_fullscreen()
    places = standin.wait_report("siap", program=app)

    for case in INPUTS:
        app.click(*map(round, places[case.id]), focus=True)
        dialog = app.wait_widget(chooser, what=f"the file chooser of {case.id!r}")
        combo = dialog.find(role="combo box")
        assert combo is not None, "no filter list"
        assert combo.name == case.filters[0]
        assert tuple(w.name for w in combo.find_all(role="menu item")) == case.filters

        # Into the folder through the location entry, then the listed files.
        app.key("ctrl+l", focus=False)
        app.type_text(f"{folder}/", focus=False)
        app.wait_widget(lambda ws: (d := chooser(ws)) and any(
            w.text.startswith(f"{folder}/") for w in d.find_all(role="text", showing=True)),
            what="the typed folder in the location entry")
        # The entry may complete the only file it finds; only the folder is wanted.
        app.key("Delete", "Return", focus=False)
        dialog = app.wait_widget(
            lambda ws: (d := chooser(ws)) and listed_files(d) == sorted(case.listed) and d,
            what=f"the files {sorted(case.listed)} listed for {case.id!r}")

        t = time.monotonic()
        for n, name in enumerate(case.chosen):
            cell = next(w for w in dialog.find_all(role="table cell", name=name, showing=True))
            x, y = cell.centre()
            if n == 0:
                app.click_screen(x, y)
            else:
                app.click_screen(x, y, modifiers="ctrl")
        app.key("Return", focus=False)
        wanted = {"id": case.id, "files": sorted(case.chosen)}
        wait_for(lambda: any({"id": r.value["id"], "files": sorted(r.value["files"])} == wanted
                             for r in standin.reports("berkas") if r.time >= t),
                 15, f"the page to get {list(case.chosen)} in {case.id!r}")
        wait_for(lambda: chooser(app.widgets()) is None, 15, "the file chooser to close")
