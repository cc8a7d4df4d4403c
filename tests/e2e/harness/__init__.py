"""Harness for the real-window tests: a virtual display with a window manager,
an HTTPS stand-in for the online service, an xdg-open stand-in, and control of
the started program. See tests/e2e/README.md."""

from .display import Display
from .env import IDENTIFIER, Profile, Session, TestEnv
from .program import WINDOW_TITLE, Program
from .standin import (ALTERNATE_HOST, LOOKALIKE_HOST, OTHER_HOST, PRIMARY_HOST, Standin,
                      html)
from .wait import WaitTimeout, wait_for

__all__ = [
    "ALTERNATE_HOST", "Display", "IDENTIFIER", "LOOKALIKE_HOST", "OTHER_HOST", "PRIMARY_HOST",
    "Profile", "Program", "Session", "Standin", "TestEnv", "WINDOW_TITLE", "WaitTimeout",
    "html", "wait_for",
]
