"""Waiting for a condition instead of sleeping a fixed time."""

import time


class WaitTimeout(AssertionError):
    """A condition did not come true in time; an assertion failure for pytest."""


def wait_for(condition, timeout, what, interval=0.05):
    """Polls condition() until it returns a truthy value and returns that value.

    Raises WaitTimeout naming `what` (a text, or a callable giving one, called
    only on failure so that it can describe the last state seen).
    """
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() >= deadline:
            text = what() if callable(what) else what
            raise WaitTimeout(f"timed out after {timeout:g} s waiting for {text}")
        time.sleep(interval)
