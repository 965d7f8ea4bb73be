"""Nuvro.exe under Wine against a stand-in WebView2 runtime.

The stand-in EmbeddedBrowserWebView.dll (tests/windows/webview2_standin) is installed into the Wine
prefix as Microsoft's updater registers a runtime, so that the program finds it and hands over to it
as it would to a real one. It records every call the program makes into the runtime, and raises
what a test's script asks for once the first navigation has completed: web resource requests, page
messages, new-window requests, downloads, a page closing itself. Then it closes the window and the
program ends. Runs inside tools/wine-env (private Wine prefix and X display).
"""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.parse

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "engine"))
from scheme_cases import check_scheme_case, scheme_cases  # noqa: E402

EXE = os.environ["NUVRO_EXE"]
PROBE = os.environ["NUVRO_PROBE"]
STANDIN_RUNTIME = os.environ["NUVRO_STANDIN_RUNTIME"]
STANDIN_VERSION = "145.0.3800.47"

BROWSER_ARGUMENTS = ("--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection "
                     "--autoplay-policy=no-user-gesture-required")
WINDOW_IPC_SCRIPT = ("Object.defineProperty(window, 'ipc', {\n"
                     "  value: Object.freeze({ postMessage: (message) => window.chrome.webview.postMessage(message) })\n"
                     "})\n")
APP_ADDRESS = "https://app.nuvro.com/"
ALL_CHANNELS = 1 | 2 | 4 | 8

# What a start asks of the runtime, in order, up to the first navigation and its aftermath.
START_SEQUENCE = [
    "CreateWebViewEnvironmentWithOptionsInternal",
    "add_BrowserProcessExited",
    "add_NewBrowserVersionAvailable",
    "CreateCoreWebView2ControllerOptions",
    "ControllerOptions.put_IsInPrivateModeEnabled",
    "CreateCoreWebView2ControllerWithOptions",
    "Controller.put_Bounds",
    "Profile.put_PreferredColorScheme",
    "Settings.put_IsStatusBarEnabled",
    "Settings.put_AreDefaultContextMenusEnabled",
    "Settings.put_IsZoomControlEnabled",
    "Settings.put_IsBuiltInErrorPageEnabled",
    "Settings.put_AreDevToolsEnabled",
    "Settings.put_IsScriptEnabled",
    "Settings4.put_IsGeneralAutofillEnabled",
    "Settings5.put_IsPinchZoomEnabled",
    "Settings6.put_IsSwipeNavigationEnabled",
    "Settings9.put_IsNonClientRegionSupportEnabled",
    "add_WindowCloseRequested",
    "add_ContentLoading",
    "add_NavigationCompleted",
    "add_NavigationStarting",
    "add_NewWindowRequested",
    "add_ProcessFailed",
    "add_ServerCertificateErrorDetected",
    "add_FrameCreated",
    "add_WebMessageReceived",
    "AddScriptToExecuteOnDocumentCreated",
    "add_DownloadStarting",
    "AddWebResourceRequestedFilterWithRequestSourceKinds",
    "AddWebResourceRequestedFilterWithRequestSourceKinds",
    "add_WebResourceRequested",
] + ["AddScriptToExecuteOnDocumentCreated"] * 7 + [
    "Navigate",
    "Controller.put_IsVisible",
    "Controller.MoveFocus",
    "Controller4.put_AllowExternalDrop",
]

IPC_HEADERS = {
    "Content-Type": "application/json",
    "Bexil-Invoke-Key": "$INVOKE_KEY",  # the stand-in puts in the key of the run, as a page has it
    "Bexil-Callback": "1001",
    "Bexil-Error": "1002",
    "Origin": "http://bexil.localhost",
}


def windows_path(path):
    return "Z:" + path.replace("/", "\\")


def standin_runtime(*arguments):
    return subprocess.run(["wine", STANDIN_RUNTIME, *arguments], check=True, capture_output=True, text=True,
                          timeout=120).stdout.strip()


def registry(*arguments):
    subprocess.run(["wine", "reg", *arguments], capture_output=True, timeout=120)


POLICIES = "HKCU\\Software\\Policies\\Microsoft\\Edge\\WebView2"


def setUpModule():
    standin_runtime("remove-all")
    standin_runtime("install", "user", "stable", STANDIN_VERSION)


def tearDownModule():
    standin_runtime("remove-all")


OFFLINE_PAGE = "http://bexil.localhost/offline.html"


def offline_page(reason, address):
    return f"{OFFLINE_PAGE}?reason={reason}&address={urllib.parse.quote(address, safe='')}"


def probe(*arguments):
    result = subprocess.run(["wine", PROBE, *arguments], capture_output=True, text=True, timeout=60)
    if result.returncode != 0:
        raise AssertionError(f"probe {arguments} failed with {result.returncode}: {result.stderr}")
    return result.stdout


def headers_of(block):
    return dict(line.split(": ", 1) for line in block.split("\r\n") if line)


def wait_until(condition, what, timeout=60):
    """The condition's first true value, looked at every 100 ms."""
    deadline = time.monotonic() + timeout
    while not (value := condition()):
        if time.monotonic() > deadline:
            raise AssertionError(f"{what} did not happen within {timeout} s")
        time.sleep(0.1)
    return value


def written_records(log):
    """The stand-in's records so far; a line it is still writing is left for the next look."""
    if not os.path.exists(log):
        return []
    with open(log) as file:
        return [json.loads(line) for line in file if line.endswith("\n")]


def data_folder():
    """The program's data folder in the prefix: its Unix path and its Windows path."""
    windows = subprocess.run(["wine", "cmd", "/c", "echo %LOCALAPPDATA%"], capture_output=True, text=True,
                             timeout=60).stdout.strip()
    unix = subprocess.run(["winepath", "-u", windows], capture_output=True, text=True, timeout=60).stdout.strip()
    return os.path.join(unix, "com.nuvro.desktop"), windows + "\\com.nuvro.desktop"


class StandInRun(unittest.TestCase):
    def run_nuvro(self, script=None, exe=EXE, environment=None, close_when=None):
        """Runs Nuvro.exe with the installed stand-in and `script`; returns (status, stderr, records).
        With `close_when`, the window stays after the script and is closed, as the user closes
        it, once `close_when(records)` holds."""
        folder = tempfile.mkdtemp(prefix="nuvro-webview2-")
        self.addCleanup(shutil.rmtree, folder, True)
        log = os.path.join(folder, "calls.jsonl")
        environment = dict(os.environ, NUVRO_STANDIN_LOG=windows_path(log), **(environment or {}))
        script = dict(script or {})
        if close_when:
            script["close_when_done"] = False
        with open(os.path.join(folder, "script.json"), "w") as file:
            json.dump(script, file)
        environment["NUVRO_STANDIN_SCRIPT"] = windows_path(os.path.join(folder, "script.json"))

        def records():
            found = written_records(log)
            for record in found:
                del record["since_start_us"]
            return found
        process = subprocess.Popen(["wine", exe], env=environment, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                   text=True)
        self.addCleanup(lambda: process.poll() is None and process.kill())
        if close_when:
            wait_until(lambda: process.poll() is not None or close_when(records()), "the moment to close the window",
                       timeout=120)
            if process.poll() is None:
                probe("close", "Nuvro")
        _output, errors = process.communicate(timeout=120)
        return process.returncode, errors, records()

    def run_nuvro_until_told(self, script, environment=None):
        """Runs Nuvro.exe until it tells the user why its run ends (the task dialog "Nuvro" owned by
        its window), reads the notice, presses OK and waits for the end; returns (status, stderr,
        records, the notice's text)."""
        folder = tempfile.mkdtemp(prefix="nuvro-told-")
        self.addCleanup(shutil.rmtree, folder, True)
        log = os.path.join(folder, "calls.jsonl")
        with open(os.path.join(folder, "script.json"), "w") as file:
            json.dump(script, file)
        environment = dict(os.environ, NUVRO_STANDIN_LOG=windows_path(log),
                           NUVRO_STANDIN_SCRIPT=windows_path(os.path.join(folder, "script.json")), **(environment or {}))
        process = subprocess.Popen(["wine", EXE], env=environment, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                   text=True)
        self.addCleanup(lambda: process.poll() is None and process.kill())

        def notice():
            self.assertIsNone(process.poll(), "Nuvro.exe ended without telling the user")
            windows = json.loads(probe("windows"))["windows"]
            dialog = next((window for window in windows if window["title"] == "Nuvro" and window["class"] == "#32770"),
                          None)
            main = [window for window in windows if window["class"] == "Nuvro Window"]
            return dialog and (dialog, main)
        dialog, main = wait_until(notice, "the notice", timeout=90)
        self.assertEqual(len(main), 1, "the window stays while the user reads the notice")
        self.assertFalse(main[0]["enabled"], "the notice is owned by the window")
        texts = [child["text"] for child in dialog["children"] if child["visible"] and child["class"] != "Button"]
        self.assertEqual([child["text"] for child in dialog["children"]
                          if child["class"] == "Button" and child["visible"]], ["OK"])
        probe("click", "Nuvro", "OK")
        _output, errors = process.communicate(timeout=60)
        with open(log) as file:
            records = [json.loads(line) for line in file]
        return process.returncode, errors, records, "\n".join(text for text in texts if text)

    def calls(self, records, name):
        return [record for record in records if record.get("call") == name]

    def events(self, records, name):
        return [record for record in records if record.get("event") == name]


class NuvroWithStandInRuntime(StandInRun):
    def test_a_start_asks_the_runtime_for_what_the_window_needs_in_order(self):
        # The data folder is made afresh, parents included, when it is missing.
        subprocess.run(["wine", "cmd", "/c", "rmdir", "/s", "/q", "%LOCALAPPDATA%\\com.nuvro.desktop"],
                       capture_output=True, timeout=60)
        status, errors, records = self.run_nuvro()
        self.assertEqual((status, errors), (0, ""))
        self.assertEqual([record["call"] for record in records if "call" in record][:len(START_SEQUENCE)],
                         START_SEQUENCE)

        # The program found the installed runtime and handed over to it.
        [environment] = self.calls(records, "CreateWebViewEnvironmentWithOptionsInternal")
        self.assertTrue(environment["runtime"].endswith(
            f"\\Microsoft\\EdgeWebView\\Application\\{STANDIN_VERSION}\\EBWebView\\x64\\EmbeddedBrowserWebView.dll"),
            environment["runtime"])
        self.assertEqual((environment["check_running_instance"], environment["runtime_type"]), (True, 0))
        self.assertTrue(environment["user_data_folder"].endswith("\\AppData\\Local\\com.nuvro.desktop"),
                        environment["user_data_folder"])
        self.assertTrue(environment["user_data_folder_exists"], "the data folder is made before the environment")
        options = environment["options"]
        self.assertEqual(options["additional_browser_arguments"], BROWSER_ARGUMENTS)
        self.assertRegex(options["language"], r"^[a-z]{2,3}(-[A-Za-z0-9]+)*$")
        self.assertEqual(options["target_compatible_browser_version"], "145.0.3800.47")
        self.assertEqual((options["release_channels"], options["channel_search_kind"]), (ALL_CHANNELS, 0))
        self.assertEqual((options["tracking_prevention"], options["browser_extensions"], options["scroll_bar_style"]),
                         (True, False, 0))

        [controller] = self.calls(records, "CreateCoreWebView2ControllerWithOptions")
        self.assertEqual(controller["parent_class"], "Nuvro WebView Host")
        values = {record["call"]: record.get("value") for record in records if "call" in record}
        self.assertEqual(values["ControllerOptions.put_IsInPrivateModeEnabled"], False)
        self.assertEqual(values["Controller.put_Bounds"], [0, 0, 1280, 820])
        self.assertEqual(values["Profile.put_PreferredColorScheme"], 1, "light, as the window")
        self.assertEqual({name: value for name, value in values.items() if name.startswith("Settings")}, {
            "Settings.put_IsStatusBarEnabled": False,
            "Settings.put_AreDefaultContextMenusEnabled": True,
            "Settings.put_IsZoomControlEnabled": False,
            "Settings.put_IsBuiltInErrorPageEnabled": False,
            "Settings.put_AreDevToolsEnabled": False,
            "Settings.put_IsScriptEnabled": True,
            "Settings4.put_IsGeneralAutofillEnabled": True,
            "Settings5.put_IsPinchZoomEnabled": False,
            "Settings6.put_IsSwipeNavigationEnabled": False,
            "Settings9.put_IsNonClientRegionSupportEnabled": True,
        })
        self.assertEqual(values["Controller.put_IsVisible"], True)
        self.assertEqual(values["Controller4.put_AllowExternalDrop"], False)

        scripts = [record["value"] for record in self.calls(records, "AddScriptToExecuteOnDocumentCreated")]
        self.assertEqual(scripts[0], WINDOW_IPC_SCRIPT)
        self.assertIn("Object.defineProperty(window, 'isBexil'", scripts[1])
        self.assertIn("const invokeKey = JSON.parse(", scripts[2])
        self.assertIn("currentWindow: { label: \"main\" }", scripts[3])
        self.assertEqual([(record["uri"], record["context"], record["kinds"])
                          for record in self.calls(records, "AddWebResourceRequestedFilterWithRequestSourceKinds")],
                         [("http://bexil.*", 0, 0xFFFFFFFF), ("http://ipc.*", 0, 0xFFFFFFFF)])
        self.assertEqual([record["value"] for record in self.calls(records, "Navigate")], [APP_ADDRESS])
        # Closing the window releases the controller.
        self.assertEqual(len(self.calls(records, "Controller.Close")), 1)

    def test_on_a_slow_runtime_the_scripts_are_asked_for_at_once_and_navigation_waits_for_their_answers(self):
        status, errors, records = self.run_nuvro({"answer_delay_ms": 50})
        self.assertEqual((status, errors), (0, ""))
        order = [record.get("call") or record.get("event") for record in records]
        added = [index for index, name in enumerate(order) if name == "AddScriptToExecuteOnDocumentCreated"]
        answered = [index for index, name in enumerate(order) if name == "ScriptAdded"]
        self.assertEqual(len(added), len(answered))
        self.assertLess(added[-1], answered[0], "every script asked for before the first answer")
        self.assertLess(answered[-1], order.index("Navigate"), "the navigation after the last answer")

    def test_a_navigation_that_cannot_reach_its_address_goes_to_the_offline_page(self):
        # A web error status, and the reason the offline page is told; None: the runtime's own
        # word stands (cancelled by the user or the page). A sign-in that was not given and a
        # failure the runtime names no better leave no blank window either.
        reasons = {12: "connection-refused", 13: "name-not-found", 11: "offline", 7: "timed-out",
                   1: "certificate", 2: "certificate-expired", 5: "certificate", 6: "unreachable", 10: "unreachable",
                   15: "unreachable", 17: "sign-in-required", 18: "sign-in-required", 16: "something-went-wrong",
                   14: None}
        failing = {f"https://app.nuvro.com/{status}?q=a%20b": status for status in reasons}
        status, errors, records = self.run_nuvro({
            "navigation_failures": {APP_ADDRESS: 12, **failing},
            "actions": [{"do": "navigate", "uri": address} for address in failing]})
        self.assertEqual((status, errors), (0, ""))

        self.assertEqual([record["value"] for record in self.calls(records, "Navigate")],
                         [APP_ADDRESS, offline_page("connection-refused", APP_ADDRESS)] +
                         [offline_page(reasons[code], address) for address, code in failing.items() if reasons[code]])
        folder, _ = data_folder()
        with open(os.path.join(folder, "logs", "nuvro.log"), encoding="utf-8") as file:
            logged = [line.rstrip("\n")[25:] for line in file]
        self.assertIn('nuvro: window "main" could not reach "https://app.nuvro.com/" (connection refused); '
                      "showing the offline page", logged)

    def test_a_certificate_the_runtime_refuses_is_never_got_past_and_the_log_says_whose_it_was(self):
        # An expired certificate may be a wrong clock: the offline page says both. The runtime says
        # whose certificate it was after the navigation failed; the program refuses it every time.
        inspected = "https://app.nuvro.com/inspected"
        folder, _ = data_folder()
        log = os.path.join(folder, "logs", "nuvro.log")
        before = os.path.getsize(log) if os.path.exists(log) else 0
        status, errors, records = self.run_nuvro({
            "navigation_failures": {APP_ADDRESS: 2, inspected: 5},
            "certificates": {APP_ADDRESS: {"subject": "CN=app.nuvro.com", "issuer": "CN=Nuvro Issuing CA",
                                           "valid_from": 1704067200, "valid_to": 1735689600},
                             inspected: {"subject": "CN=app.nuvro.com", "issuer": "CN=Contoso \"Inspection\"\nRoot",
                                         "valid_from": 1767225600, "valid_to": 1798761600}},
            "actions": [{"do": "navigate", "uri": inspected}]})
        self.assertEqual((status, errors), (0, ""))
        self.assertEqual([record["value"] for record in self.calls(records, "Navigate")],
                         [APP_ADDRESS, offline_page("certificate-expired", APP_ADDRESS),
                          offline_page("certificate", inspected)])
        self.assertEqual([(event["uri"], event["action"]) for event in self.events(records, "ServerCertificateErrorDetected")],
                         [(APP_ADDRESS, 1), (inspected, 1)], "cancelled, never allowed")
        with open(log, encoding="utf-8") as file:
            file.seek(before)
            logged = [line.rstrip("\n")[25:] for line in file]
        refused = [line for line in logged if "the certificate of" in line]
        self.assertEqual(len(refused), 2, logged)
        self.assertRegex(refused[0], r'^nuvro: window "main": the certificate of "https://app.nuvro.com/" was refused '
                                     r'\(certificate expired, or the computer\'s date is wrong\): subject "CN=app.nuvro.com", '
                                     r'issuer "CN=Nuvro Issuing CA", valid from 2024-01-01 to 2025-01-01; '
                                     r"this computer's date is \d{4}-\d\d-\d\d$")
        self.assertIn('issuer "CN=Contoso \\"Inspection\\"\\nRoot", valid from 2026-01-01 to 2027-01-01', refused[1])

    def test_a_navigation_that_became_a_download_or_that_the_runtime_tried_again_stays(self):
        # The runtime ends both as failed with CONNECTION_ABORTED: the first is followed by its
        # download, the second by a completion that succeeded. Neither shows the offline page; the
        # program waits a moment for such an explanation, so each case is watched for longer than
        # that before the next begins (a new navigation would end the wait on its own).
        report = "https://app.nuvro.com/files/report.pdf"
        retried = "https://app.nuvro.com/retried"
        quiet = {"do": "wait_for_navigate", "uri": OFFLINE_PAGE, "timeout_ms": 6000}
        status, errors, records = self.run_nuvro({
            "downloads": [report], "retried": [retried],
            "actions": [{"do": "navigate", "uri": report}, quiet, {"do": "navigate", "uri": retried}, quiet]})
        self.assertEqual((status, errors), (0, ""))
        self.assertEqual([record["value"] for record in self.calls(records, "Navigate")], [APP_ADDRESS])
        self.assertEqual(len(self.events(records, "NavigationNotAwaited")), 2, "no offline page")
        [download] = self.events(records, "DownloadStarting")
        self.assertEqual((download["uri"], download["handled"], download["path"]),
                         (report, True, "C:\\users\\nuvro\\Downloads\\report.pdf"), "downloaded once, no dialog")
        self.assertEqual([event["uri"] for event in self.events(records, "NavigationRetried")], [retried])

    def test_an_aborted_navigation_that_nothing_explains_and_a_redirect_go_to_the_offline_page(self):
        # Aborted, with no download and no second completion after it: the network's after all. A
        # redirect that fails is shown with the address that was asked for, which Retry goes to.
        lost = "https://app.nuvro.com/lost"
        asked = "https://app.nuvro.com/chat"
        status, errors, records = self.run_nuvro({
            "redirects": {asked: "https://sso.nuvro.com/start"},
            "navigation_failures": {lost: 9, "https://sso.nuvro.com/start": 13},
            "actions": [{"do": "navigate", "uri": lost}, {"do": "wait_for_navigate", "uri": OFFLINE_PAGE},
                        {"do": "navigate", "uri": asked}, {"do": "wait_for_navigate", "uri": OFFLINE_PAGE}]})
        self.assertEqual((status, errors), (0, ""))
        self.assertEqual(self.events(records, "NavigationNotAwaited"), [])
        self.assertEqual([record["value"] for record in self.calls(records, "Navigate")],
                         [APP_ADDRESS, offline_page("unreachable", lost), offline_page("name-not-found", asked)])
        self.assertEqual([(event["uri"], event["redirected"]) for event in self.events(records, "NavigationStarting")
                          if event["uri"] in (asked, "https://sso.nuvro.com/start")],
                         [(asked, False), ("https://sso.nuvro.com/start", True)])

    def test_served_schemes_answer_through_the_runtime(self):
        status, errors, records = self.run_nuvro({"actions": [
            {"do": "web_resource_request", "uri": "http://ipc.localhost/plugin%3Aapp%7Cversion", "method": "POST",
             "headers": IPC_HEADERS, "body": "{}"},
            {"do": "web_resource_request", "uri": "http://ipc.localhost/plugin%3Aapp%7Cversion", "method": "OPTIONS",
             "headers": {"Origin": "http://bexil.localhost"}},
            {"do": "web_resource_request", "uri": "http://bexil.localhost/", "method": "GET",
             "headers": {"Accept": "text/html"}},
            {"do": "web_resource_request", "uri": "http://ipc.localhost/plugin%3Aapp%7Cversion", "method": "GET",
             "headers": IPC_HEADERS},
        ]})
        self.assertEqual((status, errors), (0, ""))
        responses = [event["response"] for event in self.events(records, "WebResourceResponse")]
        self.assertEqual(len(responses), 4)
        refused, options, start_page, wrong_method = responses
        for answered in self.events(records, "WebResourceResponse"):
            self.assertEqual((answered["response_on_window_thread"], answered["completed_on_window_thread"]),
                             (True, True), "the runtime's objects are used on the window's thread only")
            self.assertTrue(answered["response"]["content_agile"], "the runtime reads the content off that thread")

        self.assertEqual((refused["status"], refused["reason"]), (200, "OK"))
        headers = headers_of(refused["headers"])
        self.assertEqual(headers["Bexil-Response"], "error")
        self.assertEqual(headers["Content-Type"], "application/json")
        self.assertEqual(headers["Access-Control-Allow-Origin"], "*")
        self.assertEqual(json.loads(bytes.fromhex(refused["body_hex"])), "Command plugin:app|version not allowed by ACL")

        self.assertEqual(options["status"], 200)
        headers = headers_of(options["headers"])
        self.assertEqual((headers["Access-Control-Allow-Headers"], headers["Access-Control-Allow-Origin"],
                          headers["Access-Control-Expose-Headers"]), ("*", "*", "Bexil-Response"))

        self.assertEqual(start_page["status"], 200)
        self.assertTrue(headers_of(start_page["headers"])["Content-Type"].startswith("text/html"))
        self.assertTrue(bytes.fromhex(start_page["body_hex"]).startswith(b"<!doctype html>"))

        self.assertEqual(wrong_method["status"], 405)
        self.assertEqual(bytes.fromhex(wrong_method["body_hex"]), b"only POST and OPTIONS are allowed")

    def test_the_engines_scheme_cases(self):
        # The table the browser suite fetches from a page in Chromium, handed over by the runtime here.
        cases = scheme_cases()
        actions = []
        for case in cases:
            action = {"do": "web_resource_request", "uri": case["address"], "method": case["method"],
                      "headers": dict(case.get("headers", {}), Origin="https://app.nuvro.com")}
            if "body_sent" in case:
                action["body"] = case["body_sent"]
            actions.append(action)
        status, errors, records = self.run_nuvro({"actions": actions})
        self.assertEqual((status, errors), (0, ""))
        responses = [event["response"] for event in self.events(records, "WebResourceResponse")]
        self.assertEqual(len(responses), len(cases))
        for case, response in zip(cases, responses):
            with self.subTest(case["name"]):
                headers = headers_of(response["headers"])
                got = {"status": response["status"], "type": headers.get("Content-Type"),
                       "body": bytes.fromhex(response["body_hex"]).decode("utf-8", "replace"),
                       "exposes": headers.get("Access-Control-Expose-Headers")}
                check_scheme_case(self, case, got)

    def test_page_messages_are_calls_and_a_wrong_key_gets_nothing(self):
        def message(key):
            return json.dumps({"cmd": "plugin:app|version", "callback": 7, "error": 8, "payload": {},
                               "options": {"customProtocolIpcBlocked": True}, "__BEXIL_INVOKE_KEY__": key})

        status, errors, records = self.run_nuvro({"actions": [
            {"do": "web_message", "source": APP_ADDRESS, "message": message("$INVOKE_KEY")},
            {"do": "web_message", "source": APP_ADDRESS, "message": message("not-the-key")},
        ]})
        self.assertEqual(status, 0)
        self.assertEqual(errors, 'nuvro: dropped a command call whose __BEXIL_INVOKE_KEY__ was "not-the-key"\n')
        delivered = [index for index, record in enumerate(records) if record.get("event") == "WebMessageDelivered"]
        answers = [(index, record["value"]) for index, record in enumerate(records)
                   if record.get("call") == "ExecuteScript"]
        self.assertEqual(len(answers), 1, "one answer: to the call with the right key")
        index, script = answers[0]
        self.assertTrue(delivered[0] < index < delivered[1], "answered before the next message")
        self.assertTrue(script.startswith("window.__BEXIL_INTERNALS__.runCallback(8, "), script)
        self.assertIn("not allowed by ACL", script)

    def test_answers_go_to_the_document_that_called_and_nowhere_once_it_is_gone(self):
        def message(callback):
            return json.dumps({"cmd": "plugin:app|version", "callback": callback, "error": callback + 1, "payload": {},
                               "options": {"customProtocolIpcBlocked": True}, "__BEXIL_INVOKE_KEY__": "$INVOKE_KEY"})

        frame_page = "https://other.nuvro.com/frame"
        status, errors, records = self.run_nuvro({"actions": [
            {"do": "frame_created", "frame": "f1"},
            {"do": "frame_message", "frame": "f1", "source": frame_page, "message": message(10)},
            {"do": "web_message", "source": APP_ADDRESS, "message": message(20)},
            # A new document before the answer is run: the answer belongs to the one before.
            {"do": "web_message", "source": APP_ADDRESS, "message": message(30), "then": "navigate"},
            {"do": "frame_message", "frame": "f1", "source": frame_page, "message": message(40), "then": "navigate"},
            {"do": "frame_message", "frame": "f1", "source": frame_page, "message": message(50)},
            {"do": "frame_destroyed", "frame": "f1"},
            {"do": "web_message", "source": APP_ADDRESS, "message": message(60)},
        ]})
        self.assertEqual((status, errors), (0, ""))
        top = [record["value"] for record in self.calls(records, "ExecuteScript")]
        frame = [record["value"] for record in self.calls(records, "Frame.ExecuteScript")]
        answered = lambda scripts: [int(script.split("(")[1].split(",")[0]) for script in scripts]
        self.assertEqual(answered(frame), [11, 51])
        self.assertEqual(answered(top), [21, 61])

    def test_a_nested_frame_is_a_document_of_its_own_where_the_runtime_tells_of_it(self):
        def message(callback):
            return json.dumps({"cmd": "plugin:app|version", "callback": callback, "error": callback + 1, "payload": {},
                               "options": {"customProtocolIpcBlocked": True}, "__BEXIL_INVOKE_KEY__": "$INVOKE_KEY"})

        actions = [
            {"do": "frame_created", "frame": "outer"},
            {"do": "frame_created", "frame": "inner", "parent": "outer"},
            {"do": "frame_message", "frame": "inner", "source": APP_ADDRESS, "message": message(10)},
            {"do": "frame_message", "frame": "outer", "source": APP_ADDRESS, "message": message(20)},
        ]
        status, errors, records = self.run_nuvro({"actions": actions})
        self.assertEqual((status, errors), (0, ""))
        self.assertEqual([record["frame"] for record in self.calls(records, "Frame.add_FrameCreated")], ["outer", "inner"])
        answers = {record["frame"]: record["value"] for record in self.calls(records, "Frame.ExecuteScript")}
        # Each answer in its own frame; a frame at the application's address is judged as the
        # origin null all the same (the runtime vouches for no frame's origin): refused.
        self.assertEqual(sorted(answers), ["inner", "outer"])
        self.assertTrue(answers["inner"].startswith("window.__BEXIL_INTERNALS__.runCallback(11, "), answers["inner"])
        self.assertTrue(answers["outer"].startswith("window.__BEXIL_INTERNALS__.runCallback(21, "), answers["outer"])

        # A runtime without nested frame events: the nested frame is not told of, and has no
        # message channel; the outer frame goes on as before.
        status, errors, records = self.run_nuvro({"actions": actions, "nested_frames": False})
        self.assertEqual((status, errors), (0, ""))
        self.assertEqual(self.calls(records, "Frame.add_FrameCreated"), [])
        self.assertEqual([record["frame"] for record in self.events(records, "FrameNotTold")], ["inner"])
        self.assertEqual([record["frame"] for record in self.calls(records, "Frame.ExecuteScript")], ["outer"])

    def test_minimised_the_web_view_is_hidden_and_light_and_restored_it_comes_back(self):
        # Where the runtime has ICoreWebView2_19, the memory target follows the visibility; on an
        # older runtime only the visibility does.
        for memory_target in (True, False):
            with self.subTest(memory_target=memory_target):
                folder = tempfile.mkdtemp(prefix="nuvro-minimised-")
                self.addCleanup(shutil.rmtree, folder, True)
                log = os.path.join(folder, "calls.jsonl")
                with open(os.path.join(folder, "script.json"), "w") as file:
                    json.dump({"close_when_done": False, "memory_target": memory_target}, file)
                environment = dict(os.environ, NUVRO_STANDIN_LOG=windows_path(log),
                                   NUVRO_STANDIN_SCRIPT=windows_path(os.path.join(folder, "script.json")))
                nuvro = subprocess.Popen(["wine", EXE], env=environment, stdout=subprocess.DEVNULL,
                                         stderr=subprocess.PIPE, text=True)
                self.addCleanup(lambda: nuvro.poll() is None and nuvro.kill())

                def calls():
                    return [record for record in written_records(log)
                            if record.get("call") in ("Controller.put_IsVisible", "put_MemoryUsageTargetLevel")]
                shown = [("Controller.put_IsVisible", True)]
                wait_until(lambda: [(c["call"], c["value"]) for c in calls()] == shown,
                           "the web view shown")
                subprocess.run(["wine", PROBE, "show", "Nuvro", "minimize"], check=True, capture_output=True)
                low = [("Controller.put_IsVisible", False)] + ([("put_MemoryUsageTargetLevel", 1)] if memory_target else [])
                wait_until(lambda: [(c["call"], c["value"]) for c in calls()] == shown + low, "the web view hidden")
                subprocess.run(["wine", PROBE, "show", "Nuvro", "restore"], check=True, capture_output=True)
                back = ([("put_MemoryUsageTargetLevel", 0)] if memory_target else []) + [("Controller.put_IsVisible", True)]
                wait_until(lambda: [(c["call"], c["value"]) for c in calls()] == shown + low + back,
                           "the web view back")
                subprocess.run(["wine", PROBE, "close", "Nuvro"], check=True, capture_output=True)
                self.assertEqual(nuvro.wait(timeout=60), 0)

    def test_a_window_minimised_while_its_web_view_is_made_keeps_it_hidden_and_light(self):
        # Minimised by the user while the runtime is slow to make the controller, or started
        # minimised (a shortcut set to "Minimised"): once made, the web view stays hidden with a low
        # memory target; restored, both come back.
        for how in ("during creation", "started minimised"):
            with self.subTest(how):
                folder = tempfile.mkdtemp(prefix="nuvro-minimised-")
                self.addCleanup(shutil.rmtree, folder, True)
                log = os.path.join(folder, "calls.jsonl")
                script = {"close_when_done": False}
                if how == "during creation":
                    script["before_controller_completes"] = "minimize_window"
                with open(os.path.join(folder, "script.json"), "w") as file:
                    json.dump(script, file)
                environment = dict(os.environ, NUVRO_STANDIN_LOG=windows_path(log),
                                   NUVRO_STANDIN_SCRIPT=windows_path(os.path.join(folder, "script.json")))
                command = ["wine", EXE] if how == "during creation" else ["wine", "start", "/wait", "/min", "/unix", EXE]
                nuvro = subprocess.Popen(command, env=environment, stdout=subprocess.DEVNULL,
                                         stderr=subprocess.PIPE, text=True)
                self.addCleanup(lambda: nuvro.poll() is None and nuvro.kill())

                def seen():
                    return [(record.get("call") or record.get("event"), record.get("value"))
                            for record in written_records(log)
                            if record.get("call") in ("Controller.put_IsVisible", "put_MemoryUsageTargetLevel")
                            or record.get("event") == "ScriptDone"]

                def calls():
                    return [entry for entry in seen() if entry[0] != "ScriptDone"]
                # The web view is made once the script has run and its creation has ended with a
                # visibility; the calls are looked at from then on, not at the first sign.
                hidden = [("Controller.put_IsVisible", False), ("put_MemoryUsageTargetLevel", 1)]
                try:
                    wait_until(lambda: ("ScriptDone", None) in seen() and calls() == hidden, "the web view made hidden")
                except AssertionError:
                    self.assertEqual(calls(), hidden)
                    raise
                subprocess.run(["wine", PROBE, "show", "Nuvro", "restore"], check=True, capture_output=True)
                back = [("put_MemoryUsageTargetLevel", 0), ("Controller.put_IsVisible", True)]
                try:
                    wait_until(lambda: calls() == hidden + back, "the web view back")
                except AssertionError:
                    self.assertEqual(calls(), hidden + back)
                    raise
                subprocess.run(["wine", PROBE, "close", "Nuvro"], check=True, capture_output=True)
                self.assertEqual(nuvro.wait(timeout=60), 0)

    def test_a_crashed_page_is_reloaded_once_and_a_second_crash_tells_the_user_and_ends_the_run(self):
        render_exited, unresponsive = 1, 2
        status, errors, records, notice = self.run_nuvro_until_told({"actions": [
            {"do": "process_failed", "kind": unresponsive},
            {"do": "process_failed", "kind": render_exited},
            {"do": "process_failed", "kind": render_exited},
        ], "close_when_done": False})
        self.assertEqual(status, 1)
        self.assertEqual(errors, 'nuvro: the page of window "main" stopped responding\n'
                                 'nuvro: the page of window "main" crashed; reloading it\n'
                                 'nuvro: the page of window "main" crashed again within a minute\n')
        self.assertEqual(len(self.calls(records, "Reload")), 1)
        self.assertRegex(notice, r"^Nuvro stopped because its page crashed twice within a minute\. Start Nuvro again\."
                                 r"\n\nWhat happened is written in the log: C:\\users\\[^\\]+\\AppData\\Local\\"
                                 r"com\.nuvro\.desktop\\logs\\nuvro\.log$")

    def test_a_run_that_must_end_after_its_window_appeared_says_why_in_plain_words(self):
        # What the runtime answers, and what the user reads before the run ends as it did (the line
        # on standard error stays). Security software ending the renderer (code integrity) is
        # named as such.
        stopped = {"do": "process_failed", "kind": 1, "reason": 3, "exit_code": -1073740760, "description": ""}
        cases = [
            ({"environment_result": 0x80070005}, "Windows does not let it write to its data folder, C:\\users\\"),
            ({"environment_result": 0x80070070}, "the disk that holds its data folder, C:\\users\\"),
            ({"controller_result": 0x8007139F}, "while another copy of it, started with other settings, uses its data"),
            ({"environment_result": 0x80004005}, "the WebView2 Runtime could not show it (WebView2 error: "),
            ({"actions": [stopped, stopped], "close_when_done": False},
             "security software on this computer stopped its page, twice within a minute"),
        ]
        for script, said in cases:
            with self.subTest(said):
                status, errors, records, notice = self.run_nuvro_until_told(script)
                self.assertEqual(status, 1)
                self.assertIn(said, notice)
                self.assertIn("\n\nWhat happened is written in the log: ", notice)
                last = errors.splitlines()[-1]
                self.assertTrue(last.startswith(("Failed to setup app: runtime error: failed to create webview: ",
                                                 'nuvro: the page of window "main" crashed (stopped by security')),
                                errors)

    def test_an_answer_the_runtime_cannot_take_is_answered_500_with_why(self):
        status, errors, records = self.run_nuvro({"response_failures": 1, "actions": [
            {"do": "web_resource_request", "uri": "http://bexil.localhost/index.html"},
        ]})
        self.assertEqual((status, errors), (0, ""))
        [response] = [event["response"] for event in self.events(records, "WebResourceResponse")]
        self.assertEqual([call["status"] for call in self.calls(records, "CreateWebResourceResponse")], [200, 500])
        self.assertEqual(response["status"], 500)
        self.assertEqual(bytes.fromhex(response["body_hex"]), b"WebView2 error: Call failed.")
        self.assertTrue(self.events(records, "WebResourceResponse")[0]["completed_on_window_thread"])

    def test_a_request_with_a_header_no_header_map_holds_is_refused(self):
        status, errors, records = self.run_nuvro({"actions": [
            {"do": "web_resource_request", "uri": "http://ipc.localhost/plugin%3Aapp%7Cversion", "method": "POST",
             "headers": {**IPC_HEADERS, "X-Big": "x" * 70000}, "body": "{}"},
            {"do": "web_resource_request", "uri": "http://ipc.localhost/plugin%3Aapp%7Cversion", "method": "POST",
             "headers": IPC_HEADERS, "body": "{}"},
        ]})
        self.assertEqual((status, errors), (0, ""))
        refused, answered = [event["response"] for event in self.events(records, "WebResourceResponse")]
        self.assertEqual(refused["status"], 500)
        self.assertEqual(bytes.fromhex(refused["body_hex"]), b"request header too large")
        self.assertEqual(headers_of(answered["headers"])["Bexil-Response"], "error")

    def test_new_windows_downloads_and_a_page_closing_itself(self):
        path = "C:\\users\\someone\\Downloads\\report.pdf"
        status, errors, records = self.run_nuvro({"actions": [
            {"do": "new_window", "uri": "https://example.com/"},
            {"do": "download", "path": path},
            {"do": "navigate", "uri": "https://example.com/elsewhere"},
            {"do": "window_close_requested"},
        ]})
        self.assertEqual((status, errors), (0, ""))
        self.assertEqual(self.events(records, "NewWindowRequested"), [{"event": "NewWindowRequested", "handled": True}])
        self.assertEqual(self.events(records, "DownloadStarting"),
                         [{"event": "DownloadStarting", "path": path, "handled": True}])
        self.assertEqual([event["cancel"] for event in self.events(records, "NavigationStarting")], [False, False],
                         "every navigation is allowed")
        # The page's window.close() takes the web view; the top-level window stays until closed.
        [done] = self.events(records, "ScriptDone")
        self.assertFalse(done["host_window_alive"])
        self.assertEqual(len(self.calls(records, "Controller.Close")), 1)

    def test_a_failing_environment_fails_the_start_after_one_more_try(self):
        status, errors, records, _notice = self.run_nuvro_until_told({"environment_result": 0x80004005})
        self.assertEqual(status, 1)
        self.assertRegex(errors, r"^Failed to setup app: runtime error: failed to create webview: "
                                 r"WebView2 error: \S.*\n$")
        self.assertEqual(len(self.calls(records, "CreateWebViewEnvironmentWithOptionsInternal")), 2)
        self.assertEqual(self.calls(records, "CreateCoreWebView2ControllerOptions"), [])

    def test_an_environment_that_fails_once_is_made_on_the_second_try(self):
        status, errors, records = self.run_nuvro({"environment_failures": 1})
        self.assertEqual((status, errors), (0, ""))
        self.assertEqual([event["result"] for event in self.events(records, "EnvironmentCompleted")],
                         [0x80004005, 0])
        self.assertEqual([record["value"] for record in self.calls(records, "Navigate")], [APP_ADDRESS])

    def test_a_quit_while_the_web_view_is_made_ends_the_run_with_0(self):
        for step in ("before_environment_completes", "before_controller_completes"):
            with self.subTest(step):
                status, errors, records = self.run_nuvro({step: "quit"})
                self.assertEqual((status, errors), (0, ""))
                self.assertEqual(len(self.events(records, "BeforeCompletion")), 1)
                self.assertEqual(self.calls(records, "Navigate"), [])

    def test_a_window_closed_while_its_web_view_is_made_ends_the_creation_quietly(self):
        for step, made in (("before_environment_completes", []),
                           ("before_controller_completes", ["CreateCoreWebView2ControllerWithOptions"])):
            with self.subTest(step):
                status, errors, records = self.run_nuvro({step: "close_window"})
                self.assertEqual((status, errors), (0, ""))
                self.assertEqual([record["call"] for record in records
                                  if record.get("call", "").startswith("CreateCoreWebView2Controller")
                                  and record["call"] != "CreateCoreWebView2ControllerOptions"], made)
                self.assertEqual(self.calls(records, "Navigate"), [])


class RuntimeDiscoveryThroughTheProgram(StandInRun):
    """The program finds the runtime the way Microsoft's loader does (the whole table of rules is in
    windows_layer_tests); these cases run the program itself."""

    def tearDown(self):
        registry("delete", POLICIES, "/f")
        standin_runtime("remove-all")
        standin_runtime("install", "user", "stable", STANDIN_VERSION)

    def handed_over(self, **arguments):
        status, errors, records = self.run_nuvro(**arguments)
        self.assertEqual((status, errors), (0, ""), records[-8:])
        [hand_over] = self.calls(records, "CreateWebViewEnvironmentWithOptionsInternal")
        return hand_over

    def test_a_machine_wide_runtime_comes_before_the_users(self):
        standin_runtime("install", "machine", "stable", "120.0.2210.91")
        hand_over = self.handed_over()
        self.assertIn("\\Program Files (x86)\\Microsoft\\EdgeWebView\\Application\\120.0.2210.91\\",
                      hand_over["runtime"])

    def test_a_fixed_folder_by_policy_is_relative_to_the_programs_folder(self):
        folder = tempfile.mkdtemp(prefix="nuvro-fixed-")
        self.addCleanup(shutil.rmtree, folder, True)
        shutil.copy(EXE, os.path.join(folder, "Nuvro.exe"))
        standin_runtime("fixed", windows_path(os.path.join(folder, "runtime")))
        registry("add", POLICIES + "\\BrowserExecutableFolder", "/v", "Nuvro.exe", "/t", "REG_SZ", "/d", "runtime",
                 "/f")
        hand_over = self.handed_over(exe=os.path.join(folder, "Nuvro.exe"))
        self.assertEqual(hand_over["runtime"].lower(),
                         windows_path(os.path.join(folder, "runtime", "EBWebView", "x64",
                                                   "EmbeddedBrowserWebView.dll")).lower())
        self.assertEqual(hand_over["runtime_type"], 1)

    def test_the_data_folder_by_variable(self):
        hand_over = self.handed_over(environment={"WEBVIEW2_USER_DATA_FOLDER": "C:\\nuvro-data"})
        self.assertEqual(hand_over["user_data_folder"], "C:\\nuvro-data")


if __name__ == "__main__":
    unittest.main()
