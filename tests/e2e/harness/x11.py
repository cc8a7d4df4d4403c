"""Reading and driving X windows through xprop, xwininfo, xdotool and wmctrl.

Every function takes the display name (":0") first; window ids are ints.
"""

import re
import subprocess

_TOOL_TIMEOUT = 20


class X11Error(RuntimeError):
    pass


def run(display, *argv, check=True):
    """Runs an X tool against `display` and returns its standard output."""
    result = subprocess.run(
        list(argv),
        env={"DISPLAY": display, "PATH": "/usr/bin:/bin"},
        stdin=subprocess.DEVNULL,
        capture_output=True,
        text=True,
        timeout=_TOOL_TIMEOUT,
        check=False,
    )
    if check and result.returncode != 0:
        raise X11Error(
            f"{' '.join(argv)} failed ({result.returncode}): {result.stderr.strip()}"
        )
    return result.stdout


def search_pid(display, pid, only_visible=True):
    """Ids of the windows whose _NET_WM_PID is `pid` (mapped ones only by default)."""
    argv = ["xdotool", "search"]
    if only_visible:
        argv.append("--onlyvisible")
    argv += ["--pid", str(pid)]
    result = run(display, *argv, check=False)
    return [int(line) for line in result.split() if line.strip().isdigit()]


def search_name(display, name, only_visible=True):
    argv = ["xdotool", "search", "--all"]
    if only_visible:
        argv.append("--onlyvisible")
    argv += ["--name", "^" + re.escape(name) + "$"]
    result = run(display, *argv, check=False)
    return [int(line) for line in result.split() if line.strip().isdigit()]


def atoms(display, window, prop):
    """The atom names held by an ATOM-list property, empty when it is not set."""
    out = run(display, "xprop", "-id", str(window), prop, check=False)
    if "=" not in out:
        return []
    _, _, value = out.partition("=")
    return [a.strip() for a in value.split(",") if a.strip()]


def net_wm_state(display, window):
    """The window's _NET_WM_STATE as short names: {"FULLSCREEN", "MAXIMIZED_VERT", ...}."""
    prefix = "_NET_WM_STATE_"
    return {a[len(prefix):] if a.startswith(prefix) else a
            for a in atoms(display, window, "_NET_WM_STATE")}


def wm_state(display, window):
    """ICCCM WM_STATE: "Normal", "Iconic", "Withdrawn", or None when not set."""
    out = run(display, "xprop", "-id", str(window), "WM_STATE", check=False)
    match = re.search(r"window state:\s*(\w+)", out)
    return match.group(1) if match else None


def text_property(display, window, prop):
    out = run(display, "xprop", "-id", str(window), prop, check=False)
    match = re.search(r'=\s*"(.*)"\s*$', out.strip(), re.S)
    return match.group(1) if match else None


def cardinal_property(display, window, prop):
    out = run(display, "xprop", "-id", str(window), prop, check=False)
    if "=" not in out:
        return None
    return [int(v.strip()) for v in out.partition("=")[2].split(",") if v.strip()]


def root_window_property(display, prop):
    return run(display, "xprop", "-root", prop, check=False)


def map_state(display, window):
    """"IsViewable", "IsUnMapped" or "IsUnviewable" (None when the window is gone)."""
    out = run(display, "xwininfo", "-id", str(window), check=False)
    match = re.search(r"Map State:\s*(\w+)", out)
    return match.group(1) if match else None


def geometry(display, window):
    """(x, y, width, height) of the client area, x and y relative to the root window."""
    out = run(display, "xwininfo", "-id", str(window))
    values = {}
    for key, label in (("x", "Absolute upper-left X"), ("y", "Absolute upper-left Y"),
                       ("width", "Width"), ("height", "Height")):
        match = re.search(re.escape(label) + r":\s*(-?\d+)", out)
        if not match:
            raise X11Error(f"no {label} in xwininfo output: {out!r}")
        values[key] = int(match.group(1))
    return values["x"], values["y"], values["width"], values["height"]


def active_window(display):
    """The window named by the root's _NET_ACTIVE_WINDOW, or None."""
    out = root_window_property(display, "_NET_ACTIVE_WINDOW")
    match = re.search(r"window id # (0x[0-9a-fA-F]+)", out)
    if not match:
        return None
    value = int(match.group(1), 16)
    return value or None


def screen_size(display):
    out = run(display, "xdotool", "getdisplaygeometry")
    width, height = out.split()
    return int(width), int(height)


def wm_running(display):
    return "window id #" in root_window_property(display, "_NET_SUPPORTING_WM_CHECK")


def set_state(display, window, action, *states):
    """Asks the window manager to add/remove/toggle up to two _NET_WM_STATE values.

    states are wmctrl's names: "fullscreen", "maximized_vert", "maximized_horz",
    "hidden", "above", ...
    """
    if action not in ("add", "remove", "toggle"):
        raise ValueError(action)
    run(display, "wmctrl", "-i", "-r", hex(window), "-b", ",".join((action,) + states))


def activate(display, window):
    """Asks the window manager to raise and focus the window (_NET_ACTIVE_WINDOW)."""
    run(display, "wmctrl", "-i", "-a", hex(window))


def close(display, window):
    """Asks the window manager to close the window gracefully (_NET_CLOSE_WINDOW)."""
    run(display, "wmctrl", "-i", "-c", hex(window))


def minimize(display, window):
    run(display, "xdotool", "windowminimize", str(window))


def key(display, *keys, window=None, delay_ms=None):
    """Presses key combinations ("F11", "shift+F11", "alt+F4") through XTEST.

    The keys go to whichever window has the focus; focus the target first.
    """
    argv = ["xdotool", "key", "--clearmodifiers"]
    if delay_ms is not None:
        argv += ["--delay", str(delay_ms)]
    argv += list(keys)
    run(display, *argv)


def type_text(display, text, delay_ms=12):
    run(display, "xdotool", "type", "--clearmodifiers", "--delay", str(delay_ms), "--", text)


def move_mouse(display, x, y):
    """Moves the pointer to root coordinates (x, y) and waits until it is there."""
    run(display, "xdotool", "mousemove", "--sync", str(x), str(y))


def click(display, x, y, button=1, repeat=1, modifiers=None):
    """Clicks at root coordinates (x, y), holding `modifiers` ("ctrl", "shift+ctrl") if given."""
    move_mouse(display, x, y)
    if modifiers:
        run(display, "xdotool", "keydown", modifiers)
    try:
        run(display, "xdotool", "click", "--repeat", str(repeat), str(button))
    finally:
        if modifiers:
            run(display, "xdotool", "keyup", modifiers)
