"""The three native commands as pages call them through the shell's invoke
function, from each kind of origin, with their answers and refusals."""

import json
import os
import re
import time

from harness import ALTERNATE_HOST, OTHER_HOST, PRIMARY_HOST, html, wait_for
from harness.loader_page import wait_error_panel

# Calls one command and reports its outcome as {ok, value}.
PROBE_JS = """
function coba(name, cmd, args) {
  return window.__kerangka.invoke(cmd, args).then(
    function (v) { return lapor(name, {ok: true, value: v === undefined ? null : v}); },
    function (e) { return lapor(name, {ok: false, value: e}); });
}
"""


def service_page(standin, host, path, script, body=""):
    standin.page(host, path, html(body=body, script=PROBE_JS + script))


def start(launch, standin, script, body="", **kwargs):
    """The program, its loader page gone on to the primary host's start page
    that runs `script`."""
    service_page(standin, PRIMARY_HOST, "/", script, body=body)
    app = launch(**kwargs)
    app.wait_window()
    return app


def ok(value):
    return {"ok": True, "value": value}


def refused(text):
    return {"ok": False, "value": text}


def invalid_args(reason):
    return refused(f"invalid args `url` for command `buka_tautan`: {reason}")


def test_fullscreen_toggle_answers_false_then_true_and_leaves_maximized(standin, launch):
    app = start(launch, standin, """
      lapor('siap', true).then(function () {
        setTimeout(function () { coba('pertama', 'alih_layar_penuh'); }, 1500);
      });
    """)
    assert standin.wait_report("siap", program=app)
    assert app.is_fullscreen()
    assert standin.wait_report("pertama", program=app) == ok(False)
    app.wait_state(present={"MAXIMIZED_VERT", "MAXIMIZED_HORZ"}, absent={"FULLSCREEN"})


def test_fullscreen_toggle_twice(standin, launch):
    app = start(launch, standin, """
      coba('pertama', 'alih_layar_penuh').then(function () {
        setTimeout(function () { coba('kedua', 'alih_layar_penuh'); }, 1500);
      });
    """)
    assert standin.wait_report("pertama", program=app) == ok(False)
    assert standin.wait_report("kedua", program=app) == ok(True)
    app.wait_fullscreen(True)


def test_argument_errors_and_unknown_names(standin, launch):
    app = start(launch, standin, """
      var cases = [
        ['kosong', 'buka_tautan', {}],
        ['bukan_objek', 'buka_tautan', [1, 2]],
        ['null', 'buka_tautan', null],
        ['angka', 'buka_tautan', {url: 5}],
        ['negatif', 'buka_tautan', {url: -7}],
        ['pecahan', 'buka_tautan', {url: 1.5}],
        ['bulat_pecahan', 'buka_tautan', {url: 2.0e20}],
        ['benar', 'buka_tautan', {url: true}],
        ['url_null', 'buka_tautan', {url: null}],
        ['larik', 'buka_tautan', {url: ['https://a.b/']}],
        ['peta', 'buka_tautan', {url: {}}],
        ['bita', 'buka_tautan', new Uint8Array([1, 2, 3])],
        ['skema', 'buka_tautan', {url: 'ftp://example.test/'}],
        ['besar', 'buka_tautan', {url: 'HTTPS://lain.example.test/'}],
        ['spasi', 'buka_tautan', {url: 'https://lain.example.test/a b'}],
        ['tidak_ada', 'tidak_ada', {}],
        ['huruf_besar', 'Tutup_aplikasi', {}],
        ['kosong_nama', '', {}]
      ];
      cases.reduce(function (p, c) {
        return p.then(function () { return coba(c[0], c[1], c[2]); });
      }, Promise.resolve()).then(function () { lapor('selesai', true); });
    """)
    missing = invalid_args("command buka_tautan missing required key url")
    expected = {
        "kosong": missing,
        "bukan_objek": missing,
        "null": missing,
        "angka": invalid_args("invalid type: integer `5`, expected a string"),
        "negatif": invalid_args("invalid type: integer `-7`, expected a string"),
        "pecahan": invalid_args("invalid type: floating point `1.5`, expected a string"),
        "bulat_pecahan": invalid_args("invalid type: floating point `2e20`, expected a string"),
        "benar": invalid_args("invalid type: boolean `true`, expected a string"),
        "url_null": invalid_args("invalid type: null, expected a string"),
        "larik": invalid_args("invalid type: sequence, expected a string"),
        "peta": invalid_args("invalid type: map, expected a string"),
        "bita": invalid_args("command buka_tautan expected a value for key url but the IPC "
                             "call used a bytes payload"),
        "skema": refused("Tautan tidak didukung"),
        "besar": refused("Tautan tidak didukung"),
        "spasi": refused("Tautan tidak didukung"),
        "tidak_ada": refused("Command tidak_ada not found"),
        "huruf_besar": refused("Command Tutup_aplikasi not found"),
        "kosong_nama": refused("Command  not found"),
    }
    assert standin.wait_report("selesai", program=app)
    for name, want in expected.items():
        assert standin.wait_report(name, timeout=1) == want, name
    assert app.running()


def test_open_link_hands_exactly_the_link_to_xdg_open(standin, env, launch):
    link = "https://lain.example.test/rapor?a=1&b=%20x#bagian\u200b\u00e9<|>^\\"
    app = start(launch, standin, f"""
      coba('buka', 'buka_tautan', {{url: {link!r}, lain: 1}});
      coba('http', 'buka_tautan', {{url: 'http://'}});
    """)
    assert standin.wait_report("buka", program=app) == ok(None)
    assert standin.wait_report("http", program=app) == ok(None)
    calls = env.wait_xdg_open(2)
    assert sorted(calls) == sorted([[link], ["http://"]])
    # Never waited for, yet reaped: no zombie child stays behind.
    wait_for(lambda: not zombie_children(app.pid), 10, "the ended xdg-open to be reaped")


# An opener that records when it starts and ends, and ends only once the
# test lets it.
SLOW_XDG_OPEN = """#!/usr/bin/python3
import json, os, sys, time
def log(what):
    line = json.dumps({{"what": what, "argv": sys.argv[1:], "pid": os.getpid(),
                       "time": time.monotonic()}}) + "\\n"
    fd = os.open({log!r}, os.O_WRONLY | os.O_APPEND | os.O_CREAT, 0o600)
    os.write(fd, line.encode())
    os.close(fd)
log("mulai")
while not os.path.exists({release!r}):
    time.sleep(0.02)
log("selesai")
"""


def test_a_flood_of_links_runs_at_most_eight_openers_and_a_later_click_still_opens(standin, env, launch):
    folder = env.folder / "pembuka-lambat"
    folder.mkdir()
    log, release = folder / "log", folder / "lepas"
    opener = folder / "xdg-open"
    opener.write_text(SLOW_XDG_OPEN.format(log=str(log), release=str(release)))
    opener.chmod(0o755)

    def entries(what=None):
        found = [json.loads(line) for line in log.read_text().splitlines()] if log.exists() else []
        return [e for e in found if what is None or e["what"] == what]

    app = start(launch, standin, """
      var semua = [];
      for (var i = 0; i < 50; i++) {
        semua.push(window.__kerangka.invoke('buka_tautan', {url: 'https://lain.example.test/banjir/' + i})
          .then(function () { return 'ok'; }, function (e) { return e; }));
      }
      Promise.all(semua).then(function (jawaban) { lapor('banjir', jawaban); });
    """, body="<a href='https://lain.example.test/klik' style='position:fixed;left:0;top:0;"
              "width:100%;height:300px;display:block'>klik</a>",
                env={"PATH": f"{folder}:/usr/local/bin:/usr/bin:/bin"})
    answers = standin.wait_report("banjir", program=app)
    assert answers.count("ok") == 8, answers
    assert answers.count("too many links are being opened") == 42, answers
    wait_for(lambda: len(entries("mulai")) == 8, 20, lambda: f"8 openers to start; log {entries()}")

    release.touch()
    wait_for(lambda: len(entries("selesai")) == 8, 20, lambda: f"8 openers to end; log {entries()}")
    # Ended and reaped by the program: their slots are free again.
    pids = [e["pid"] for e in entries("mulai")]
    wait_for(lambda: not any(os.path.exists(f"/proc/{pid}") for pid in pids), 20,
             "the ended openers to be reaped")
    app.click(400, 150, focus=True)
    wait_for(lambda: len(entries("mulai")) == 9, 20, lambda: f"the click to open; log {entries()}")
    assert entries("mulai")[-1]["argv"] == ["https://lain.example.test/klik"]
    wait_for(lambda: len(entries("selesai")) == 9, 20, "the last opener to end")

    # Never more than eight at once.
    running, most = 0, 0
    for entry in sorted(entries(), key=lambda e: (e["time"], e["what"] == "mulai")):
        running += 1 if entry["what"] == "mulai" else -1
        most = max(most, running)
    assert most == 8
    flooded = sorted(e["argv"][0] for e in entries("mulai")[:8])
    assert all(link.startswith("https://lain.example.test/banjir/") for link in flooded)


def zombie_children(pid):
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as stat:
                fields = stat.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        if fields[0] == "Z" and int(fields[1]) == pid:
            found.append(int(entry))
    return found


def test_open_link_without_xdg_open_on_the_path(standin, env, launch):
    app = start(launch, standin, "coba('buka', 'buka_tautan', {url: 'https://lain.example.test/'});",
                xdg_open=False)
    assert standin.wait_report("buka", program=app) == refused("program not found")
    assert env.xdg_open_calls() == []


def test_commands_from_the_alternate_host(standin, launch):
    service_page(standin, ALTERNATE_HOST, "/cadangan", "coba('alih', 'alih_layar_penuh');")
    app = start(launch, standin, f"location.replace('https://{ALTERNATE_HOST}/cadangan');")
    assert standin.wait_report("alih", program=app) == ok(False)


def test_commands_refused_from_other_origins(standin, env, launch):
    # Another site, a subdomain of the service, a look-alike host and the
    # service at a port of its own: none is an origin the commands accept.
    order = [f"https://{OTHER_HOST}/p", "https://sub.online.veltaro.id/p",
             "https://xonline.veltaro.id/p", f"https://{PRIMARY_HOST}:8443/p"]
    for url, nxt in zip(order[:3], order[1:]):
        service_page(standin, url.split("/")[2], "/p", f"""
          coba('alih', 'alih_layar_penuh').then(function () {{
            return coba('buka', 'buka_tautan', {{url: 'https://lain.example.test/'}});
          }}).then(function () {{ return coba('tidak_ada', 'tidak_ada'); }}).then(function () {{
            location.replace({nxt!r});
          }});
        """)
    service_page(standin, PRIMARY_HOST, "/p", "coba('alih', 'alih_layar_penuh');")
    app = start(launch, standin, f"location.replace({order[0]!r});")
    for url in order[:3]:
        report = standin.wait_report("alih", program=app, full=True)
        assert report.href == url
        assert report.value == refused("Command alih_layar_penuh not allowed by ACL"), url
        assert standin.wait_report("buka") == refused("Command buka_tautan not allowed by ACL")
        assert standin.wait_report("tidak_ada") == refused("Command tidak_ada not allowed by ACL")
    report = standin.wait_report("alih", program=app, full=True)
    assert report.href == order[3]
    assert report.value == refused("Command alih_layar_penuh not allowed by ACL")
    assert app.is_fullscreen()
    assert env.xdg_open_calls() == []


def test_wrong_key_gets_no_answer_and_runs_nothing(standin, launch):
    app = start(launch, standin, """
      function kirim(name, key) {
        var body = JSON.stringify({cmd: 'tutup_aplikasi', key: key, args: {}});
        var selesai = false;
        var hasil = fetch('kerangka-ipc://localhost/', {method: 'POST', body: body,
                                                         headers: {'Content-Type': 'text/plain'}})
          .then(function (r) { return r.text(); })
          .then(function (t) { selesai = true; return lapor(name, 'jawaban: ' + t); },
                function () { selesai = true; return lapor(name, 'gagal'); });
        return hasil;
      }
      kirim('kunci_salah', '00000000000000000000').then(function () {
        return kirim('tanpa_kunci', '');
      }).then(function () {
        // The shell's own invoke function still works afterwards.
        return coba('alih', 'alih_layar_penuh');
      });
    """)
    assert standin.wait_report("kunci_salah", program=app) == "gagal"
    assert standin.wait_report("tanpa_kunci", program=app) == "gagal"
    assert standin.wait_report("alih", program=app) == ok(False)
    assert app.running()
    lines = [line for line in app.stderr().splitlines() if "invoke key" in line]
    assert len(lines) == 2, app.stderr()
    for line in lines:
        assert "tutup_aplikasi" in line
        # Neither the per-run key nor any other 20-character key is written out.
        assert not re.search(r"[0-9A-Za-z.\-:+=^!/*?&<>()\[\]{}@%$#]{20}", line.replace(
            "https://online.veltaro.id", "")), line


def test_a_frame_of_another_site_is_refused(standin, launch):
    standin.page(OTHER_HOST, "/bingkai", html(script=PROBE_JS + "coba('bingkai', 'alih_layar_penuh');"))
    app = start(launch, standin, "coba('induk', 'tidak_ada');",
                body=f"<iframe src='https://{OTHER_HOST}/bingkai'></iframe>")
    assert standin.wait_report("induk", program=app) == refused("Command tidak_ada not found")
    assert standin.wait_report("bingkai", program=app) == refused(
        "Command alih_layar_penuh not allowed by ACL")
    assert app.is_fullscreen()


def test_close_command_ends_with_exit_code_zero(standin, launch):
    app = start(launch, standin, "coba('tutup', 'tutup_aplikasi');")
    assert app.wait_exit(30) == 0


def test_closing_the_window_ends_with_exit_code_zero(standin, launch):
    app = start(launch, standin, "lapor('siap', true);")
    assert standin.wait_report("siap", program=app)
    app.close_via_wm()
    assert app.wait_exit(30) == 0


def test_alt_f4_ends_with_exit_code_zero(standin, launch):
    app = start(launch, standin, "lapor('siap', true);")
    assert standin.wait_report("siap", program=app)
    app.alt_f4()
    assert app.wait_exit(30) == 0


def test_f11_on_the_loader_page_toggles_full_screen(standin, env, launch):
    # With the service down the loader page (local origin) stays; the bridge
    # script's F11 handler calls alih_layar_penuh from there.
    standin.down()
    app = launch()
    app.wait_window()
    app.wait_fullscreen()
    wait_error_panel(env)  # the page has loaded and its attempt has ended
    app.key("F11")
    app.wait_state(present={"MAXIMIZED_VERT", "MAXIMIZED_HORZ"}, absent={"FULLSCREEN"})
    app.key("F11")
    app.wait_fullscreen(True)
    app.key("shift+F11")
    app.wait_fullscreen(False)
    assert app.running()


def test_close_button_of_the_loader_page_ends_with_exit_code_zero(standin, env, launch):
    standin.down()
    app = launch()
    app.wait_window()
    wait_error_panel(env)  # the attempt lasts 2.2 s before the panel with its buttons shows
    app.key("Tab", "Tab", "Return")
    assert app.wait_exit(30) == 0


def test_f11_on_a_service_page(standin, launch):
    app = start(launch, standin, "lapor('siap', true);")
    assert standin.wait_report("siap", program=app)
    app.wait_fullscreen()
    app.key("F11")
    app.wait_state(present={"MAXIMIZED_VERT", "MAXIMIZED_HORZ"}, absent={"FULLSCREEN"})
