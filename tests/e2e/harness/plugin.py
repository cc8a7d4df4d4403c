"""pytest fixtures of the real-window tests (loaded by run-e2e with -p harness.plugin).

Fixtures:
    session  the run's environment (work folder, test CA, program path)
    display  Xvfb with openbox, one per test module
    standin  the HTTPS stand-in service, fresh for every test
    env      the test's private user, xdg-open stand-in and program launcher
    launch   env.launch: starts the program, killed again after the test
"""

import shutil
from pathlib import Path

import pytest

from .display import Display
from .env import Session, TestEnv
from .standin import Standin

_DIAGNOSTICS = pytest.StashKey[list]()


def _add_diagnostic(request, title, describe):
    request.node.stash.setdefault(_DIAGNOSTICS, []).append((title, describe))


@pytest.hookimpl(hookwrapper=True)
def pytest_runtest_makereport(item, call):
    outcome = yield
    report = outcome.get_result()
    if report.failed and report.when in ("setup", "call"):
        for title, describe in item.stash.get(_DIAGNOSTICS, []):
            try:
                text = describe()
            except Exception as error:  # a broken describer must not hide the failure
                text = f"(could not describe: {error!r})"
            if text:
                report.sections.append((title, text))


@pytest.fixture(scope="session")
def session():
    s = Session()
    yield s
    if s.keep:
        shutil.copytree(s.work / "runs", s.keep, dirs_exist_ok=True, symlinks=True,
                        ignore_dangling_symlinks=True)


@pytest.fixture(scope="module")
def display(session, request):
    with Display(session.folder(f"display-{request.module.__name__}")) as d:
        yield d


@pytest.fixture
def standin(session, request):
    service = Standin(session.server_cert, session.server_key).start()
    _add_diagnostic(request, "stand-in service log", service.describe)
    try:
        yield service
    finally:
        service.stop()


@pytest.fixture
def env(session, display, request):
    if not display.healthy():
        display.start_window_manager()
    test_env = TestEnv(session, display, session.folder(request.node.name))
    _add_diagnostic(request, "programs", test_env.describe)
    _add_diagnostic(request, "window manager log", lambda: display.log_text("openbox.log"))

    def screenshot():
        path = display.screenshot(test_env.folder / "failure.png")
        if session.keep:
            return str(Path(session.keep) / path.relative_to(session.work / "runs"))
        return f"{path} (set VELTARO_E2E_KEEP=<folder> to keep it)"

    _add_diagnostic(request, "screen at the failure", screenshot)
    before = len(session.system_xdg_open_calls())
    try:
        yield test_env
    finally:
        test_env.stop_programs()
        session.set_online(True)
    reached = session.system_xdg_open_calls()[before:]
    assert not reached, f"the system's xdg-open was reached: {reached}"


@pytest.fixture
def launch(env):
    return env.launch
