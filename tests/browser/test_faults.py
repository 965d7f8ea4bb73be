"""Faults from outside: pages that send what the shell cannot take, answers too large to deliver,
documents that go away or belong to another site, a renderer that dies, and browsers that
misbehave (tests/browser/standin_browser.py stands in for Chromium there). Whatever happens, the
shell neither crashes nor hangs, answers each call at most once, and says what went wrong."""

import os
import signal
import subprocess
import tempfile
import time
import unittest

from harness import NUVRO, TEST_SHELL, Nuvro, wait_until
from test_bridge import bridge_page
from test_linux_layer import BrowserTest

HERE = os.path.dirname(os.path.abspath(__file__))


def read_text(path):
    """The file's text; empty when there is no file yet."""
    try:
        with open(path) as file:
            return file.read()
    except FileNotFoundError:
        return ""


def process_alive(pid):
    try:
        with open(f"/proc/{pid}/stat") as stat:
            return stat.read().split(") ")[1][0] != "Z"
    except (FileNotFoundError, IndexError):
        return False


class PageInput(BrowserTest):
    def test_oversized_headers_are_refused_and_the_shell_goes_on(self):
        # 65,534 bytes and more no longer fit the shell's header maps; once, they ended it.
        self.app.routes["/frame"] = bridge_page("""
          const big = 'f'.repeat(70000)
          report('frame', await settle(B.invoke('plugin:test|echo', {}, { headers: { 'X-Big': big } })))
        """)
        self.app.routes["/"] = bridge_page("""
          const big = 'x'.repeat(70000)
          const results = {}
          results.viaScheme = await settle(B.invoke('plugin:test|echo', { a: 1 }, { headers: { 'X-Big': big } }))
          results.bigName = await settle(B.invoke('plugin:test|echo', {}, { headers: { ['X' + big]: 'v' } }))
          results.justFits = await settle(B.invoke('plugin:test|echo', { b: 2 }, { headers: { 'X-Fits': 'y'.repeat(65000) } }))
          // The same over the message channel: an invalid header is a JSON error in the console.
          window.ipc.postMessage(JSON.stringify({ cmd: 'plugin:test|echo', callback: 1, error: 2, payload: {},
            options: { headers: { 'X-Big': big } }, __BEXIL_INVOKE_KEY__: 'k' }))
          results.after = await settle(B.invoke('plugin:test|echo', { c: 3 }))
          report('top', results)
          document.body.insertAdjacentHTML('beforeend', '<iframe src="https://other.nuvro.com/frame"></iframe>')
        """)
        run = self.start(binary=TEST_SHELL)
        seen = self.app.wait_report("top")
        self.assertEqual(seen["viaScheme"], {"err": "request header too large"})
        self.assertEqual(seen["bigName"], {"err": "request header too large"})
        self.assertEqual(seen["justFits"], {"ok": {"b": 2}})
        self.assertEqual(seen["after"], {"ok": {"c": 3}})
        self.assertEqual(self.app.wait_report("frame"), {"err": "request header too large"})
        self.assert_clean_exit(run)

    def test_numbers_out_of_range_and_pretty_json_answers(self):
        self.app.headers_for_all["Content-Security-Policy"] = "connect-src 'self' http://ipc.localhost"
        self.app.routes["/"] = bridge_page("""
          const results = {}
          // The page's own request, without the key: refused before the key is looked at.
          const raw = await fetch('http://ipc.localhost/plugin%3Atest%7Cecho', { method: 'POST', body: '[1e99999]',
            headers: { 'Content-Type': 'application/json', 'Bexil-Invoke-Key': 'k', 'Bexil-Callback': '1',
                       'Bexil-Error': '2' } })
          results.infinite = [raw.status, await raw.text()]
          // An answer of JSON text with raw line breaks and separators, long enough for JSON.parse.
          const pretty = '{\\r\\n "d": "\\u2028\\u2029' + 'x'.repeat(11000) + '"\\n}'
          results.pretty = await settle(B.invoke('plugin:test|text', { json: pretty }))
          report('numbers', results)
        """)
        self.start(binary=TEST_SHELL)
        seen = self.app.wait_report("numbers")
        self.assertEqual(seen["infinite"], [500, "number out of range"])
        self.assertEqual(seen["pretty"], {"ok": {"d": "\u2028\u2029" + "x" * 11000}})

    def test_pretty_json_answers_over_the_message_channel(self):
        self.app.headers_for_all["Content-Security-Policy"] = "connect-src 'self'"
        self.app.routes["/"] = bridge_page("""
          const pretty = '{\\r\\n "d": "\\u2028\\u2029' + 'x'.repeat(11000) + '"\\n}'
          const results = { pretty: await settle(B.invoke('plugin:test|text', { json: pretty })) }
          window.ipc.postMessage('{"cmd":"x","callback":1,"error":2,"payload":[1e99999],"__BEXIL_INVOKE_KEY__":"k"}')
          results.after = await settle(B.invoke('plugin:test|echo', 1))
          results.errors = errors.filter((e) => e.startsWith('JSON error: '))
          report('channel', results)
        """)
        self.start(binary=TEST_SHELL)
        seen = self.app.wait_report("channel")
        self.assertEqual(seen["pretty"], {"ok": {"d": "\u2028\u2029" + "x" * 11000}})
        self.assertEqual(seen["after"], {"ok": 1})
        self.assertEqual(seen["errors"], ["JSON error: number out of range at line 1 column 81"])


class LargeAnswers(BrowserTest):
    def test_answers_larger_than_the_browser_takes_become_errors(self):
        # About 75 MB is the most one DevTools command carries back, base64-encoded.
        self.app.routes["/"] = bridge_page("""
          const results = {}
          results.tooLarge = await settle(B.invoke('plugin:test|sized', { kind: 'raw', size: 80000000 }))
          results.fits = (await B.invoke('plugin:test|sized', { kind: 'raw', size: 70000000 })).byteLength
          results.after = await settle(B.invoke('plugin:test|echo', { still: 'here' }))
          report('large', results)
        """)
        run = self.start(binary=TEST_SHELL)
        seen = self.app.wait_report("large", timeout=120)
        self.assertEqual(seen["tooLarge"], {
            "err": "answer of 80000000 bytes is too large for the web view (at most 78544896 bytes)"})
        self.assertEqual(seen["fits"], 70000000)
        self.assertEqual(seen["after"], {"ok": {"still": "here"}})
        self.assert_clean_exit(run)


class Documents(BrowserTest):
    def test_channel_data_cannot_be_taken_by_a_frame_of_another_site(self):
        # The top document's answer is set aside for it; it hands its data id to a cross-site frame,
        # which tries to take the data first, and then fetches it itself.
        self.app.routes["/frame"] = bridge_page("""
          addEventListener('message', async (event) => {
            const taken = await settle(B.invoke('plugin:__BEXIL_CHANNEL__|fetch', null,
              { headers: { 'Bexil-Channel-Id': event.data } }))
            parent.postMessage({ taken }, '*')
          })
          parent.postMessage('ready', '*')
        """)
        self.app.routes["/"] = bridge_page("""
          const frame = document.createElement('iframe')
          frame.src = 'https://other.nuvro.com/frame'
          const ready = new Promise((resolve) => addEventListener('message', (e) => e.data === 'ready' && resolve()))
          document.body.append(frame)
          await ready
          const ownFetch = window.fetch
          let attempt
          window.fetch = async (address, options) => {
            const id = options && options.headers && new Headers(options.headers).get('Bexil-Channel-Id')
            if (id !== null && id !== undefined && !attempt) {
              attempt = new Promise((resolve) => addEventListener('message', (e) => e.data.taken && resolve(e.data.taken)))
              frame.contentWindow.postMessage(id, '*')
              await attempt
            }
            return ownFetch(address, options)
          }
          // A message on a channel of this document, long enough to be set aside for it to fetch.
          const message = new Promise((resolve) => {
            const id = B.transformCallback((m) => m.message && resolve(JSON.stringify(m.message).length))
            B.invoke('plugin:test|channel', { channel: `__CHANNEL__:${id}`, count: 1, size: 20000 })
          })
          report('data', { top: await message, frame: await attempt })
        """)
        self.start(binary=TEST_SHELL)
        self.assertEqual(self.app.wait_report("data"), {"top": 20016, "frame": {"err": "data not found"}})

    def test_message_channel_answers_reach_the_frame_that_called(self):
        # Frames that cannot use the scheme: answers once went to the top document instead.
        self.app.headers_for_all["Content-Security-Policy"] = "connect-src 'self'"
        self.app.routes["/frame"] = bridge_page("""
          report('frame', { echo: await settle(B.invoke('plugin:test|echo', { from: 'frame' })),
                            big: (await settle(B.invoke('plugin:test|sized', { size: 20000 }))).ok !== undefined,
                            warnings: warnings.length })
        """)
        # A frame of the origin null sends its report but may not read the answer.
        self.app.routes["/sandboxed"] = bridge_page("""
          report('sandboxed', { origin: String(window.origin),
                                echo: await settle(B.invoke('plugin:test|echo', { from: 'sandboxed' })) })
            .catch(() => {})
        """)
        self.app.routes["/"] = bridge_page("""
          report('top', await settle(B.invoke('plugin:test|echo', { from: 'top' })))
          document.body.insertAdjacentHTML('beforeend', '<iframe src="/frame"></iframe>' +
            '<iframe sandbox="allow-scripts" src="/sandboxed"></iframe>')
        """)
        self.start(binary=TEST_SHELL)
        self.assertEqual(self.app.wait_report("top"), {"ok": {"from": "top"}})
        self.assertEqual(self.app.wait_report("frame"), {"echo": {"ok": {"from": "frame"}}, "big": True, "warnings": 1})
        # A sandboxed frame of the granted site has an opaque origin: it is remote "null".
        self.assertEqual(self.app.wait_report("sandboxed"), {
            "origin": "null", "echo": {"err": "Command plugin:test|echo not allowed by ACL"}})

    def test_answers_for_a_document_that_is_gone_are_dropped(self):
        # Calls in flight when the page reloads: their answers belong to the old document.
        self.app.headers_for_all["Content-Security-Policy"] = "connect-src 'self'"
        self.app.routes["/"] = bridge_page("""
          if (!sessionStorage.getItem('reloaded')) {
            sessionStorage.setItem('reloaded', '1')
            for (let i = 0; i < 200; i++) B.invoke('plugin:test|later', { delay: 300, value: i }).catch(() => {})
            await B.invoke('plugin:test|echo', 'sent')
            location.reload()
          } else {
            // Answered after every answer of the old document was due.
            const last = await settle(B.invoke('plugin:test|later', { delay: 1500, value: 'new' }))
            report('after reload', { last, strays: warnings.filter((w) => w.includes("Couldn't find callback id")).length })
          }
        """)
        self.start(binary=TEST_SHELL)
        self.assertEqual(self.app.wait_report("after reload"), {"last": {"ok": "new"}, "strays": 0})

    def test_a_crashed_page_is_reloaded_once_then_the_run_ends(self):
        self.app.routes["/"] = bridge_page("""
          report('loaded', performance.getEntriesByType('navigation')[0].type)
        """)
        run = self.start()
        self.assertEqual(self.app.wait_report("loaded"), "navigate")

        def kill_renderers():
            pid = run.process.pid
            browser = int(wait_until(lambda: open(f"/proc/{pid}/task/{pid}/children").read().split(),
                                     what="a browser process")[0])
            renderers = []
            for entry in filter(str.isdigit, os.listdir("/proc")):
                try:
                    if os.getpgid(int(entry)) != browser:
                        continue
                    with open(f"/proc/{entry}/cmdline", "rb") as cmdline:
                        if b"--type=renderer" in cmdline.read():
                            renderers.append(int(entry))
                except (ProcessLookupError, FileNotFoundError, PermissionError):
                    continue
            self.assertTrue(renderers, "no renderer in the browser's process group")
            for renderer in renderers:
                os.kill(renderer, signal.SIGKILL)

        kill_renderers()
        self.assertEqual(self.app.wait_report("loaded"), "reload")
        self.assertTrue(run.running())
        kill_renderers()
        code, out, err = run.wait(60)
        self.assertEqual(code, 1)
        self.assertIn('nuvro: the page of window "main" crashed (killed); reloading it\n', err)
        self.assertIn('nuvro: the page of window "main" crashed (killed) again within a minute\n', err)

        # What went to standard error is in the log too, after the run's start line and the
        # runtime's own version.
        with open(os.path.join(run.data_folder, "logs", "nuvro.log")) as file:
            logged = [line.rstrip("\n") for line in file]
        stamp = r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z "
        self.assertRegex(logged[0], "^" + stamp + r"Nuvro \d+\.\d+\.\d+ started; system: .+, Linux \S+; "
                         r"web view runtime: /\S+/chromium \(stable channel\); installed: not installed$")
        self.assertRegex(logged[1], "^" + stamp + r"web view runtime started: \S+/\d+\.")
        self.assertEqual([line[25:] for line in logged[2:]], err.splitlines())


def browser_of(run):
    """The process id of the browser that a run of Nuvro started."""
    def children():
        with open(f"/proc/{run.process.pid}/task/{run.process.pid}/children") as file:
            return file.read().split()
    return int(wait_until(children, what="a browser process")[0])


class BrowserEnding(BrowserTest):
    def test_the_windows_open_again_once_and_a_second_end_ends_the_run(self):
        self.app.routes["/"] = bridge_page("""
          report('loaded', await window.__BEXIL_INTERNALS__.invoke('plugin:app|version').catch(String))
        """)
        run = self.start()
        refused = "Command plugin:app|version not allowed by ACL"
        self.assertEqual(self.app.wait_report("loaded"), refused)

        def kill_browser():
            browser = browser_of(run)
            os.kill(browser, signal.SIGKILL)
            return browser

        first = kill_browser()
        # A new browser, the same data folder, the application loaded and the bridge answering.
        self.assertEqual(self.app.wait_report("loaded", timeout=60), refused)
        self.assertTrue(run.running())
        second = kill_browser()
        self.assertNotEqual(first, second)
        code, out, err = run.wait(60)
        self.assertEqual(code, 1)
        ended = "nuvro: the web view runtime ended unexpectedly (the web view runtime closed its connection; " \
                "signal 9)"
        self.assertEqual(err, f"{ended}; opening its windows again\n{ended} again within a minute\n")
        with open(os.path.join(run.data_folder, "logs", "nuvro.log")) as file:
            logged = [line.rstrip("\n")[25:] for line in file]
        self.assertIn(f"{ended}; opening its windows again", logged)


    def test_a_browser_asked_to_end_ends_the_run_and_says_so(self):
        self.app.routes["/"] = bridge_page("report('loaded', true)")
        run = self.start()
        self.assertTrue(self.app.wait_report("loaded"))
        os.kill(browser_of(run), signal.SIGTERM)  # as the session's end asks every process
        code, out, err = run.wait(60)
        self.assertEqual((code, out), (0, ""))
        said = ("nuvro: the web view runtime ended while its windows were open (the web view runtime closed its "
                "connection; exit code 0); the run ends")
        self.assertEqual(err, said + "\n")
        with open(os.path.join(run.data_folder, "logs", "nuvro.log")) as file:
            self.assertIn(said, [line.rstrip("\n")[25:] for line in file])


class NoHomeFolder(unittest.TestCase):
    def test_without_home_the_start_is_refused(self):
        env = {key: value for key, value in os.environ.items() if key not in ("HOME", "XDG_DATA_HOME")}
        finished = subprocess.run([NUVRO], env=env, capture_output=True, text=True, timeout=60)
        self.assertEqual(finished.returncode, 1)
        self.assertIn("Failed to setup app: runtime error: failed to create webview: HOME is not set", finished.stderr)
        self.assertFalse(os.path.exists("/tmp/.local/share/com.nuvro.desktop"))


class MisbehavingBrowser(unittest.TestCase):
    """The test shell against tests/browser/standin_browser.py in place of Chromium."""

    def setUp(self):
        self.home = tempfile.TemporaryDirectory(prefix="nuvro-home-")
        self.folder = tempfile.TemporaryDirectory(prefix="nuvro-standin-")
        os.symlink(os.path.join(HERE, "standin_browser.py"), os.path.join(self.folder.name, "chromium"))
        self.pids_file = os.path.join(self.folder.name, "pids")
        self.log_file = os.path.join(self.folder.name, "commands")
        self.runs = []

    def tearDown(self):
        for run in self.runs:
            run.kill()
        for pid in self.standin_pids(wait=False):
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        self.home.cleanup()
        self.folder.cleanup()

    def start(self, mode, **timings):
        env = {"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER": self.folder.name, "NUVRO_STANDIN_MODE": mode,
               "NUVRO_STANDIN_PIDS": self.pids_file, "NUVRO_STANDIN_LOG": self.log_file}
        env.update({f"NUVRO_TEST_{name.upper()}_MS": str(value) for name, value in timings.items()})
        run = Nuvro(self.home.name, binary=TEST_SHELL, extra_env=env)
        self.runs.append(run)
        return run

    def commands(self):
        return read_text(self.log_file).split()

    def standin_pids(self, wait=True):
        if wait:
            wait_until(lambda: read_text(self.pids_file).endswith("\n"), what="the stand-in browser")
        return [int(pid) for pid in read_text(self.pids_file).split()]

    def assert_ended(self, pids):
        # Ended, though on a busy machine a killed process may take a moment to go.
        for pid in pids:
            wait_until(lambda: not process_alive(pid), timeout=20, what=f"the end of process {pid} of the browser's group")

    def test_a_browser_that_never_answers_meets_the_start_deadline(self):
        run = self.start("silent", start_deadline=3000)
        pids = self.standin_pids()
        code, out, err = run.wait(60)
        self.assertEqual(code, 1)
        self.assertEqual(err, "Failed to setup app: runtime error: failed to create webview: "
                              "the web view runtime did not answer within 3 seconds\n")
        self.assert_ended(pids)

    def test_replies_whose_ids_are_no_integers_are_ignored_with_one_line(self):
        run = self.start("bad-ids", start_deadline=3000)
        code, out, err = run.wait(60)
        self.assertEqual(code, 1)
        lines = err.splitlines()
        self.assertEqual(len(lines), 2, err)
        self.assertTrue(lines[0].startswith("nuvro: ignored a message of the web view runtime that does not fit"
                                            " the protocol (an id that is not an integer)"), lines[0])
        self.assertIn("did not answer within 3 seconds", lines[1])

    def test_a_browser_that_writes_without_end_does_not_grow_the_shell(self):
        run = self.start("flood", start_deadline=600000, stop_grace=2000)

        def bytes_read():
            with open(f"/proc/{run.process.pid}/io") as io:
                return dict(line.split(": ") for line in io.read().splitlines())["rchar"]

        wait_until(lambda: int(bytes_read()) > 1 << 30, timeout=300, what="a gigabyte read from the browser")
        with open(f"/proc/{run.process.pid}/status") as status:
            peak = dict(line.split(":\t") for line in status.read().splitlines() if ":\t" in line)["VmHWM"]
        # Without a bound it would hold the whole gigabyte; with it, one message of at most 256 MiB
        # (and, for a moment while that grows, the buffer it grew from).
        self.assertLess(int(peak.split()[0]) * 1024, 640 * (1 << 20), f"peak resident memory {peak}")
        self.assertTrue(run.running())
        run.process.send_signal(signal.SIGTERM)
        code, out, err = run.wait(60)
        self.assertEqual(code, 1)
        self.assertIn("over 268435456 bytes", err)

    def test_a_broken_connection_ends_the_run_with_a_diagnostic(self):
        # A browser that stops reading makes writing to it fail: an error of that write (SIGPIPE is
        # ignored), not the end of the shell.
        cases = (("hang-up", "the web view runtime closed its connection"),
                 ("deaf", "writing to the web view runtime failed"))
        for mode, diagnostic in cases:
            with self.subTest(mode=mode):
                if os.path.exists(self.pids_file):
                    os.remove(self.pids_file)
                run = self.start(mode)
                pids = self.standin_pids()
                code, out, err = run.wait(60)
                self.assertEqual(code, 1)
                self.assertIn(diagnostic, err)
                self.assert_ended(pids)

    def test_a_browser_that_does_not_close_is_ended_after_the_grace_period(self):
        run = self.start("silent", stop_grace=2000)
        pids = self.standin_pids()
        run.process.send_signal(signal.SIGTERM)
        code, out, err = run.wait(60)
        self.assertEqual(code, 1)
        self.assertIn("nuvro: the web view runtime did not close within 2 seconds; ending the web view runtime\n", err)
        self.assert_ended(pids)

    def test_a_second_signal_ends_the_browser_at_once(self):
        run = self.start("silent", stop_grace=600000)
        pids = self.standin_pids()
        run.process.send_signal(signal.SIGTERM)
        wait_until(lambda: "Browser.close" in self.commands(), what="the request to close")
        run.process.send_signal(signal.SIGINT)
        code, out, err = run.wait(60)
        self.assertEqual(code, 1)
        self.assertIn("nuvro: asked again to stop (signal 2); ending the web view runtime\n", err)
        self.assert_ended(pids)

    def test_a_start_stopped_by_a_signal_fails_with_status_1(self):
        run = self.start("close-on-ask")
        self.standin_pids()
        run.process.send_signal(signal.SIGTERM)
        code, out, err = run.wait(60)
        self.assertIn("Failed to setup app: ", err)
        self.assertEqual(code, 1)


if __name__ == "__main__":
    unittest.main()
