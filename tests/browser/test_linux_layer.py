"""The Linux layer in real Chromium: the window, the web view's policies and the local scheme,
seen from pages of a fixture web application the way the real one would see them."""

import os
import shutil
import subprocess
import tempfile
import time
import unittest

from devtools_client import DevToolsClient, page_targets
from harness import SignInProxy, FixtureWebApp, Nuvro, Xvfb, page, wait_until

START_PAGE = ('<!doctype html><meta charset="utf-8"><title>Nuvro</title>'
              '<meta http-equiv="refresh" content="0;url=https://app.nuvro.com/">\r\n')


class BrowserTest(unittest.TestCase):
    def setUp(self):
        self.app = FixtureWebApp()
        self.home = tempfile.mkdtemp(prefix="nuvro-home-")
        self.runs = []

    def tearDown(self):
        for run in self.runs:
            run.kill()
        self.app.close()
        shutil.rmtree(self.home, ignore_errors=True)

    def start(self, headless=True, display=None, trusted=True, debugging_port=False, proxy=None, **kwargs):
        """Starts the program (or, with binary=TEST_SHELL, the test shell) on the fixture."""
        arguments = self.app.browser_arguments(headless=headless, trusted=trusted, debugging_port=debugging_port,
                                               proxy=proxy)
        run = Nuvro(self.home, arguments, display=display, **kwargs)
        self.runs.append(run)
        return run

    def assert_clean_exit(self, run, timeout=20):
        code, out, err = run.stop(timeout) if run.running() else run.wait(timeout)
        self.assertEqual((code, out, err), (0, "", ""))


class LocalContentScheme(BrowserTest):
    def test_start_page_is_served_under_bexil_localhost(self):
        self.app.routes["/"] = page("""<script>
          const probes = [
            ['root', 'http://bexil.localhost'],
            ['root slash', 'http://bexil.localhost/'],
            ['index fallback', 'http://bexil.localhost/index'],
            ['missing script', 'http://bexil.localhost/app/main.js'],
            ['query and fragment', 'http://bexil.localhost/index.html?x=1#top'],
            ['percent-encoded', 'http://bexil.localhost/%69ndex%2Ehtml'],
            ['with a port', 'http://bexil.localhost:8080/index.html'],
            ['post', 'http://bexil.localhost/index.html', { method: 'POST', body: 'payload' }],
          ]
          Promise.all(probes.map(async ([name, url, init]) => {
            try {
              const response = await fetch(url, init)
              return { name, status: response.status, type: response.headers.get('Content-Type'),
                       body: await response.text() }
            } catch (error) { return { name, error: String(error) } }
          })).then((results) => report('probes', results))
        </script>""")
        self.start()
        for result in self.app.wait_report("probes"):
            with self.subTest(result["name"]):
                self.assertNotIn("error", result)  # a CORS refusal would show here
                self.assertEqual(result["status"], 200)
                self.assertEqual(result["type"], "text/html")
                self.assertEqual(result["body"], START_PAGE)

    def test_start_page_forwards_to_the_web_application(self):
        self.app.routes["/"] = page("""<script>
          if (sessionStorage.getItem('left')) report('came back', document.referrer)
          else { sessionStorage.setItem('left', '1'); location.href = 'http://bexil.localhost/' }
        </script>""")
        self.start()
        self.app.wait_report("came back")

    def test_the_program_goes_by_its_name(self):
        # As top, pgrep -x nuvro and killall nuvro see it: the process keeps the program's name.
        self.app.routes["/"] = page("<script>report('loaded', 1)</script>")
        run = self.start()
        self.app.wait_report("loaded")
        with open(f"/proc/{run.process.pid}/comm") as file:
            self.assertEqual(file.read().strip(), "nuvro")
        found = subprocess.run(["pgrep", "-x", "nuvro"], capture_output=True, text=True).stdout.split()
        self.assertIn(str(run.process.pid), found)


class Policies(BrowserTest):
    def test_new_windows_never_open(self):
        self.app.routes["/popup"] = page("<script>report('popup loaded', location.href)</script>")
        self.app.routes["/"] = page("""
          <a id="blank" href="/popup" target="_blank">new window</a>
          <a id="named" href="/popup" target="other">named window</a>
          <form id="form" action="/popup" target="_blank"></form>
          <script>
            report('open', window.open('/popup') === null)
            document.getElementById('blank').click()
            document.getElementById('named').click()
            document.getElementById('form').submit()
            setTimeout(() => report('still here', location.pathname), 1500)
          </script>""")
        self.start()
        self.assertTrue(self.app.wait_report("open"))
        self.assertEqual(self.app.wait_report("still here"), "/")
        time.sleep(1)
        self.assertFalse(self.app.has_report("popup loaded"))
        self.assertNotIn("/popup", [path for _, path, _ in self.app.requests])

    def test_download_lands_in_the_download_folder_without_a_dialog(self):
        self.app.routes["/files/report.txt"] = (
            200, {"Content-Type": "text/plain", "Content-Disposition": "attachment; filename=report.txt"},
            b"quarterly figures\n")
        self.app.routes["/"] = page("""<a id="get" href="/files/report.txt">get</a>
          <script>document.getElementById('get').click(); report('clicked', true)</script>""")
        run = self.start()
        self.app.wait_report("clicked")
        target = os.path.join(self.home, "Downloads", "report.txt")
        deadline = time.time() + 15
        while time.time() < deadline and not os.path.exists(target):
            time.sleep(0.2)
        with open(target, "rb") as file:
            self.assertEqual(file.read(), b"quarterly figures\n")
        self.assertTrue(run.running())
        self.assert_clean_exit(run)

    def test_second_start_reuses_the_data_folder(self):
        self.app.routes["/"] = page("""<script>
          const before = document.cookie
          document.cookie = 'session=kept; max-age=3600; Secure; SameSite=Lax'
          localStorage.setItem('draft', 'kept')
          report('cookies', { before, stored: localStorage.getItem('draft') })
        </script>""")
        first = self.start()
        self.assertEqual(self.app.wait_report("cookies")["before"], "")
        self.assert_clean_exit(first)
        self.assertTrue(os.path.isdir(first.data_folder))

        second = self.start()
        seen = self.app.wait_report("cookies")
        self.assertIn("session=kept", seen["before"])
        self.assertEqual(seen["stored"], "kept")
        self.assert_clean_exit(second)


OFFLINE_PAGE = "http://bexil.localhost/offline.html?reason={}&address=https%3A%2F%2Fapp.nuvro.com%2F"
SHOWN = """({
  heading: document.querySelector('h1').textContent,
  reason: document.getElementById('reason').textContent,
  address: document.getElementById('address').textContent,
  retry: !document.getElementById('retry').hidden,
})"""
STATUS = "document.getElementById('status').textContent"
# The same call from any document: the bridge refuses it alike.
REFUSED_CALL = ("window.__BEXIL_INTERNALS__.invoke('plugin:app|version')"
                ".then((value) => ({ value }), (error) => ({ error: String(error) }))")


class UnreachableService(BrowserTest):
    def offline_page(self, run, reason):
        """The window's page once it is the offline page for `reason`, looked at over DevTools."""
        address = OFFLINE_PAGE.format(reason) if reason else "http://bexil.localhost/offline.html"
        target = wait_until(lambda: next((target for target in page_targets(run.data_folder)
                                          if target["url"] == address), None),
                            timeout=30, what=f"the offline page for {reason}")
        client = DevToolsClient(target["webSocketDebuggerUrl"])
        self.addCleanup(client.close)
        return client

    def read(self, offline, expression, what):
        """`expression`'s value in the offline page, once its document can answer (the window may
        have only just committed it, or be replacing it with a try of its own)."""
        def value():
            try:
                return offline.evaluate(expression)
            except RuntimeError:
                return None
        return wait_until(value, timeout=30, what=what)

    def status(self, offline):
        """The page's word on its next try; nothing while a try replaces the page."""
        try:
            return offline.evaluate(STATUS)
        except RuntimeError:
            return None

    def logged(self, run):
        with open(os.path.join(run.data_folder, "logs", "nuvro.log"), encoding="utf-8") as file:
            return [line.rstrip("\n")[25:] for line in file]

    def test_the_offline_page_tries_only_an_address_the_shell_sent_it_to(self):
        # A page of the web that sends the window to the offline page with an address of its own
        # choosing gets the page without one: it says the service cannot be reached and goes
        # nowhere from the shell's own origin.
        self.app.routes["/elsewhere"] = page("<script>report('elsewhere', location.href)</script>")
        self.app.routes["/"] = page("""<script>
          location.href = 'http://bexil.localhost/offline.html?reason=offline&address=' +
                          encodeURIComponent('https://app.nuvro.com/elsewhere')
        </script>""")
        run = self.start(debugging_port=True)
        offline = self.offline_page(run, None)
        self.assertEqual(self.read(offline, SHOWN, "the offline page's text")["retry"], False)
        self.assertEqual(offline.evaluate("location.href"), "http://bexil.localhost/offline.html")
        self.assertFalse(self.app.has_report("elsewhere"))
        self.assert_clean_exit(run)

    def test_a_refusing_service_gets_the_offline_page_which_goes_on_once_it_answers(self):
        self.app.routes["/"] = page(f"""<script>
          {REFUSED_CALL}.then((refusal) =>
            report('loaded', {{ address: location.href, referrer: document.referrer, refusal }}))
        </script>""")
        self.app.refuse()
        run = self.start(debugging_port=True)
        offline = self.offline_page(run, "connection-refused")
        self.assertEqual(self.read(offline, SHOWN, "the offline page's text"), {
            "heading": "Nuvro cannot reach the service",
            "reason": "The service refused the connection.",
            "address": "https://app.nuvro.com/",
            "retry": True,
        })
        refusal = self.read(offline, REFUSED_CALL, "the refusal of a call from the offline page")
        # It tries again by itself, each time a little later; no error page of the browser ever
        # takes the window (it would keep the address that failed).
        wait_until(lambda: self.status(offline) == "Nuvro tries again in 4 seconds.", timeout=30, what="one more try")
        history = offline.call("Page.getNavigationHistory")["entries"]
        self.assertEqual({entry["url"] for entry in history if not entry["url"].startswith("data:")},
                         {OFFLINE_PAGE.format("connection-refused")})

        # The service answers again: the page goes there by itself, in place of itself.
        self.app.listen()
        loaded = self.app.wait_report("loaded", timeout=30)
        self.assertEqual(loaded["address"], "https://app.nuvro.com/")
        self.assertEqual(loaded["referrer"], "http://bexil.localhost/")
        self.assertEqual(loaded["refusal"], refusal, "the bridge behaves on the offline page as on any")
        self.assertIn('nuvro: window "main" could not reach "https://app.nuvro.com/" (connection refused); '
                      "showing the offline page", self.logged(run))
        self.assert_clean_exit(run)

    def test_a_certificate_error_is_shown_and_never_got_past(self):
        self.app.routes["/"] = page("<script>report('loaded', location.href)</script>")
        run = self.start(trusted=False, debugging_port=True)
        offline = self.offline_page(run, "certificate")
        shown = self.read(offline, SHOWN, "the offline page's text")
        self.assertEqual(shown["reason"], "The service\u2019s certificate is not trusted, so Nuvro did not connect.")
        # It tries again by itself, and each try fails alike: nothing reaches the service.
        wait_until(lambda: self.status(offline) == "Nuvro tries again in 8 seconds.", timeout=30, what="two more tries")
        self.assertEqual(self.app.requests, [])
        self.assertFalse(self.app.has_report("loaded"))
        self.assertIn('nuvro: window "main" could not reach "https://app.nuvro.com/" (certificate not trusted); '
                      "showing the offline page", self.logged(run))
        self.assert_clean_exit(run)


    def test_a_sign_in_that_is_not_given_gets_the_offline_page_that_says_so(self):
        # A proxy that asks for a sign-in, and the service's own challenge: a browser without a
        # window cannot ask the user, so the page would stay blank. An application's own 401
        # (no challenge) is its answer, and shows.
        self.app.routes["/challenge"] = (401, {"WWW-Authenticate": 'Basic realm="Nuvro"'}, "<p>sign in</p>")
        self.app.routes["/"] = page("<script>location.replace('/challenge')</script>")
        proxy = SignInProxy()
        self.addCleanup(proxy.close)
        for how in ("proxy", "challenge"):
            with self.subTest(how):
                run = self.start(debugging_port=True, proxy=proxy.address if how == "proxy" else None)
                expected = (OFFLINE_PAGE.format("sign-in-required") if how == "proxy" else
                            "http://bexil.localhost/offline.html?reason=sign-in-required"
                            "&address=https%3A%2F%2Fapp.nuvro.com%2Fchallenge")
                target = wait_until(lambda: next((target for target in page_targets(run.data_folder)
                                                  if target["url"] == expected), None),
                                    timeout=30, what=f"the offline page for the {how}")
                offline = DevToolsClient(target["webSocketDebuggerUrl"])
                self.addCleanup(offline.close)
                shown = self.read(offline, SHOWN, "the offline page's text")
                self.assertEqual((shown["reason"], shown["retry"]), (
                    "The service, or this network\u2019s proxy, asks for a sign-in that was not given.", True))
                self.assertTrue(any(line.endswith("(sign-in required); showing the offline page")
                                    for line in self.logged(run)), self.logged(run))
                if how == "proxy":
                    self.assertIn("CONNECT app.nuvro.com:443 HTTP/1.1", proxy.asked)
                else:
                    # Retry goes back to the address; an application's own 401 is shown as it is.
                    self.app.routes["/challenge"] = (401, {}, page("<script>report('own 401', location.href)</script>"))
                    offline.evaluate("document.getElementById('retry').click()")
                    self.assertEqual(self.app.wait_report("own 401", timeout=30), "https://app.nuvro.com/challenge")
                self.assert_clean_exit(run)


class CommandLine(BrowserTest):
    def test_arguments_of_any_kind_change_nothing(self):
        self.app.routes["/"] = page("<script>report('loaded', location.href)</script>")
        for args in ([], ["--flag", "quoted argument", "C:\\path with\\backslash", "", "--headless=false",
                          "--remote-debugging-port=9222", "https://elsewhere.example/"]):
            with self.subTest(args=args):
                run = self.start(args=args)
                self.assertEqual(self.app.wait_report("loaded"), "https://app.nuvro.com/")
                self.assert_clean_exit(run)


class SecondStart(BrowserTest):
    def test_a_second_start_on_the_data_folder_hands_over_to_the_running_copy(self):
        # Chromium lets one browser use a data folder: the second start asks the running copy to
        # bring its window forward and ends with 0; the running copy goes on, its page loaded once.
        self.app.routes["/"] = page("<script>report('loaded', 1)</script>")
        first = self.start()
        self.app.wait_report("loaded")
        socket = os.path.join(first.data_folder, "nuvro.socket")
        self.assertEqual(os.stat(socket).st_mode & 0o777, 0o600)
        second = self.start()
        code, out, err = second.wait()
        self.assertEqual((code, out, err), (0, "", ""))
        self.assertTrue(first.running())
        with open(os.path.join(first.data_folder, "logs", "nuvro.log")) as file:
            said = [line.rstrip("\n")[25:] for line in file]
        self.assertIn("nuvro: Nuvro runs already with this data folder; its windows were brought forward", said)
        self.assertEqual([path for _, path, _ in self.app.requests].count("/"), 1)
        code, out, err = first.stop()
        self.assertEqual(code, 0, err)
        self.assertFalse(os.path.exists(socket), "the running copy takes its socket with it")

    def test_a_socket_left_by_a_copy_that_ended_does_not_stop_a_start(self):
        import socket
        self.app.routes["/"] = page("<script>report('loaded', 1)</script>")
        folder = os.path.join(self.home, "data", "com.nuvro.desktop")
        os.makedirs(folder, mode=0o700)
        left = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        left.bind(os.path.join(folder, "nuvro.socket"))
        left.close()  # bound, never listened on: nobody answers there
        run = self.start()
        self.assertEqual(self.app.wait_report("loaded"), 1)
        code, out, err = run.stop()
        self.assertEqual(code, 0, err)


class MissingRuntime(unittest.TestCase):
    EXPECTED = "Failed to setup app: runtime error: Could not find the webview runtime, make sure it is installed\n"

    def setUp(self):
        self.home = tempfile.mkdtemp(prefix="nuvro-home-")
        self.empty = tempfile.mkdtemp(prefix="nuvro-no-browser-")

    def tearDown(self):
        shutil.rmtree(self.home, ignore_errors=True)
        shutil.rmtree(self.empty, ignore_errors=True)

    def test_without_display_the_start_fails_with_the_diagnostic(self):
        run = Nuvro(self.home, extra_env={"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER": self.empty})
        code, out, err = run.wait()
        self.assertNotEqual(code, 0)
        self.assertEqual((out, err), ("", self.EXPECTED))

    def test_with_a_display_the_notice_is_shown_until_closed(self):
        display = Xvfb()
        try:
            run = Nuvro(self.home, display=display.display,
                        extra_env={"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER": self.empty})
            notice = display.find_window(name="^Error$")
            self.assertTrue(run.running(), "the program waits for the notice")
            display.screenshot(os.path.join(os.environ.get("NUVRO_ARTIFACTS", self.home), "missing-runtime.png"))
            display.press(notice, "Return")
            code, out, err = run.wait()
            self.assertNotEqual(code, 0)
            self.assertEqual((out, err), ("", self.EXPECTED))
        finally:
            display.close()


class WindowTest(BrowserTest):
    """Tests with a visible window under a private 1920x1080 X display, driven with real input."""

    def setUp(self):
        super().setUp()
        self.display = Xvfb(1920, 1080)

    def tearDown(self):
        super().tearDown()
        self.display.close()


class RealWindow(WindowTest):
    def test_window_is_centred_and_sized_and_closing_it_ends_the_program(self):
        self.app.routes["/"] = page("<script>report('loaded', [innerWidth, innerHeight])</script>")
        run = self.start(headless=False, display=self.display.display)
        self.assertEqual(self.app.wait_report("loaded"), [1280, 820])
        window = self.display.find_window(name="^Nuvro$")
        geometry = self.display.geometry(window)
        # Centred on the 1920x1080 work area: (1920 - 1280) / 2 and (1080 - 820) / 2.
        self.assertEqual(geometry, {"X": 320, "Y": 130, "WIDTH": 1280, "HEIGHT": 820})
        self.display.screenshot(os.path.join(os.environ.get("NUVRO_ARTIFACTS", self.home), "window.png"))
        self.display.press(window, "ctrl+w")
        self.assert_clean_exit(run)

    def test_window_does_not_shrink_below_its_minimum_size(self):
        self.app.routes["/"] = page("""<script>
          report('loaded', true)
          addEventListener('resize', () => report('size', [innerWidth, innerHeight]))
        </script>""")
        run = self.start(headless=False, display=self.display.display)
        self.app.wait_report("loaded")
        window = self.display.find_window(name="^Nuvro$")
        self.display.run("xdotool", "windowsize", window, "600", "400")
        # Asked for 600 x 400, the window stops at its minimum: a resize that never happened would
        # leave it at 1280 x 820.
        def size():
            geometry = self.display.geometry(window)
            return geometry["WIDTH"], geometry["HEIGHT"]
        try:
            wait_until(lambda: size() == (1024, 680), timeout=20, what="the window at its minimum size")
        except AssertionError:
            self.assertEqual(size(), (1024, 680))
        self.assert_clean_exit(run)

    def test_clicked_new_window_link_opens_nothing(self):
        self.app.routes["/popup"] = page("<script>report('popup loaded', true)</script>")
        self.app.routes["/"] = page("""
          <a href="/popup" target="_blank" style="position:fixed;inset:0;font-size:40px">open</a>
          <script>report('loaded', true)</script>""")
        run = self.start(headless=False, display=self.display.display)
        self.app.wait_report("loaded")
        window = self.display.find_window(name="^Nuvro$")
        self.display.run("xdotool", "mousemove", "--window", window, "400", "300", "click", "1")
        time.sleep(2)
        self.assertFalse(self.app.has_report("popup loaded"))
        visible = self.display.run("xdotool", "search", "--onlyvisible", "--class", "chromium").stdout.split()
        self.assertEqual(len(visible), 1)
        self.assert_clean_exit(run)

    def test_page_closing_its_window_leaves_the_program_running(self):
        self.app.routes["/"] = page("<script>report('closing', true); window.close()</script>")
        run = self.start(headless=False, display=self.display.display)
        self.app.wait_report("closing")
        time.sleep(2)
        self.assertTrue(run.running())
        window = self.display.find_window()
        self.display.press(window, "ctrl+w")
        self.assert_clean_exit(run)


if __name__ == "__main__":
    unittest.main()
