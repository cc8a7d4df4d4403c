"""The stand-in for the online service: a threaded HTTPS server on 127.0.0.1.

It answers for every host the test hosts file maps to 127.0.0.1, with pages a
test registers per host and path, a default start page on the service's
hosts, the favicon the loader page probes, downloads, and a report endpoint
through which pages tell the test what they saw:

    standin.page("online.veltaro.id", "/", standin.html(script="lapor('x', 1)"))
    ...
    assert standin.wait_report("x") == 1

Every request is logged with its host, path and time. The whole service can be
taken down (connection refused) or made to hang (connections accepted and
never answered).
"""

import json
import socket
import ssl
import struct
import threading
import time
import zlib
from dataclasses import dataclass, field
from http.server import BaseHTTPRequestHandler
from urllib.parse import quote, unquote, urlsplit

from .wait import WaitTimeout

PRIMARY_HOST = "online.veltaro.id"
ALTERNATE_HOST = "cadangan.veltaro.id"
SERVICE_HOSTS = (PRIMARY_HOST, ALTERNATE_HOST)
OTHER_HOST = "lain.example.test"
LOOKALIKE_HOST = "xonline.veltaro.id"

REPORT_PATH = "/__lapor"
REPORT_SCRIPT_PATH = "/__lapor.js"

# Sends a report to the stand-in that served the page. The body is text/plain
# so that no CORS preflight is needed; keepalive lets a report made just before
# the page goes away still arrive.
REPORT_JS = """\
(function () {
  function lapor(name, value, base) {
    var body = JSON.stringify({name: String(name), value: value === undefined ? null : value,
                               href: String(location.href)});
    return fetch((base || '') + '/__lapor', {method: 'POST', body: body, keepalive: true,
                 headers: {'Content-Type': 'text/plain'}, mode: base ? 'cors' : 'same-origin'})
      .then(function () { return true; }, function () { return false; });
  }
  window.lapor = lapor;
  window.addEventListener('error', function (e) {
    lapor('__error', String(e.message) + ' @ ' + e.filename + ':' + e.lineno);
  });
})();
"""

# The default start page on the service's hosts: it reports what the bridge
# script left for it.
DEFAULT_START_SCRIPT = """\
lapor('mulai', {
  href: location.href,
  title: document.title,
  kerangka: typeof window.__kerangka,
  invoke: window.__kerangka ? typeof window.__kerangka.invoke : 'undefined',
  desktop: window.__KX_DESKTOP === undefined ? null : window.__KX_DESKTOP,
  layarPenuh: typeof window.__KX_LAYAR_PENUH,
  tutup: typeof window.__KX_TUTUP,
  userAgent: navigator.userAgent,
  onLine: navigator.onLine
});
"""


def _png_1x1():
    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data
                + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

    header = struct.pack(">IIBBBBB", 1, 1, 8, 6, 0, 0, 0)
    pixels = zlib.compress(b"\x00\xe8\xbe\x58\xff")
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", pixels)
            + chunk(b"IEND", b""))


FAVICON_PNG = _png_1x1()


def html(body="", script="", title="Veltaro stand-in", head=""):
    """A UTF-8 HTML document that loads the report helper before `script`."""
    return (
        "<!DOCTYPE html>\n<html lang=\"id\"><head><meta charset=\"utf-8\">"
        f"<title>{title}</title>"
        f"<script src=\"{REPORT_SCRIPT_PATH}\"></script>{head}</head>\n"
        f"<body>{body}\n<script>\n{script}\n</script></body></html>\n"
    )


def is_service_host(host):
    """The service's hosts and their subdomains."""
    return any(host == h or host.endswith("." + h) for h in SERVICE_HOSTS)


@dataclass
class Page:
    body: bytes
    status: int = 200
    content_type: str = "text/html; charset=utf-8"
    headers: dict = field(default_factory=dict)
    delay: float = 0.0
    hang: bool = False
    cut: int = None


@dataclass
class Request:
    """One request as the stand-in saw it."""

    method: str
    host: str
    port: int
    path: str
    query: str
    headers: dict
    body: bytes
    time: float  # time.monotonic() at arrival
    wall_time: float

    @property
    def target(self):
        return self.path + ("?" + self.query if self.query else "")


@dataclass
class Report:
    name: str
    value: object
    href: str
    host: str
    time: float


class Standin:
    """Run with `start()` / `stop()` or as a context manager."""

    def __init__(self, cert_file, key_file, ports=(443, 8443), address="127.0.0.1"):
        self.address = address
        self.ports = tuple(ports)
        self._tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        self._tls.load_cert_chain(cert_file, key_file)
        self._tls.set_alpn_protocols(["http/1.1"])
        self._lock = threading.Condition()
        self._pages = {}
        self._requests = []
        self._reports = []
        self._consumed = {}
        self._errors = []
        self._listeners = {}
        self._listener_threads = []
        self._connections = set()
        self._accepted = []
        self._hanging = False
        self._release = threading.Event()
        self._stopped = False

    # -- life cycle ---------------------------------------------------------

    def start(self):
        self.up()
        return self

    def stop(self):
        with self._lock:
            self._stopped = True
        self._release.set()
        self.down()

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()

    def up(self):
        """Listens (again) and answers normally: ends down() and hang()."""
        with self._lock:
            self._hanging = False
            old_release, self._release = self._release, threading.Event()
        old_release.set()
        for port in self.ports:
            if port in self._listeners:
                continue
            sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            sock.bind((self.address, port))
            sock.listen(128)
            self._listeners[port] = sock
            thread = threading.Thread(target=self._accept_loop, args=(sock, port),
                                      name=f"standin-accept-{port}", daemon=True)
            thread.start()
            self._listener_threads.append(thread)

    def down(self):
        """Closes the listening sockets and every open connection: connections are refused."""
        for sock in self._listeners.values():
            _shutdown(sock)
        self._listeners.clear()
        for thread in self._listener_threads:
            thread.join(timeout=10)
        self._listener_threads.clear()
        with self._lock:
            connections = list(self._connections)
        for conn in connections:
            _shutdown(conn)

    def hang(self):
        """Accepts connections and never answers, until up() or stop().

        Open keep-alive connections are closed so that the next request of a
        client opens a new, hanging one.
        """
        with self._lock:
            self._hanging = True
            connections = list(self._connections)
        for conn in connections:
            _shutdown(conn)
        if not self._listeners:
            self.up()
            with self._lock:
                self._hanging = True

    # -- what is served -----------------------------------------------------

    def page(self, host, path, body, status=200, headers=None,
             content_type="text/html; charset=utf-8", delay=0.0, hang=False, cut=None):
        """Serves `body` (text or bytes) at https://host/path ("*" as host: every host).

        delay: seconds to wait before answering; hang: never answer; cut: break
        the connection after that many bytes of the body (its full length announced).
        """
        if isinstance(body, str):
            body = body.encode("utf-8")
        with self._lock:
            self._pages[(host.lower(), path)] = Page(body, status, content_type,
                                                      dict(headers or {}), delay, hang, cut)

    def script_page(self, host, path, script, body="", title="Veltaro stand-in"):
        """A page that runs `script` after the report helper (lapor) is loaded."""
        self.page(host, path, html(body=body, script=script, title=title))

    def download(self, host, path, data, filename, content_type="application/octet-stream", **options):
        """Serves `data` as an attachment named `filename` (a name beyond ASCII goes
        as UTF-8 in filename*); `options` as for page()."""
        if isinstance(data, str):
            data = data.encode("utf-8")
        if filename.isascii():
            disposition = f'attachment; filename="{filename}"'
        else:
            disposition = "attachment; filename*=UTF-8''" + quote(filename, safe="")
        self.page(host, path, data, content_type=content_type,
                  headers={"Content-Disposition": disposition}, **options)

    def remove_page(self, host, path):
        with self._lock:
            self._pages.pop((host.lower(), path), None)

    @staticmethod
    def url(host=PRIMARY_HOST, path="/", port=443):
        return f"https://{host}{'' if port == 443 else f':{port}'}{path}"

    # -- what was seen ------------------------------------------------------

    def requests(self, host=None, path=None, method=None):
        with self._lock:
            return [r for r in self._requests if _matches(r, host, path, method)]

    def wait_request(self, host=None, path=None, method=None, timeout=30, after=0.0):
        """The first request (arrived after monotonic time `after`) that matches."""
        def find():
            for r in self._requests:
                if r.time >= after and _matches(r, host, path, method):
                    return r
            return None

        with self._lock:
            found = self._lock.wait_for(find, timeout)
            if found:
                return found
            seen = [f"{r.method} {r.host}:{r.port}{r.target}" for r in self._requests]
        raise WaitTimeout(
            f"timed out after {timeout:g} s waiting for a request host={host} path={path}; "
            f"seen: {seen}; errors: {self.errors()}")

    def accepted(self, port=None):
        """Arrival times (time.monotonic()) of the TCP connections accepted, hanging ones too."""
        with self._lock:
            return [t for t, p in self._accepted if port is None or p == port]

    def wait_connection(self, timeout=30, after=0.0, port=None):
        """Waits for a connection accepted after `after`; returns its arrival time.

        Unlike wait_request it also sees connections of a hanging service.
        """
        def find():
            return next((t for t, p in self._accepted
                         if t >= after and (port is None or p == port)), None)

        with self._lock:
            found = self._lock.wait_for(find, timeout)
        if found is None:
            raise WaitTimeout(f"timed out after {timeout:g} s waiting for a connection")
        return found

    def reports(self, name=None):
        with self._lock:
            return [r for r in self._reports if name is None or r.name == name]

    def wait_report(self, name, timeout=30, full=False, program=None):
        """The next report of that name not yet returned by wait_report.

        Returns its value (or the whole Report when full=True). With `program`
        (a harness Program) the wait fails at once when that program ends.
        """
        def find():
            seen = 0
            for report in self._reports:
                if report.name != name:
                    continue
                if seen == self._consumed.get(name, 0):
                    return report
                seen += 1
            return None

        deadline = time.monotonic() + timeout
        with self._lock:
            while True:
                report = find()
                remaining = deadline - time.monotonic()
                ended = program is not None and not program.running()
                if report or remaining <= 0 or ended:
                    break
                self._lock.wait(min(remaining, 0.2))
            if report:
                self._consumed[name] = self._consumed.get(name, 0) + 1
                return report if full else report.value
            names = [(r.name, r.value) for r in self._reports]
            paths = [f"{r.method} {r.host}{r.target}" for r in self._requests]
        why = (f"{program.name} ended (code {program.returncode})" if ended
               else f"timed out after {timeout:g} s")
        raise WaitTimeout(
            f"{why} waiting for report {name!r}; reports so far: "
            f"{names}; requests: {paths}; errors: {self.errors()}")

    def errors(self):
        """Connection-level failures (for instance a client that rejected the certificate)."""
        with self._lock:
            return list(self._errors)

    def describe(self):
        """A readable log of the requests, reports and errors, for failure output."""
        with self._lock:
            lines = [f"{r.time:.3f} {r.method} {r.host}:{r.port}{r.target}"
                     for r in self._requests]
            lines += [f"report {r.name}: {json.dumps(r.value)[:500]}" for r in self._reports]
            lines += [f"error: {e}" for e in self._errors]
        return "\n".join(lines)

    # -- serving ------------------------------------------------------------

    def _accept_loop(self, listener, port):
        while True:
            try:
                conn, peer = listener.accept()
            except OSError:
                break
            thread = threading.Thread(target=self._serve_connection, args=(conn, peer, port),
                                      name="standin-conn", daemon=True)
            thread.start()
        listener.close()

    def _serve_connection(self, conn, peer, port):
        with self._lock:
            if self._stopped:
                conn.close()
                return
            self._accepted.append((time.monotonic(), port))
            self._lock.notify_all()
            self._connections.add(conn)
            hanging, release = self._hanging, self._release
        try:
            if hanging:
                release.wait()
                with self._lock:
                    if self._stopped:
                        return
            conn.settimeout(15)
            tls = self._tls.wrap_socket(conn, server_side=True, do_handshake_on_connect=False)
            tls.do_handshake()
            with self._lock:
                self._connections.discard(conn)
                self._connections.add(tls)
            conn = tls
            _Handler(tls, peer, self, port)
        except OSError as error:
            # Certificate rejections and other TLS failures help explain a page
            # that never arrived; resets and closed sockets are ordinary.
            if isinstance(error, ssl.SSLError) and not isinstance(error, ssl.SSLEOFError):
                with self._lock:
                    if not self._stopped:
                        self._errors.append(f"port {port}: {error!r}")
        finally:
            with self._lock:
                self._connections.discard(conn)
            try:
                conn.close()
            except OSError:
                pass

    def _record(self, request):
        with self._lock:
            self._requests.append(request)
            self._lock.notify_all()

    def _record_report(self, report):
        with self._lock:
            self._reports.append(report)
            self._lock.notify_all()

    def _lookup(self, host, path):
        with self._lock:
            return self._pages.get((host, path)) or self._pages.get(("*", path))

    def _hang_until_released(self):
        """Blocks a request while the service hangs; False when it should be dropped."""
        with self._lock:
            if not self._hanging:
                return True
            release = self._release
        release.wait()
        with self._lock:
            return not self._stopped


def _matches(request, host, path, method):
    return ((host is None or request.host == host)
            and (path is None or request.path == path)
            and (method is None or request.method == method))


def _shutdown(sock):
    try:
        sock.shutdown(socket.SHUT_RDWR)
    except OSError:
        pass


_CORS = {
    "Access-Control-Allow-Origin": "*",
    "Access-Control-Allow-Methods": "GET, POST, OPTIONS",
    "Access-Control-Allow-Headers": "*",
    "Access-Control-Max-Age": "600",
}


class _Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "VeltaroStandin/1"
    sys_version = ""
    timeout = 60

    def __init__(self, sock, peer, standin, port):
        self.standin = standin
        self.port = port
        super().__init__(sock, peer, None)

    def log_message(self, format, *args):  # noqa: A002 - the base class's name
        pass

    def do_GET(self):
        self._answer()

    def do_HEAD(self):
        self._answer()

    def do_POST(self):
        self._answer()

    def do_OPTIONS(self):
        self._answer()

    def _answer(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        host = (self.headers.get("Host") or "").lower()
        if host.startswith("["):
            host = host.partition("]")[0] + "]"
        else:
            host = host.partition(":")[0]
        split = urlsplit(self.path)
        path = unquote(split.path) or "/"
        now = time.monotonic()
        request = Request(self.command, host, self.port, path, split.query,
                          {k.lower(): v for k, v in self.headers.items()}, body, now,
                          time.time())
        self.standin._record(request)

        if not self.standin._hang_until_released():
            self.close_connection = True
            return

        if self.command == "OPTIONS":
            self._send(204, b"", "text/plain", _CORS)
            return
        if path == REPORT_PATH and self.command == "POST":
            try:
                data = json.loads(body.decode("utf-8"))
                report = Report(str(data.get("name")), data.get("value"),
                                str(data.get("href", "")), host, now)
            except (ValueError, AttributeError) as error:
                report = Report("__invalid", repr(error), "", host, now)
            self.standin._record_report(report)
            self._send(204, b"", "text/plain", _CORS)
            return
        if path == REPORT_SCRIPT_PATH:
            self._send(200, REPORT_JS.encode(), "text/javascript; charset=utf-8",
                       {"Cache-Control": "no-store"})
            return

        page = self.standin._lookup(host, path)
        if page is None and is_service_host(host):
            if path == "/":
                page = Page(html(script=DEFAULT_START_SCRIPT).encode())
            elif path == "/img/favicon.png":
                page = Page(FAVICON_PNG, content_type="image/png")
        if page is None:
            self._send(404, b"not found\n", "text/plain; charset=utf-8", {})
            return
        if page.hang:
            self.standin._release.wait()  # only stop() or up() ends it
            self.close_connection = True
            return
        if page.delay:
            time.sleep(page.delay)
        headers = {"Cache-Control": "no-store"}
        headers.update(page.headers)
        self._send(page.status, page.body, page.content_type, headers, cut=page.cut)

    def _send(self, status, body, content_type, headers, cut=None):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        for name, value in headers.items():
            self.send_header(name, value)
        self.end_headers()
        if self.command != "HEAD" and body:
            self.wfile.write(body if cut is None else body[:cut])
        if cut is not None:
            self.wfile.flush()
            self.close_connection = True
            _shutdown(self.connection)
