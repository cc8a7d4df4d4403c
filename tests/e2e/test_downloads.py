"""Downloads into a download folder that may be hostile: planted links and
files, many downloads of one name at once, names too long for the file
system, and downloads that cannot be saved."""

import os
import subprocess
from contextlib import contextmanager

import pytest

from harness import PRIMARY_HOST, html, wait_for

# Starts a download the way a page can: a frame whose address answers with
# an attachment.
UNDUH_JS = """
function unduh(path) {
  var frame = document.createElement('iframe');
  frame.src = path;
  document.body.appendChild(frame);
}
"""


def start(launch, standin, script):
    standin.page(PRIMARY_HOST, "/", html(script=UNDUH_JS + script + "\nlapor('siap', true);"))
    app = launch()
    app.wait_window()
    assert standin.wait_report("siap", program=app)
    return app


def entries(folder):
    return sorted(os.listdir(folder))


def wait_entries(folder, expected, timeout=30):
    """Waits until the folder holds exactly `expected` (names), nothing more."""
    expected = sorted(expected)
    wait_for(lambda: entries(folder) == expected, timeout,
             lambda: f"the download folder to hold {expected}; it holds {entries(folder)}")


def test_planted_links_and_files_are_neither_followed_nor_replaced(standin, env, launch):
    folder = env.profile.downloads
    outside = env.folder / "luar"
    outside.mkdir()
    target = outside / "milik-pengguna.txt"
    target.write_bytes(b"jangan diubah")
    # The engine's own temporary names beside each final name, and a link at
    # a final name itself (dangling: following it would create the file).
    (folder / "rapor.pdf.wkdownload").symlink_to(target)
    (folder / "rapor.pdf.wkdownload~").write_bytes(b"cadangan lain")
    (folder / "laporan.pdf").symlink_to(outside / "baru.pdf")
    (folder / "laporan (1).pdf.wkdownload").symlink_to(target)
    planted = entries(folder)
    standin.download(PRIMARY_HOST, "/unduh/rapor.pdf", b"%PDF rapor", "rapor.pdf")
    standin.download(PRIMARY_HOST, "/unduh/laporan.pdf", b"%PDF laporan", "laporan.pdf")

    app = start(launch, standin, "unduh('/unduh/rapor.pdf'); unduh('/unduh/laporan.pdf');")

    wait_entries(folder, planted + ["rapor.pdf", "laporan (1).pdf"])
    assert (folder / "rapor.pdf").read_bytes() == b"%PDF rapor"
    assert (folder / "laporan (1).pdf").read_bytes() == b"%PDF laporan"
    assert target.read_bytes() == b"jangan diubah"
    assert entries(outside) == ["milik-pengguna.txt"]
    assert os.readlink(folder / "rapor.pdf.wkdownload") == str(target)
    assert os.readlink(folder / "laporan.pdf") == str(outside / "baru.pdf")
    assert os.readlink(folder / "laporan (1).pdf.wkdownload") == str(target)
    assert (folder / "rapor.pdf.wkdownload~").read_bytes() == b"cadangan lain"
    assert "was not saved" not in app.stderr()


def test_twelve_downloads_of_one_name_at_once_all_land(standin, env, launch):
    folder = env.profile.downloads
    data = b"%PDF-1.4 " + bytes(range(256)) * 64
    # Answered after a pause, so that all twelve are under way together.
    standin.download(PRIMARY_HOST, "/unduh/rapor.pdf", data, "rapor.pdf", delay=1.0)

    start(launch, standin, "for (var i = 0; i < 12; i++) unduh('/unduh/rapor.pdf?n=' + i);")

    expected = ["rapor.pdf"] + [f"rapor ({n}).pdf" for n in range(1, 12)]
    wait_entries(folder, expected, timeout=60)
    for name in expected:
        assert (folder / name).read_bytes() == data, name


E_ACUTE = "\u00e9"  # two bytes in UTF-8


@pytest.mark.parametrize("suggested, saved", [
    # 245 bytes and more used to leave no room for the engine's temporary name.
    ("a" * 245 + ".pdf", ["a" * 245 + ".pdf", "a" * 245 + " (1).pdf"]),
    ("b" * 300 + ".pdf", ["b" * 251 + ".pdf", "b" * 247 + " (1).pdf"]),
    (E_ACUTE * 150 + ".pdf", [E_ACUTE * 125 + ".pdf", E_ACUTE * 123 + " (1).pdf"]),
], ids=["245", "300", "utf8"])
def test_long_names_are_shortened_to_fit_keeping_the_extension(standin, env, launch, suggested, saved):
    folder = env.profile.downloads
    standin.download(PRIMARY_HOST, "/unduh/panjang", b"isi panjang", suggested)

    start(launch, standin, "unduh('/unduh/panjang?1'); unduh('/unduh/panjang?2');")

    wait_entries(folder, saved)
    for name in saved:
        assert len(name.encode()) <= 255
        assert (folder / name).read_bytes() == b"isi panjang"


@contextmanager
def read_only(folder):
    subprocess.run(["mount", "--bind", str(folder), str(folder)], check=True)
    try:
        subprocess.run(["mount", "-o", "remount,bind,ro", str(folder)], check=True)
        yield
    finally:
        subprocess.run(["umount", str(folder)], check=True)


@contextmanager
def small_disk(folder):
    subprocess.run(["mount", "-t", "tmpfs", "-o", "size=64k,mode=0755", "kecil", str(folder)], check=True)
    try:
        yield
    finally:
        subprocess.run(["umount", str(folder)], check=True)


@contextmanager
def as_is(folder):
    yield


BIG = bytes(range(256)) * 4096  # 1 MiB


@pytest.mark.parametrize("folder_state, options", [
    (read_only, {}),
    (small_disk, {}),           # the disk fills up mid-way
    (as_is, {"cut": 100_000}),  # the server breaks off mid-way
], ids=["read-only", "disk-full", "broken-off"])
def test_a_download_that_cannot_be_saved_says_so_and_leaves_nothing(standin, env, launch, folder_state,
                                                                       options):
    folder = env.profile.downloads
    standin.download(PRIMARY_HOST, "/unduh/rapor.pdf", BIG, "rapor.pdf", **options)
    with folder_state(folder):
        app = start(launch, standin, "unduh('/unduh/rapor.pdf');")
        wait_for(lambda: 'the download "rapor.pdf" was not saved: ' in app.stderr(), 30,
                 lambda: f"a report of the failure; standard error: {app.stderr()!r}")
        lines = [line for line in app.stderr().splitlines() if "rapor.pdf" in line]
        assert len(lines) == 1, lines
        assert entries(folder) == []
        assert app.running()
        app.kill()  # before the folder's mount goes
