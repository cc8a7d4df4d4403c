"""Where the web view keeps cookies, storage and cache: the XDG folders named
after the identifier, by the base-directory rules, for the user alone; never
the working folder, and never through a planted link."""

import os
import stat
import subprocess
from contextlib import contextmanager

import pytest

from harness import IDENTIFIER, PRIMARY_HOST, html, wait_for

SET_COOKIE = """
document.cookie = 'kue=manis; max-age=86400; path=/; secure';
localStorage.setItem('simpan', 'ada');
lapor('siap', document.cookie);
"""


@contextmanager
def passwd_home(env, home):
    """The password database names `home` as the user's home, in the test run's namespace."""
    lines = []
    uid = str(os.geteuid())
    for line in open("/etc/passwd").read().splitlines():
        fields = line.split(":")
        if len(fields) == 7 and fields[2] == uid:
            fields[5] = str(home)
        lines.append(":".join(fields))
    copy = env.folder / "passwd"
    copy.write_text("\n".join(lines) + "\n")
    subprocess.run(["mount", "--bind", str(copy), "/etc/passwd"], check=True)
    try:
        yield
    finally:
        subprocess.run(["umount", "/etc/passwd"], check=True)


def mode(path):
    return stat.S_IMODE(os.lstat(path).st_mode)


def cwd_folder(env):
    folder = env.folder / "kerja"
    folder.mkdir()
    return folder


@pytest.mark.parametrize("variables, where", [
    # A relative HOME is ignored while the XDG variables are absolute.
    ({"HOME": "rumah"}, "profile"),
    # Empty and relative XDG variables and HOME: the password database's home.
    ({"HOME": "", "XDG_DATA_HOME": "", "XDG_CACHE_HOME": "relatif/cache"}, "passwd"),
    ({"HOME": "rumah", "XDG_DATA_HOME": "data", "XDG_CACHE_HOME": ""}, "passwd"),
], ids=["relative-home", "empty-home", "relative-everything"])
def test_data_folders_follow_the_xdg_rules_and_are_the_users_alone(standin, env, launch, variables, where):
    standin.page(PRIMARY_HOST, "/", html(script=SET_COOKIE))
    work = cwd_folder(env)
    home = env.folder / "rumah-pw"
    home.mkdir()
    if where == "profile":
        data, cache = env.profile.data_dir, env.profile.cache_dir
    else:
        data = home / ".local" / "share" / IDENTIFIER
        cache = home / ".cache" / IDENTIFIER
    with passwd_home(env, home):
        app = launch(env=variables, cwd=work)
        app.wait_window()
        assert standin.wait_report("siap", program=app) == "kue=manis"
        cookies = data / "cookies.sqlite"
        wait_for(lambda: cookies.exists() and cookies.stat().st_size > 0, 20, "the cookie to be stored")
        assert mode(data) == 0o700
        assert mode(cache) == 0o700
        assert mode(cookies) == 0o600
        assert os.listdir(work) == []
        app.kill()


def test_existing_folders_and_cookie_file_of_ours_are_narrowed(standin, env, launch):
    profile = env.profile
    profile.data_dir.mkdir(mode=0o755)
    profile.cache_dir.mkdir()
    os.chmod(profile.data_dir, 0o755)
    os.chmod(profile.cache_dir, 0o777)
    cookies = profile.data_dir / "cookies.sqlite"
    cookies.touch()
    os.chmod(cookies, 0o644)
    standin.page(PRIMARY_HOST, "/", html(script=SET_COOKIE))
    app = launch()
    app.wait_window()
    assert standin.wait_report("siap", program=app) == "kue=manis"
    wait_for(lambda: cookies.stat().st_size > 0, 20, "the cookie to be stored")
    assert (mode(profile.data_dir), mode(profile.cache_dir), mode(cookies)) == (0o700, 0o700, 0o600)


@pytest.mark.parametrize("which", ["data", "cache", "cookies"])
def test_a_link_planted_at_a_data_folder_is_refused(standin, env, launch, which):
    profile = env.profile
    outside = env.folder / "luar"
    outside.mkdir()
    os.chmod(outside, 0o755)
    if which == "cookies":
        profile.data_dir.mkdir(mode=0o700)
        planted = profile.data_dir / "cookies.sqlite"
        (outside / "kue.sqlite").touch()
        os.chmod(outside / "kue.sqlite", 0o644)
        planted.symlink_to(outside / "kue.sqlite")
    else:
        planted = profile.data_dir if which == "data" else profile.cache_dir
        planted.symlink_to(outside)
    app = launch()
    assert app.wait_exit(60) != 0
    assert f'"{planted}" is a symbolic link; refused' in app.stderr()
    assert os.readlink(planted) == str(outside / "kue.sqlite" if which == "cookies" else outside)
    assert os.listdir(outside) == (["kue.sqlite"] if which == "cookies" else [])
    assert mode(outside) == 0o755


def test_without_an_absolute_home_no_window_is_made(standin, env, launch):
    work = cwd_folder(env)
    with passwd_home(env, "rumah"):
        app = launch(env={"HOME": "rumah", "XDG_DATA_HOME": "", "XDG_CACHE_HOME": "cache"}, cwd=work)
        assert app.wait_exit(60) != 0
    assert "no absolute home folder" in app.stderr()
    assert os.listdir(work) == []
