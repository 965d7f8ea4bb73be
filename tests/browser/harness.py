"""Test harness for the Nuvro program in real Chromium.

A fixture web application is served over HTTPS on loopback under a throw-away certificate, and
the program's compiled-in address (https://app.nuvro.com/) is mapped onto it through the
loader's WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS variable. Pages report what they observe with a
POST to /report; tests wait for those reports.
"""

import http.server
import json
import os
import queue
import shutil
import signal
import socket
import ssl
import subprocess
import tempfile
import threading
import time
import urllib.parse

APP_HOST = "app.nuvro.com"
OTHER_HOST = "other.nuvro.com"  # a second site, for cross-site frames
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
NUVRO = os.environ.get("NUVRO_BINARY", os.path.join(ROOT, "build/release/src/nuvro"))
TEST_SHELL = os.environ.get("NUVRO_TEST_SHELL", os.path.join(ROOT, "build/release/tests/nuvro-test-shell"))

REPORT_SCRIPT = """
<script>
  window.report = (name, value) =>
    fetch('/report', { method: 'POST', body: JSON.stringify({ name, value }) })
</script>
"""


def wait_until(condition, timeout=60, what="the condition"):
    """The condition's first true value, looked at every 50 ms; fails after `timeout` seconds."""
    deadline = time.time() + timeout
    while time.time() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(0.05)
    raise AssertionError(f"{what} did not hold within {timeout} s")


def page(body, title="Nuvro"):
    """A fixture page with the report helper."""
    return f"<!doctype html><meta charset='utf-8'><title>{title}</title>{REPORT_SCRIPT}{body}"


class FixtureWebApp:
    """The web application the window loads, served on 127.0.0.1 over HTTPS."""

    def __init__(self):
        self.folder = tempfile.mkdtemp(prefix="nuvro-fixture-")
        self.cert = os.path.join(self.folder, "cert.pem")
        self.key = os.path.join(self.folder, "key.pem")
        subprocess.run(
            ["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
             "-subj", f"/CN={APP_HOST}", "-addext", f"subjectAltName=DNS:{APP_HOST},DNS:{OTHER_HOST}",
             "-keyout", self.key, "-out", self.cert],
            check=True, capture_output=True)
        spki = subprocess.run(
            f"openssl x509 -in {self.cert} -pubkey -noout | openssl pkey -pubin -outform der"
            " | openssl dgst -sha256 -binary | base64",
            shell=True, check=True, capture_output=True, text=True)
        self.spki_hash = spki.stdout.strip()
        self.routes = {}
        self.headers_for_all = {}
        self.reports = queue.Queue()
        self.requests = []

        app = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def handle_any(self):
                path = urllib.parse.urlsplit(self.path).path
                length = int(self.headers.get("Content-Length") or 0)
                body = self.rfile.read(length) if length else b""
                app.requests.append((self.command, path, dict(self.headers)))
                if path == "/report":
                    app.reports.put(json.loads(body))
                    self.answer(204, {}, b"")
                    return
                route = app.routes.get(path)
                if route is None:
                    self.answer(404, {"Content-Type": "text/plain"}, b"not found")
                    return
                status, headers, content = route if isinstance(route, tuple) else (200, {}, route)
                headers = {**app.headers_for_all, **headers}
                if isinstance(content, str):
                    content = content.encode()
                    headers = {"Content-Type": "text/html; charset=utf-8", **headers}
                self.answer(status, headers, content)

            def answer(self, status, headers, content):
                self.send_response(status)
                for name, value in headers.items():
                    self.send_header(name, value)
                self.send_header("Content-Length", str(len(content)))
                self.end_headers()
                self.wfile.write(content)

            do_GET = do_POST = do_PUT = do_OPTIONS = handle_any

        self.handler = Handler
        self.port = 0
        self.listen()

    def listen(self):
        """Serves on the fixture's port (a new one the first time)."""
        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", self.port), self.handler)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(self.cert, self.key)
        self.server.socket = context.wrap_socket(self.server.socket, server_side=True)
        self.port = self.server.server_address[1]
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def refuse(self):
        """Stops listening: connections to the fixture's port are refused until `listen`."""
        self.server.shutdown()
        self.server.server_close()

    def browser_arguments(self, headless=True, trusted=True, debugging_port=False, proxy=None):
        """The browser's arguments that map the sites onto the fixture; `trusted`: its certificate is
        accepted; `debugging_port`: the browser also listens for a DevTools client (DevTools);
        `proxy`: every connection goes through the proxy at that address instead."""
        rules = (f'"--host-resolver-rules=MAP {APP_HOST}:443 127.0.0.1:{self.port},'
                 f' MAP {OTHER_HOST}:443 127.0.0.1:{self.port}"')
        arguments = [rules, "--disable-gpu", "--disable-dev-shm-usage"]
        if proxy:
            arguments.append(f"--proxy-server=http://{proxy}")
        if trusted:
            arguments.append(f"--ignore-certificate-errors-spki-list={self.spki_hash}")
        if debugging_port:
            arguments.append("--remote-debugging-port=0")
        if headless:
            arguments.insert(0, "--headless=new")
        return " ".join(arguments)

    def wait_report(self, name, timeout=20):
        """The value of the next report called `name`; other reports are kept for later."""
        deadline = time.time() + timeout
        kept = []
        try:
            while True:
                remaining = deadline - time.time()
                if remaining <= 0:
                    raise AssertionError(f"no report '{name}' within {timeout} s")
                try:
                    report = self.reports.get(timeout=remaining)
                except queue.Empty:
                    raise AssertionError(f"no report '{name}' within {timeout} s") from None
                if report["name"] == name:
                    return report["value"]
                if report["name"] == "page error":
                    raise AssertionError(f"the page failed while '{name}' was awaited: {report['value']}")
                kept.append(report)
        finally:
            for report in kept:
                self.reports.put(report)

    def has_report(self, name):
        return any(report["name"] == name for report in list(self.reports.queue))

    def close(self):
        self.server.shutdown()
        self.server.server_close()
        shutil.rmtree(self.folder, ignore_errors=True)


class SignInProxy:
    """A proxy on loopback that asks every request for a sign-in nobody gives it (407)."""

    def __init__(self):
        self.server = socket.create_server(("127.0.0.1", 0))
        self.address = f"127.0.0.1:{self.server.getsockname()[1]}"
        self.asked = []
        threading.Thread(target=self.serve, daemon=True).start()

    def serve(self):
        while True:
            try:
                connection, _ = self.server.accept()
            except OSError:
                return
            with connection:
                try:
                    self.asked.append(connection.recv(65536).split(b"\r\n", 1)[0].decode(errors="replace"))
                    connection.sendall(b"HTTP/1.1 407 Proxy Authentication Required\r\n"
                                       b"Proxy-Authenticate: Basic realm=\"office\"\r\n"
                                       b"Content-Length: 0\r\nConnection: close\r\n\r\n")
                except OSError:
                    pass

    def close(self):
        self.server.close()


class Xvfb:
    """A private X display for tests that need real windows."""

    def __init__(self, width=1920, height=1080):
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", "1", "-screen", "0", f"{width}x{height}x24", "-nolisten", "tcp"],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.display = ":" + self.process.stdout.readline().strip()

    def run(self, *command, check=True):
        env = dict(os.environ, DISPLAY=self.display)
        return subprocess.run(list(command), env=env, check=check, capture_output=True, text=True)

    def find_window(self, name=None, pid=None, timeout=20):
        deadline = time.time() + timeout
        while time.time() < deadline:
            command = ["xdotool", "search", "--onlyvisible"]
            command += ["--name", name] if name else ["--class", "chromium"]
            found = self.run(*command, check=False).stdout.split()
            if found:
                return found[0]
            time.sleep(0.2)
        raise AssertionError(f"no window {name or 'of chromium'} within {timeout} s")

    def geometry(self, window):
        out = self.run("xdotool", "getwindowgeometry", "--shell", window).stdout
        values = dict(line.split("=") for line in out.split())
        return {key: int(values[key]) for key in ("X", "Y", "WIDTH", "HEIGHT")}

    def press(self, window, keys):
        self.run("xdotool", "mousemove", "--window", window, "50", "50")
        self.run("xdotool", "windowfocus", "--sync", window, check=False)
        self.run("xdotool", "key", "--clearmodifiers", keys)

    def screenshot(self, path):
        self.run("import", "-window", "root", path, check=False)

    def close(self):
        self.process.terminate()
        self.process.wait()
        self.process.stdout.close()


class Nuvro:
    """One run of the program with a private home folder."""

    def __init__(self, home, browser_arguments=None, display=None, extra_env=None, args=(), binary=None):
        env = {key: value for key, value in os.environ.items()
               if not key.startswith(("WEBVIEW2_", "BEXIL_", "DISPLAY", "WAYLAND"))}
        env.update(HOME=home, XDG_DATA_HOME=os.path.join(home, "data"), XDG_CONFIG_HOME=os.path.join(home, "config"))
        if browser_arguments is not None:
            env["WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS"] = browser_arguments
        if display:
            env["DISPLAY"] = display
        env.update(extra_env or {})
        self.home = home
        self.process = subprocess.Popen([binary or NUVRO, *args], env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                        text=True)

    @property
    def data_folder(self):
        return os.path.join(self.home, "data", "com.nuvro.desktop")

    def running(self):
        return self.process.poll() is None

    def wait(self, timeout=20):
        out, err = self.process.communicate(timeout=timeout)
        return self.process.returncode, out, err

    def stop(self, timeout=20):
        if self.running():
            self.process.send_signal(signal.SIGTERM)
        return self.wait(timeout)

    def kill(self):
        """Ends a run a test left behind."""
        if self.running():
            self.process.kill()
            self.process.wait()
