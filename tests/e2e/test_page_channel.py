"""The page-message channel against hostile pages: oversized bodies from a
frame of another site, malformed messages that carry the key, and page
scripts that hook built-ins to catch the invoke key."""

from harness import OTHER_HOST, PRIMARY_HOST, html

PROBE_JS = """
function coba(name, cmd, args) {
  return window.__kerangka.invoke(cmd, args).then(
    function (v) { return lapor(name, {ok: true, value: v === undefined ? null : v}); },
    function (e) { return lapor(name, {ok: false, value: String(e)}); });
}
"""


def start(launch, standin, script, body=""):
    standin.page(PRIMARY_HOST, "/", html(body=body, script=PROBE_JS + script))
    app = launch()
    app.wait_window()
    return app


def peak_rss_mib(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) / 1024
    raise AssertionError("no VmHWM")


def test_oversized_bodies_from_a_foreign_frame_cost_little(standin, launch):
    # The frame (another site, without the key) posts eight bodies of 32 MiB
    # of nested JSON at once; the page keeps calling commands meanwhile.
    standin.page(OTHER_HOST, "/bingkai", html(script="""
      var body = '{"cmd":"tutup_aplikasi","args":' + '['.repeat(32 * 1024 * 1024) ;
      var sent = [];
      for (var i = 0; i < 8; i++) {
        sent.push(fetch('kerangka-ipc://localhost/', {method: 'POST', body: body,
                                                       headers: {'Content-Type': 'text/plain'}})
          .then(function () { return 'jawaban'; }, function () { return 'gagal'; }));
      }
      lapor('dikirim', true);
      Promise.all(sent).then(function (all) { lapor('bingkai', all); });
    """))
    app = start(launch, standin, """
      lapor('siap', true);
      var n = 0;
      function lagi() {
        coba('versi' + n, 'plugin:app|version').then(function () { if (++n < 5) setTimeout(lagi, 200); });
      }
      lagi();
    """, body=f"<iframe src='https://{OTHER_HOST}/bingkai'></iframe>")
    assert standin.wait_report("siap", program=app)
    before = peak_rss_mib(app.pid)
    assert standin.wait_report("dikirim", timeout=60, program=app)
    for i in range(5):
        assert standin.wait_report(f"versi{i}", timeout=60, program=app) == {"ok": True, "value": "1.0.0"}
    assert standin.wait_report("bingkai", timeout=120, program=app) == ["gagal"] * 8
    assert app.running()
    # The bodies are read no further than the bound and never parsed. The
    # engine itself holds some of what was sent (about 130 MiB of the 256,
    # more under the address sanitizer); parsing it all would take gigabytes.
    grown = peak_rss_mib(app.pid) - before
    assert grown < 1024, f"the program grew by {grown:.0f} MiB"


def test_keyed_messages_that_cannot_be_read_get_a_clear_refusal(standin, launch):
    app = start(launch, standin, r"""
      coba('surrogat', 'buka_tautan', {url: 'https://x.test/\ud800'}).then(function () {
        return coba('besar', 'buka_tautan', {url: 'https://x.test/' + 'a'.repeat(2 * 1024 * 1024)});
      }).then(function () {
        return coba('sesudah', 'plugin:app|version');
      });
    """)
    surrogate = standin.wait_report("surrogat", program=app)
    assert surrogate["ok"] is False
    assert surrogate["value"].startswith("invalid page request: "), surrogate
    assert standin.wait_report("besar", timeout=60, program=app) == {
        "ok": False, "value": "invalid page request: larger than 1048576 bytes"}
    assert standin.wait_report("sesudah", program=app) == {"ok": True, "value": "1.0.0"}


HOOKS_JS = r"""
  // Everything the page can reach that the shell's scripts might touch after
  // this point: a catch for anything that looks like a message with the key.
  var tangkap = [];
  var asliApply = Function.prototype.apply;
  var stringifyAsli = JSON.stringify;
  var punya = Object.prototype.hasOwnProperty;
  var sedang = false;
  function lihat(v) {
    if (sedang) return;  // the hooks below run inside this function too
    sedang = true;
    try {
      var s = typeof v === 'string' ? v : (v && typeof v === 'object' ? stringifyAsli(v) : '');
      if (s && (s.indexOf('"key"') >= 0 || s.indexOf('key:') >= 0)) tangkap.push(s.slice(0, 200));
      if (v && typeof v === 'object' && Reflect.apply(punya, v, ['key'])) tangkap.push('key member');
    } catch (e) {}
    sedang = false;
  }
  Object.defineProperty(Object.prototype, 'args', {configurable: true, set: function (v) {
    lihat(this);
    Object.defineProperty(this, 'args', {value: v, writable: true, enumerable: true, configurable: true});
  }});
  Object.defineProperty(Object.prototype, 'bytes', {configurable: true, set: function (v) {
    lihat(this);
    Object.defineProperty(this, 'bytes', {value: v, writable: true, enumerable: true, configurable: true});
  }});
  ['body', 'signal', 'integrity', 'window', 'keepalive', 'mode', 'priority', 'duplex'].forEach(function (name) {
    Object.defineProperty(Object.prototype, name, {configurable: true, get: function () { lihat(this); }});
  });
  Object.prototype.toJSON = function () { lihat(this); return this; };
  Function.prototype.call = function () {
    lihat(this);
    for (var i = 0; i < arguments.length; i++) lihat(arguments[i]);
    return asliApply.bind(this)(arguments[0], Array.prototype.slice.bind(arguments)(1));
  };
  Function.prototype.apply = function (self, list) {
    lihat(self);
    if (list) for (var i = 0; i < list.length; i++) lihat(list[i]);
    return asliApply.bind(this)(self, list);
  };
  var asliThen = Promise.prototype.then;
  Promise.prototype.then = function (a, b) { lihat(this); return asliThen.bind(this)(a, b); };
  JSON.stringify = function (v) { lihat(v); return stringifyAsli(v); };
"""


def test_page_hooks_on_built_ins_never_see_the_key(standin, launch):
    app = start(launch, standin, HOOKS_JS + """
      var selesai = [];
      selesai.push(window.__KX_LAYAR_PENUH().then(function (v) { return 'layar:' + v; }));
      selesai.push(window.__kerangka.invoke('plugin:app|version', {x: [1, {y: 2}]}).then(
          function (v) { return 'versi:' + v; }));
      selesai.push(window.__kerangka.invoke('plugin:app|name', new Uint8Array([1, 2])).then(
          function (v) { return 'nama:' + v; }));
      Promise.all(selesai).then(function (hasil) {
        var laporan = Object.create(null);
        laporan.hasil = hasil;
        laporan.tangkap = tangkap;
        return lapor('kait', laporan);
      });
    """)
    report = standin.wait_report("kait", program=app)
    assert report["hasil"] == ["layar:false", "versi:1.0.0", "nama:Veltaro PRO Online"]
    assert report["tangkap"] == []
