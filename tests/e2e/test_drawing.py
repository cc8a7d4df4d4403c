"""What the service's pages draw reaches the screen on the rendering path the
program picks for this machine (without a GPU: no GL compositor): a playing
video keeps showing new frames, a scrolled page shows its lower part, and the
page still gets WebGL."""

import gi

from harness import PRIMARY_HOST, html, wait_for

gi.require_version("GdkPixbuf", "2.0")
from gi.repository import GdkPixbuf  # noqa: E402

MAGENTA, CYAN = (255, 0, 255), (0, 255, 255)
YELLOW, GREEN = (255, 255, 0), (0, 160, 0)


def screen_pixel(display, folder, x, y):
    path = display.screenshot(folder / "layar.png")
    pixbuf = GdkPixbuf.Pixbuf.new_from_file(str(path))
    channels, stride = pixbuf.get_n_channels(), pixbuf.get_rowstride()
    data = pixbuf.get_pixels()
    offset = y * stride + x * channels
    return tuple(data[offset:offset + 3])


def near(pixel, colour):
    return all(abs(a - b) <= 24 for a, b in zip(pixel, colour))


def wait_colour(display, folder, x, y, colour, what):
    wait_for(lambda: near(screen_pixel(display, folder, x, y), colour), 20, what)


def test_video_frames_keep_reaching_the_screen(standin, launch, display, tmp_path):
    # The video shows a canvas's stream; a key changes the canvas's colour.
    standin.page(PRIMARY_HOST, "/", html(
        body='<video id="v" muted style="position:fixed;inset:0;width:100vw;height:100vh;'
             'object-fit:fill"></video>',
        script="""
      document.body.style.cssText = 'margin:0;background:#fff';
      var kanvas = document.createElement('canvas');
      kanvas.width = kanvas.height = 64;
      var g = kanvas.getContext('2d');
      var warna = '#ff00ff';
      setInterval(function () { g.fillStyle = warna; g.fillRect(0, 0, 64, 64); }, 40);
      document.addEventListener('keydown', function (e) { if (e.key === 'c') warna = '#00ffff'; });
      var video = document.getElementById('v');
      video.srcObject = kanvas.captureStream(25);
      video.play().then(function () { lapor('putar', 'ya'); },
                        function (e) { lapor('putar', String(e.name)); });
    """))
    app = launch()
    app.wait_window()
    app.wait_fullscreen()
    assert standin.wait_report("putar", program=app, timeout=20) == "ya"
    wait_colour(display, tmp_path, 960, 540, MAGENTA, "the video's first colour on the screen")
    app.key("c")
    wait_colour(display, tmp_path, 960, 540, CYAN, "the video's next colour on the screen")


def test_scrolling_shows_the_lower_part_and_webgl_is_there(standin, launch, display, tmp_path):
    standin.page(PRIMARY_HOST, "/", html(
        body='<div style="height:3000px;background:#ffff00"></div>'
             '<div style="height:3000px;background:#00a000"></div>',
        script="""
      document.body.style.margin = '0';
      window.addEventListener('scroll', function () {
        if (window.scrollY >= 3000) lapor('gulir', 'bawah');
      });
      lapor('webgl', !!document.createElement('canvas').getContext('webgl'));
    """))
    app = launch()
    app.wait_window()
    app.wait_fullscreen()
    assert standin.wait_report("webgl", program=app) is True
    wait_colour(display, tmp_path, 960, 540, YELLOW, "the top of the page")
    app.key("End")
    assert standin.wait_report("gulir", program=app) == "bawah"
    wait_colour(display, tmp_path, 960, 540, GREEN, "the lower part of the page after scrolling")
