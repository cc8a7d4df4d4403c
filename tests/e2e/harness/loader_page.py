"""The loader page's error panel, found on the screen: the program's own page
cannot report to the stand-in, so tests look for the panel's golden
"Coba Lagi" button instead of waiting a fixed time."""

import gi

from .wait import wait_for

gi.require_version("GdkPixbuf", "2.0")
from gi.repository import GdkPixbuf  # noqa: E402

GOLD = ((180, 255), (130, 215), (20, 120))  # the "Coba Lagi" button's gradient, per channel


def retry_button(path):
    """The box (left, top, right, bottom) of the golden "Coba Lagi" button in
    a screenshot, or None while there is none.

    The button is the one golden block of its size in the lower part of the
    screen (the logo above it holds gold too, but never that low).
    """
    image = GdkPixbuf.Pixbuf.new_from_file(str(path))
    width, height = image.get_width(), image.get_height()
    stride, channels = image.get_rowstride(), image.get_n_channels()
    pixels = image.get_pixels()

    def gold(x, y):
        offset = y * stride + x * channels
        return all(lo <= pixels[offset + i] <= hi for i, (lo, hi) in enumerate(GOLD))

    rows = []  # (y, first x, last x) of the rows holding enough gold, bottom up
    for y in range(height - 1, height * 55 // 100, -1):
        xs = [x for x in range(width // 4, 3 * width // 4, 2) if gold(x, y)]
        if len(xs) >= 30:  # 60 pixels or more, the button's label cut out
            rows.append((y, xs[0], xs[-1]))
        elif rows:
            break  # past the top edge of the lowest golden block
    if not 25 <= len(rows) <= 60:
        return None
    return min(r[1] for r in rows), rows[-1][0], max(r[2] for r in rows), rows[0][0]


def wait_error_panel(env, timeout=30):
    """Waits until the loader page shows its error panel; returns the box of
    its "Coba Lagi" button."""
    shot = env.folder / "loader.png"
    return wait_for(lambda: retry_button(env.display.screenshot(shot)), timeout,
                    "the loader page's error panel")
