"""Checks the real-window harness itself: names, trust, the stand-in service,
the xdg-open stand-in, the display with its window manager, and a web view
that reaches the stand-in."""

import json
import os
import re
import shutil
import socket
import struct
import subprocess
import sys
import time
from pathlib import Path

import pytest

import harness
from harness import LOOKALIKE_HOST, OTHER_HOST, PRIMARY_HOST, WINDOW_TITLE, wait_for

E2E_DIR = Path(harness.__file__).resolve().parent.parent
SERVICE_HOSTS = ["online.veltaro.id", "cadangan.veltaro.id", "sub.online.veltaro.id",
                 "sub.cadangan.veltaro.id"]


def curl(*args, timeout=30):
    return subprocess.run(["curl", "-sS", *args], capture_output=True, timeout=timeout,
                          check=False)


def launch_sample(env, *args):
    """Starts the harness's own GTK window with the same environment the program gets."""
    return env.launch("-m", "harness.sample_window", *args, exe="/usr/bin/python3",
                      env={"PYTHONPATH": str(E2E_DIR), "PYTHONDONTWRITEBYTECODE": "1"})


def test_every_test_host_resolves_to_loopback(session):
    assert set(SERVICE_HOSTS + [OTHER_HOST, LOOKALIKE_HOST]) <= set(session.hosts)
    for host in session.hosts:
        addresses = {info[4][0] for info in socket.getaddrinfo(host, 443, socket.AF_INET)}
        assert addresses == {"127.0.0.1"}, host


def test_unknown_names_fail_fast_without_a_network(session):
    start = time.monotonic()
    with pytest.raises(socket.gaierror):
        socket.getaddrinfo("tidak-ada.example.test", 443)
    assert time.monotonic() - start < 10


def test_curl_trusts_the_stand_in_through_the_test_ca(standin, tmp_path):
    for host in SERVICE_HOSTS:
        out = tmp_path / f"{host}.png"
        result = curl("--fail", "-o", str(out), f"https://{host}/img/favicon.png")
        assert result.returncode == 0, result.stderr
        assert out.read_bytes().startswith(b"\x89PNG\r\n\x1a\n")
        assert standin.wait_request(host=host, path="/img/favicon.png").port == 443
    result = curl("--fail", f"https://{PRIMARY_HOST}:8443/")
    assert result.returncode == 0, result.stderr
    assert b"<script src=\"/__lapor.js\">" in result.stdout
    assert standin.wait_request(host=PRIMARY_HOST, path="/").port in (443, 8443)
    # The bundle still holds the system's authorities besides the test CA.
    assert Path("/etc/ssl/certs/ca-certificates.crt").read_text().count("BEGIN CERTIFICATE") > 1


def test_default_pages_exist_on_the_service_hosts_only(standin):
    assert curl("--fail", f"https://{OTHER_HOST}/").returncode == 22
    assert curl("--fail", f"https://{LOOKALIKE_HOST}/img/favicon.png").returncode == 22
    assert curl("--fail", f"https://{PRIMARY_HOST}/tidak-ada").returncode == 22


def test_registered_pages_reports_and_downloads(standin, tmp_path):
    standin.page(OTHER_HOST, "/halaman", "<p>lain</p>", headers={"X-Uji": "ya"})
    standin.page("*", "/semua", "di mana saja", content_type="text/plain")
    standin.download(PRIMARY_HOST, "/rapor.pdf", b"%PDF-1.4 isi", "rapor siswa.pdf",
                     content_type="application/pdf")
    standin.page(PRIMARY_HOST, "/teh", "saya teko", status=418)

    result = curl("-i", f"https://{OTHER_HOST}/halaman?x=1")
    assert b"200" in result.stdout.split(b"\r\n", 1)[0]
    assert b"x-uji: ya" in result.stdout.lower() and result.stdout.endswith(b"<p>lain</p>")
    assert standin.wait_request(host=OTHER_HOST, path="/halaman").query == "x=1"
    assert curl(f"https://{LOOKALIKE_HOST}/semua").stdout == "di mana saja".encode()
    assert curl("-o", "/dev/null", "-w", "%{http_code}",
                f"https://{PRIMARY_HOST}/teh").stdout == b"418"

    result = curl("-D", "-", "-o", str(tmp_path / "f"), f"https://{PRIMARY_HOST}/rapor.pdf")
    assert b'content-disposition: attachment; filename="rapor siswa.pdf"' in result.stdout.lower()
    assert (tmp_path / "f").read_bytes() == b"%PDF-1.4 isi"

    body = json.dumps({"name": "uji", "value": {"a": [1, 2]}, "href": "https://x/"})
    for n in range(2):
        result = curl("-i", "-X", "POST", "-H", "Origin: https://lain.example.test",
                      "--data-binary", body.replace("[1, 2]", f"[1, {n}]"),
                      f"https://{OTHER_HOST}/__lapor")
        assert b"204" in result.stdout.split(b"\r\n", 1)[0]
        assert b"access-control-allow-origin: *" in result.stdout.lower()
    assert standin.wait_report("uji") == {"a": [1, 0]}
    assert standin.wait_report("uji", full=True).value == {"a": [1, 1]}
    with pytest.raises(AssertionError, match="report 'uji'"):
        standin.wait_report("uji", timeout=0.2)
    assert [r.host for r in standin.reports("uji")] == [OTHER_HOST, OTHER_HOST]


def test_service_down_hanging_and_back(standin):
    standin.down()
    assert curl(f"https://{PRIMARY_HOST}/img/favicon.png").returncode == 7  # refused
    standin.hang()
    start = time.monotonic()
    assert curl("--max-time", "1.5", f"https://{PRIMARY_HOST}/img/favicon.png").returncode == 28
    assert time.monotonic() - start >= 1.4
    assert standin.wait_connection(after=start, timeout=0) >= start
    assert not standin.requests(path="/img/favicon.png")
    standin.up()
    assert curl("--fail", f"https://{PRIMARY_HOST}/img/favicon.png").returncode == 0
    standin.page(PRIMARY_HOST, "/lambat", "x", delay=0.5)
    standin.page(PRIMARY_HOST, "/macet", "x", hang=True)
    start = time.monotonic()
    assert curl("--fail", f"https://{PRIMARY_HOST}/lambat").stdout == b"x"
    assert time.monotonic() - start >= 0.5
    assert curl("--max-time", "1", f"https://{PRIMARY_HOST}/macet").returncode == 28


def test_xdg_open_stand_in_records_each_call_exactly(env):
    program_env = env.program_env()
    links = ["https://lain.example.test/a?b=c d&e=f", "--help", ""]
    for link in links:
        subprocess.run(["xdg-open", link], env=program_env, check=True, timeout=30)
    assert env.xdg_open_calls() == [[link] for link in links]
    assert env.wait_xdg_open(3) == [[link] for link in links]
    entry = env.xdg_open_log_entries()[0]
    assert entry["via"].startswith(str(env.bin_dir))

    bare = env.program_env(xdg_open=False, tools=("true",))
    assert bare["PATH"] == str(env.bare_bin_dir)
    assert shutil.which("xdg-open", path=bare["PATH"]) is None
    assert os.path.exists(os.path.join(bare["PATH"], "true"))


def test_programs_get_a_private_session_bus_or_none(env):
    from gi.repository import Gio

    address = env.program_env()["DBUS_SESSION_BUS_ADDRESS"]
    flags = (Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT
             | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION)
    bus = Gio.DBusConnection.new_for_address_sync(address, flags, None, None)
    assert bus.get_unique_name().startswith(":")
    bus.close_sync(None)
    assert env.program_env(session_bus=False)["DBUS_SESSION_BUS_ADDRESS"] != address


def test_programs_get_a_private_user_with_its_own_download_folder(env):
    code = ("from gi.repository import GLib; "
            "print(GLib.get_user_special_dir(GLib.UserDirectory.DIRECTORY_DOWNLOAD)); "
            "print(GLib.get_user_runtime_dir()); print(GLib.get_user_data_dir()); "
            "print(GLib.get_user_cache_dir()); print(GLib.get_home_dir())")
    out = subprocess.run(["/usr/bin/python3", "-c", code], env=env.program_env(),
                         capture_output=True, text=True, check=True).stdout.split()
    user = env.profile
    assert out == [str(user.downloads), str(user.runtime_dir), str(user.data_home),
                   str(user.cache_home), str(user.home)]
    assert os.stat(user.runtime_dir).st_mode & 0o777 == 0o700
    assert len(str(user.runtime_dir / "id.corvenabelvanis.veltaro.online-sic")) < 100
    assert env.new_profile("kedua").runtime_dir != user.runtime_dir


def test_system_xdg_open_is_shadowed_by_a_recorder(session):
    if not os.path.exists("/usr/bin/xdg-open"):
        pytest.skip("no system xdg-open to shadow")
    before = len(session.system_xdg_open_calls())
    result = subprocess.run(["/usr/bin/xdg-open", "https://lain.example.test/"],
                            capture_output=True, timeout=30)
    assert result.returncode == 1
    assert session.system_xdg_open_calls()[before:] == [
        {"argv": ["https://lain.example.test/"], "via": "/usr/bin/xdg-open",
         "pid": session.system_xdg_open_calls()[before]["pid"]}]


def test_display_runs_a_window_manager(display):
    assert display.healthy()
    assert display.screen_size() == (1920, 1080)
    check = display.run("xprop", "-root", "_NET_SUPPORTING_WM_CHECK").split("#")[-1].strip()
    assert "Openbox" in display.run("xprop", "-id", check, "_NET_WM_NAME")
    supported = display.run("xprop", "-root", "_NET_SUPPORTED")
    for atom in ("_NET_WM_STATE_FULLSCREEN", "_NET_WM_STATE_MAXIMIZED_VERT",
                 "_NET_WM_STATE_HIDDEN", "_NET_CLOSE_WINDOW", "_NET_ACTIVE_WINDOW"):
        assert atom in supported


def test_screenshot_of_the_whole_screen(display, tmp_path):
    data = display.screenshot(tmp_path / "layar.png").read_bytes()
    assert data.startswith(b"\x89PNG\r\n\x1a\n")
    assert struct.unpack(">II", data[16:24]) == (1920, 1080)


def test_window_states_keys_and_closing(env):
    app = launch_sample(env, "--title", "Jendela Uji")
    win = app.wait_window()
    assert app.title() == "Jendela Uji"
    assert app.is_mapped() and not app.is_fullscreen()

    app.key("F11")
    app.wait_fullscreen(True)
    assert app.wait_geometry(lambda g: g == (0, 0, 1920, 1080), what="the whole screen")
    app.key("F11")
    app.wait_fullscreen(False)
    app.wait_geometry(lambda g: g[2] < 1920, what="the normal size")

    app.set_state("add", "maximized_vert", "maximized_horz")
    app.wait_state(present={"MAXIMIZED_VERT", "MAXIMIZED_HORZ"})
    assert app.is_maximized()

    app.minimize()
    app.wait_state(present={"HIDDEN"})
    wait_for(lambda: not app.is_mapped() and app.wm_state() == "Iconic", 10, "iconic")
    app.restore()
    app.wait_state(absent={"HIDDEN"})
    wait_for(app.is_mapped, 10, "mapped again")
    assert app.window == win

    app.close_via_wm()
    assert app.wait_exit(15) == 0

    other = launch_sample(env, "--fullscreen")
    other.wait_window()
    other.wait_fullscreen(True)
    other.alt_f4()
    assert other.wait_exit(15) == 0


def test_web_view_reaches_the_stand_in_and_trusts_the_test_ca(env, standin):
    app = launch_sample(env, "--web", f"https://{PRIMARY_HOST}/")
    report = standin.wait_report("mulai", timeout=60, program=app)
    assert report["href"] == f"https://{PRIMARY_HOST}/"
    assert report["onLine"] is True
    assert report["kerangka"] == "undefined"  # no bridge script in the harness's window
    assert standin.errors() == []
    app.wait_window()


def test_web_view_sees_no_network_when_offline(env, session, standin):
    session.set_online(False)
    app = launch_sample(env, "--web", f"https://{PRIMARY_HOST}/")
    report = standin.wait_report("mulai", timeout=60, program=app)
    assert report["onLine"] is False


def test_program_starts_full_screen_and_reaches_the_service(env, standin, launch):
    app = launch()
    app.wait_window(title=WINDOW_TITLE)
    app.wait_fullscreen(True, timeout=30)
    app.wait_geometry(lambda g: g == (0, 0, 1920, 1080), what="the whole screen")
    probe = standin.wait_request(host=PRIMARY_HOST, path="/img/favicon.png", timeout=30)
    assert re.fullmatch(r"t=\d{13}", probe.query), probe.query
    report = standin.wait_report("mulai", timeout=30, program=app)
    assert report["href"] == f"https://{PRIMARY_HOST}/"
    assert (report["kerangka"], report["invoke"]) == ("object", "function")
    # The loader page waits at least 2.2 s before it opens the service.
    start = standin.wait_request(host=PRIMARY_HOST, path="/")
    assert start.time - app.started_at >= 2.2
    assert app.title() == WINDOW_TITLE
    app.close_via_wm()
    assert app.wait_exit(30) == 0
    assert env.xdg_open_calls() == []


if __name__ == "__main__":
    sys.exit("run through tests/e2e/run-e2e")
