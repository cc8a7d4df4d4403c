"""Start-up: the loader page on the local origin, its way to the service, the
error panel and its retry, and the start without a display."""

import subprocess
import time

from harness import PRIMARY_HOST, html, wait_for
from harness.loader_page import wait_error_panel

FAVICON = "/img/favicon.png"


def start_page(standin):
    standin.page(PRIMARY_HOST, "/", html(script="""
      lapor('mulai', {href: location.href, riwayat: history.length,
                      invoke: typeof window.__kerangka.invoke});
    """))


def test_loader_page_replaces_itself_with_the_service(standin, launch):
    start_page(standin)
    app = launch()
    app.wait_window()
    app.wait_fullscreen()
    probe = standin.wait_request(host=PRIMARY_HOST, path=FAVICON)
    assert probe.port == 443
    report = standin.wait_report("mulai", program=app)
    # location.replace: the loader page leaves no entry behind to go back to.
    assert report == {"href": f"https://{PRIMARY_HOST}/", "riwayat": 1, "invoke": "function"}


def retry(app):
    """Presses "Coba Lagi" on the loader page's error panel from the keyboard
    (a hidden panel has no button to reach)."""
    app.key("Tab")
    app.key("Return")


def test_service_down_shows_the_panel_and_retry_starts_anew(standin, env, launch):
    start_page(standin)
    standin.down()
    app = launch()
    app.wait_window()
    wait_error_panel(env)  # one attempt lasts 2.2 s; then the panel stays without retrying
    assert not standin.requests(path=FAVICON)
    standin.up()
    time.sleep(1)
    assert not standin.requests(path=FAVICON), "the loader page retried by itself"
    retry(app)
    standin.wait_request(host=PRIMARY_HOST, path=FAVICON)
    assert standin.wait_report("mulai", program=app)["riwayat"] == 1


def test_service_that_hangs_is_waited_for_up_to_8_seconds(standin, launch):
    start_page(standin)
    standin.hang()
    app = launch()
    app.wait_window()
    started = time.monotonic()
    # 5 s into the attempt the probe is still waited for: once the service
    # answers it, the loader page goes on by itself.
    wait_for(lambda: time.monotonic() >= started + 5, 10, "5 s after the window")
    standin.up()
    assert standin.wait_report("mulai", program=app, timeout=15)["riwayat"] == 1


def test_service_that_never_answers_gives_the_panel_after_8_seconds(standin, launch):
    start_page(standin)
    standin.hang()
    app = launch()
    app.wait_window()
    started = time.monotonic()
    # The probe gives up after 8 s; answering it later changes nothing. The
    # margin covers a slow start of the page after the window maps.
    wait_for(lambda: time.monotonic() >= started + 14, 18, "14 s after the window")
    standin.up()
    time.sleep(2)
    assert not standin.reports("mulai"), "the loader page went on after giving up"
    retry(app)
    standin.wait_request(host=PRIMARY_HOST, path=FAVICON)
    assert standin.wait_report("mulai", program=app)["href"] == f"https://{PRIMARY_HOST}/"


def test_no_display_ends_abnormally_with_the_reason(env):
    program_env = env.program_env()
    program_env.pop("DISPLAY", None)
    program_env.pop("WAYLAND_DISPLAY", None)
    result = subprocess.run([str(env.session.exe)], env=program_env, capture_output=True,
                            text=True, timeout=60, check=False)
    assert result.returncode != 0
    assert result.returncode < 0, "ends through a failure report (an abort), not an exit code"
    assert "gagal menjalankan Veltaro PRO Online: " in result.stderr
    assert "cannot open display" in result.stderr
    assert "panicked at" in result.stderr
