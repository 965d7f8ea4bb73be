#!/usr/bin/env python3
"""End-to-end check of Nuvro on Windows: the program built with the windows' address from
NUVRO_TEST_APP_ADDRESS (nuvro-e2e.exe) loads a fixture web application served here on loopback.
The page reports back to this server that the bridge is present, that a command call is refused
with the exact text over the ipc scheme and over the message channel, and that the bexil start page
redirects to the web application.

Against the real WebView2 runtime (a Windows machine, the CI job on hosted runners):
    python web_app_check.py PATH\\TO\\nuvro-e2e.exe
Under Wine with the project's stand-in runtime, which runs no page: the stand-in plays the page's
part (the same calls, scripted) and its records make the report; see test_web_app_check.py.
Exits 0 when every check holds, 1 otherwise, printing the report and what failed.
"""
import http.server
import json
import queue
import re
import subprocess
import sys
import threading
import time

COMMAND = "plugin:app|version"
EXPECTED = {
    "bridge": True,
    "ipc_refusal": f"Command {COMMAND} not allowed by ACL",
    "message_refusal": f"Command {COMMAND} not allowed by ACL",
    "start_page": "https://app.nuvro.com/",
}

# The web application: the first page calls over the ipc scheme and reads the start page; the
# second, under a content security policy that blocks the ipc scheme, calls over the message channel.
FIRST_PAGE = """<!doctype html><meta charset="utf-8"><title>Nuvro end-to-end</title><script type="module">
const B = window.__BEXIL_INTERNALS__
const result = { bridge: window.isBexil === true && typeof B?.invoke === 'function' }
try { await B.invoke('%(command)s'); result.ipc_refusal = 'answered' } catch (error) { result.ipc_refusal = String(error) }
try {
  const text = await (await fetch('http://bexil.localhost/')).text()
  result.start_page = (text.match(/url=([^"]+)"/) || [null, text])[1]
} catch (error) { result.start_page = 'failed: ' + error }
await fetch('/report', { method: 'POST', body: JSON.stringify({ name: 'ipc', value: result }) })
location.href = '/message-channel'
</script>""" % {"command": COMMAND}
SECOND_PAGE = """<!doctype html><meta charset="utf-8"><title>Nuvro end-to-end</title><script type="module">
let refusal
try { await window.__BEXIL_INTERNALS__.invoke('%(command)s'); refusal = 'answered' } catch (error) { refusal = String(error) }
await fetch('/report', { method: 'POST', body: JSON.stringify({ name: 'message channel', value: { message_refusal: refusal } }) })
</script>""" % {"command": COMMAND}


class FixtureServer:
    """The fixture web application on 127.0.0.1, and the reports its pages send."""

    def __init__(self):
        self.reports = queue.Queue()
        reports = self.reports

        class Handler(http.server.BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def send(self, body, headers=()):
                data = body.encode()
                self.send_response(200)
                self.send_header("Content-Type", "text/html; charset=utf-8")
                self.send_header("Content-Length", str(len(data)))
                for name, value in headers:
                    self.send_header(name, value)
                self.end_headers()
                self.wfile.write(data)

            def do_GET(self):
                if self.path == "/message-channel":
                    self.send(SECOND_PAGE, [("Content-Security-Policy", "connect-src 'self'")])
                else:
                    self.send(FIRST_PAGE)

            def do_POST(self):
                length = int(self.headers.get("Content-Length") or 0)
                report = json.loads(self.rfile.read(length) or b"{}")
                reports.put((report.get("name"), report.get("value")))
                self.send("")

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.address = f"http://127.0.0.1:{self.server.server_port}/"
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def collect(self, names, timeout):
        """The reports called `names`, merged; stops at the deadline with what came."""
        merged, deadline = {}, time.monotonic() + timeout
        waiting = set(names)
        while waiting and time.monotonic() < deadline:
            try:
                name, value = self.reports.get(timeout=max(0.1, deadline - time.monotonic()))
            except queue.Empty:
                break
            if name in waiting:
                waiting.discard(name)
                merged.update(value)
        return merged

    def close(self):
        self.server.shutdown()


def problems(report):
    """What in a report differs from what the shell must do."""
    return [f"{key}: expected {value!r}, got {report.get(key, '(missing)')!r}"
            for key, value in EXPECTED.items() if report.get(key) != value]


def run_against_runtime(exe, launcher=(), environment=None, timeout=180):
    """Runs the program on the fixture until both pages reported (or the timeout); the report."""
    server = FixtureServer()
    env = dict(environment or {}, NUVRO_TEST_APP_ADDRESS=server.address)
    process = subprocess.Popen([*launcher, exe], env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    try:
        return server.collect({"ipc", "message channel"}, timeout), server.address
    finally:
        process.kill()
        process.communicate()
        server.close()


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    import os
    report, address = run_against_runtime(sys.argv[1], environment=os.environ)
    print(f"web application at {address}; report: {json.dumps(report, indent=2)}")
    failed = problems(report)
    for problem in failed:
        print("FAILED", problem)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
