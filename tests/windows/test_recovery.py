"""Nuvro.exe under Wine when the web view runtime's browser process ends: the web view is created
again once, and a second end within a minute tells the user and ends the run.

Runs inside tools/wine-env (private Wine prefix and X display) with the stand-in runtime installed;
a probe program looks at the windows from outside.
"""
import json
import os
import subprocess
import tempfile
import time
import unittest

from test_diagnostics import data_folder
from test_webview2_adapter import (APP_ADDRESS, BROWSER_ARGUMENTS, STANDIN_VERSION, StandInRun, standin_runtime,
                                   windows_path)

PROBE = os.environ["NUVRO_PROBE"]
BROWSER_EXITED, UNRESPONSIVE = 0, 2
ENDED = 'nuvro: the web view runtime\'s browser process of window "main" ended'
NOTICE = ("Nuvro stopped working because the web view runtime failed. Start it again, or reinstall the WebView2 "
          "Runtime if this keeps happening.\n\nWhat happened is written in the log: ")


def setUpModule():
    standin_runtime("remove-all")
    standin_runtime("install", "user", "stable", STANDIN_VERSION)


def tearDownModule():
    standin_runtime("remove-all")


def probe(*arguments):
    result = subprocess.run(["wine", PROBE, *arguments], capture_output=True, text=True, timeout=60)
    if result.returncode != 0:
        raise AssertionError(f"probe {arguments} failed with {result.returncode}: {result.stderr}")
    return result.stdout


def refused_call(callback):
    return json.dumps({"cmd": "plugin:app|version", "callback": callback, "error": callback + 1, "payload": {},
                       "options": {"customProtocolIpcBlocked": True}, "__BEXIL_INVOKE_KEY__": "$INVOKE_KEY"})


class BrowserProcessEnds(StandInRun):
    def test_the_web_view_is_created_again_with_everything_it_had(self):
        status, errors, records = self.run_nuvro({
            "actions": [
                # A call in flight when the browser goes: its answer never reaches the new documents.
                {"do": "web_message", "source": APP_ADDRESS, "message": refused_call(70)},
                {"do": "process_failed", "kind": BROWSER_EXITED},
            ],
            "actions_after_restart": [
                {"do": "web_message", "source": APP_ADDRESS, "message": refused_call(80)},
            ]})
        self.assertEqual((status, errors), (0, ENDED + "; creating the web view again\n"))

        creations = [i for i, record in enumerate(records)
                     if record.get("call") == "CreateWebViewEnvironmentWithOptionsInternal"]
        self.assertEqual(len(creations), 2)
        first, second = records[creations[0]], records[creations[1]]
        self.assertEqual(second["user_data_folder"], first["user_data_folder"])
        self.assertEqual(second["options"], first["options"])

        def calls_between(start, end):
            return [record.get("call") for record in records[start:end] if "call" in record]

        before, after = calls_between(creations[0], creations[1]), calls_between(creations[1], len(records))
        for call in ("AddScriptToExecuteOnDocumentCreated", "AddWebResourceRequestedFilterWithRequestSourceKinds",
                     "add_WebResourceRequested", "add_WebMessageReceived", "add_ProcessFailed", "Navigate"):
            self.assertEqual(after.count(call), before.count(call), call)
        scripts = lambda start, end: [record["value"] for record in records[start:end]
                                      if record.get("call") == "AddScriptToExecuteOnDocumentCreated"]
        self.assertEqual(scripts(creations[1], len(records)), scripts(creations[0], creations[1]))
        navigations = [record["value"] for record in records if record.get("call") == "Navigate"]
        self.assertEqual(len(set(navigations)), 1)

        answers_after = [record["value"] for record in records[creations[1]:] if record.get("call") == "ExecuteScript"]
        self.assertFalse([script for script in answers_after if "runCallback(71," in script], answers_after)
        self.assertTrue([script for script in answers_after if "runCallback(81," in script], answers_after)

        folder, _ = data_folder()
        with open(os.path.join(folder, "logs", "nuvro.log"), encoding="utf-8") as file:
            logged = [line.rstrip("\n")[25:] for line in file]
        self.assertIn(ENDED + "; creating the web view again", logged)
        self.assertIn("web view runtime crash dumps: C:\\nuvro-standin\\EBWebView\\Crashpad\\reports", logged)

    def test_after_a_newer_runtime_is_installed_the_web_view_is_made_again_with_it(self):
        # The runtime's updater installs a newer version while Nuvro runs, the environment says so,
        # and later the old browser process ends: the web view made again runs on the newer one.
        newer = "146.0.3856.49"
        self.addCleanup(standin_runtime, "install", "user", "stable", STANDIN_VERSION)
        self.addCleanup(standin_runtime, "remove-all")
        status, errors, records = self.run_nuvro({
            "actions": [{"do": "new_browser_version", "version": newer},
                        {"do": "process_failed", "kind": BROWSER_EXITED}],
            "actions_after_restart": []})
        self.assertEqual((status, errors), (0, ENDED + "; creating the web view again\n"))
        runtimes = [record["runtime"].split("\\Application\\")[1] for record in records
                    if record.get("call") == "CreateWebViewEnvironmentWithOptionsInternal"]
        dll = "\\EBWebView\\x64\\EmbeddedBrowserWebView.dll"
        self.assertEqual(runtimes, [STANDIN_VERSION + dll, newer + dll])
        self.assertEqual(len(self.calls(records, "Navigate")), 2, "the application loaded again on the newer one")

        folder, _ = data_folder()
        with open(os.path.join(folder, "logs", "nuvro.log"), encoding="utf-8") as file:
            logged = [line.rstrip("\n")[25:] for line in file]
        self.assertIn(f'a newer web view runtime is installed ({newer}) while "{STANDIN_VERSION}" runs; the web view '
                      "takes it when it is next made, after the runtime's browser process has ended", logged)

    def test_the_web_view_is_made_again_once_the_old_browser_has_let_go_whatever_comes_first(self):
        # The web view says its browser process failed; the environment says when the process has
        # ended (and let go of the data folder), before that, after it, or never: the web view is
        # made again once, after both or after a few seconds, and the failure's details are logged.
        crashed = {"do": "process_failed", "kind": BROWSER_EXITED, "reason": 3, "exit_code": -1073741819,
                   "description": "msedgewebview2.exe"}
        said = ENDED + ' (crashed, exit code -1073741819, "msedgewebview2.exe")'
        for exit in ("before", "after", "never"):
            with self.subTest(exit):
                status, errors, records = self.run_nuvro({
                    "actions": [{**crashed, "exit": exit}],
                    "actions_after_restart": [{"do": "web_message", "source": APP_ADDRESS, "message": refused_call(80)}]})
                self.assertEqual((status, errors), (0, said + "; creating the web view again\n"))
                events = [record.get("call") or record.get("event") for record in records]
                creations = [i for i, name in enumerate(events) if name == "CreateWebViewEnvironmentWithOptionsInternal"]
                self.assertEqual(len(creations), 2)
                if exit != "never":
                    exited = events.index("BrowserProcessExitedRaised")
                    self.assertLess(exited, creations[1], "the old browser had ended before the new one was made")
                self.assertTrue([script for script in (record["value"] for record in records[creations[1]:]
                                                       if record.get("call") == "ExecuteScript")
                                 if "runCallback(81," in script])

    def test_a_browser_that_ends_while_the_web_view_is_first_made_makes_it_again(self):
        status, errors, records = self.run_nuvro({
            "browser_exits_during_creation": 1,
            "actions": [{"do": "web_message", "source": APP_ADDRESS, "message": refused_call(90)}]})
        self.assertEqual((status, errors), (0, "nuvro: the web view runtime's browser process of window \"main\" ended "
                                               "while its web view was being made; making it again\n"))
        self.assertEqual(len(self.calls(records, "CreateWebViewEnvironmentWithOptionsInternal")), 2)
        self.assertTrue([record for record in self.calls(records, "ExecuteScript") if "runCallback(91," in record["value"]])

    def test_a_browser_that_ends_while_the_scripts_are_added_makes_it_again(self):
        # The controller exists and the scripts are being added when the browser process ends: the
        # additions still pending fail as a closed web view's calls do, or are never answered.
        # Either way the web view is made again once, and the application loads in it.
        for answers in ("failed", "unanswered"):
            with self.subTest(answers):
                status, errors, records = self.run_nuvro({
                    "browser_ends_while_scripts_are_added": answers,
                    "actions_after_restart": [{"do": "web_message", "source": APP_ADDRESS, "message": refused_call(90)}]})
                self.assertEqual((status, errors), (0, "nuvro: the web view runtime's browser process of window "
                                                       "\"main\" ended while its web view was being made; making it "
                                                       "again\n"))
                events = [record.get("call") or record.get("event") for record in records]
                creations = [i for i, name in enumerate(events) if name == "CreateWebViewEnvironmentWithOptionsInternal"]
                self.assertEqual(len(creations), 2)
                self.assertLess(events.index("BrowserProcessExitedRaised"), creations[1],
                                "the old browser had ended before the new one was made")
                self.assertEqual([record["value"] for record in self.calls(records, "Navigate")], [APP_ADDRESS])
                self.assertTrue([record for record in self.calls(records, "ExecuteScript")
                                 if "runCallback(91," in record["value"]])

    def test_a_gpu_that_keeps_failing_is_turned_off_for_this_runtime_version(self):
        # Three GPU exits within two minutes: the web view is made again without the GPU, and the
        # choice is kept for the runtime version, so that later starts (and other copies) begin
        # with the same arguments; a newer runtime tries the GPU again.
        gpu = {"do": "process_failed", "kind": 6, "reason": 3, "exit_code": 34}
        folder, _ = data_folder()
        choice = os.path.join(folder, "nuvro-gpu-off")
        for _ in range(2):
            self.addCleanup(lambda: os.path.exists(choice) and os.remove(choice))
        if os.path.exists(choice):
            os.remove(choice)
        log = os.path.join(folder, "logs", "nuvro.log")
        before = os.path.getsize(log) if os.path.exists(log) else 0

        def arguments(records):
            return [record["options"]["additional_browser_arguments"]
                    for record in self.calls(records, "CreateWebViewEnvironmentWithOptionsInternal")]
        # The window is closed once the web view made again is done.
        status, errors, records = self.run_nuvro({"actions": [gpu, gpu, gpu], "actions_after_restart": []},
                                                 close_when=lambda records: [record for record in records
                                                                             if record.get("event") == "ScriptDone"
                                                                             and record["host_window_alive"]])
        self.assertEqual(status, 0, errors)
        self.assertEqual(arguments(records), [BROWSER_ARGUMENTS, BROWSER_ARGUMENTS + " --disable-gpu"])
        events = [record.get("call") or record.get("event") for record in records]
        self.assertLess(events.index("BrowserProcessExitedRaised"),
                        [i for i, name in enumerate(events) if name == "CreateWebViewEnvironmentWithOptionsInternal"][1],
                        "made again once the old browser had ended")
        with open(choice) as file:
            self.assertEqual(file.read(), STANDIN_VERSION + "\n")
        with open(log, encoding="utf-8") as file:
            file.seek(before)
            logged = [line.rstrip("\n")[25:] for line in file]
        self.assertEqual(logged.count('nuvro: the web view runtime\'s GPU process of window "main" failed 3 times within 2 '
                                      "minutes; making the web view again without the GPU"), 1)

        status, errors, records = self.run_nuvro({})
        self.assertEqual((status, errors), (0, ""))
        self.assertEqual(arguments(records), [BROWSER_ARGUMENTS + " --disable-gpu"], "a later start keeps it off")

        newer = "146.0.3856.49"
        self.addCleanup(standin_runtime, "install", "user", "stable", STANDIN_VERSION)
        self.addCleanup(standin_runtime, "remove-all")
        standin_runtime("install", "user", "stable", newer)
        status, errors, records = self.run_nuvro({})
        self.assertEqual((status, errors), (0, ""))
        self.assertEqual(arguments(records), [BROWSER_ARGUMENTS], "a newer runtime tries the GPU again")

    def test_a_copy_that_finds_another_running_with_the_other_gpu_choice_joins_it(self):
        # The GPU is off for this runtime, but a copy that started before that runs with it on: this
        # one joins it with the GPU on rather than not at all.
        folder, _ = data_folder()
        choice = os.path.join(folder, "nuvro-gpu-off")
        self.addCleanup(lambda: os.path.exists(choice) and os.remove(choice))
        os.makedirs(folder, exist_ok=True)
        with open(choice, "w") as file:
            file.write(STANDIN_VERSION + "\n")
        status, errors, records = self.run_nuvro({"running_browser_arguments": BROWSER_ARGUMENTS})
        self.assertEqual((status, errors), (0, ""))
        self.assertEqual([record["options"]["additional_browser_arguments"]
                          for record in self.calls(records, "CreateWebViewEnvironmentWithOptionsInternal")],
                         [BROWSER_ARGUMENTS + " --disable-gpu", BROWSER_ARGUMENTS])
        self.assertEqual([record["value"] for record in self.calls(records, "Navigate")], [APP_ADDRESS])

    def test_a_browser_end_shortly_after_a_gpu_exit_makes_the_web_view_again_without_the_gpu(self):
        folder, _ = data_folder()
        choice = os.path.join(folder, "nuvro-gpu-off")
        self.addCleanup(lambda: os.path.exists(choice) and os.remove(choice))
        status, errors, records = self.run_nuvro({
            "actions": [{"do": "process_failed", "kind": 6}, {"do": "process_failed", "kind": BROWSER_EXITED}],
            "actions_after_restart": []})
        self.assertEqual(status, 0, errors)
        self.assertTrue(errors.endswith(ENDED + "; creating the web view again without the GPU\n"), errors)
        self.assertEqual([record["options"]["additional_browser_arguments"]
                          for record in self.calls(records, "CreateWebViewEnvironmentWithOptionsInternal")],
                         [BROWSER_ARGUMENTS, BROWSER_ARGUMENTS + " --disable-gpu"])

    def test_a_page_that_stops_responding_is_reloaded_then_the_user_is_asked(self):
        reports = [{"do": "process_failed", "kind": UNRESPONSIVE}] * 6
        folder = tempfile.mkdtemp(prefix="nuvro-unresponsive-")
        self.addCleanup(lambda: subprocess.run(["rm", "-rf", folder]))
        with open(os.path.join(folder, "script.json"), "w") as file:
            json.dump({"actions": reports + reports, "close_when_done": False}, file)
        environment = dict(os.environ, NUVRO_STANDIN_LOG=windows_path(os.path.join(folder, "calls.jsonl")),
                           NUVRO_STANDIN_SCRIPT=windows_path(os.path.join(folder, "script.json")))
        process = subprocess.Popen(["wine", os.environ["NUVRO_EXE"]], env=environment, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, text=True)
        self.addCleanup(lambda: process.poll() is None and process.kill())
        dialog = self.wait_for_dialog(process)
        texts = [child["text"] for child in dialog["children"] if child["visible"]]
        self.assertIn("Nuvro is not responding", texts)
        self.assertEqual([child["text"] for child in dialog["children"]
                          if child["class"] == "Button" and child["visible"]], ["Wait", "Reload"])
        probe("click", "Nuvro", "Reload")
        probe("close", "Nuvro")
        _output, errors = process.communicate(timeout=60)
        self.assertEqual(process.returncode, 0)
        page = 'nuvro: the page of window "main"'
        self.assertEqual(errors, f"{page} stopped responding\n{page} still does not respond; reloading it\n"
                                 f"{page} stopped responding\n{page} still does not respond; the user reloads it\n")
        with open(os.path.join(folder, "calls.jsonl")) as file:
            calls = [json.loads(line).get("call") for line in file]
        self.assertEqual(calls.count("Reload"), 2)

    def wait_for_dialog(self, process):
        """The task dialog "Nuvro" that the running program shows, as the probe sees it."""
        deadline = time.monotonic() + 90
        while time.monotonic() < deadline:
            self.assertIsNone(process.poll(), "Nuvro.exe ended before it asked")
            windows = json.loads(probe("windows"))["windows"]
            dialog = next((window for window in windows if window["title"] == "Nuvro" and window["class"] == "#32770"),
                          None)
            if dialog:
                return dialog
            time.sleep(0.25)
        self.fail("no task dialog appeared")

    def test_a_second_end_within_a_minute_tells_the_user_and_ends_the_run(self):
        folder = tempfile.mkdtemp(prefix="nuvro-recovery-")
        self.addCleanup(lambda: subprocess.run(["rm", "-rf", folder]))
        with open(os.path.join(folder, "script.json"), "w") as file:
            json.dump({"actions": [{"do": "process_failed", "kind": BROWSER_EXITED}],
                       "actions_after_restart": [{"do": "process_failed", "kind": BROWSER_EXITED}]}, file)
        environment = dict(os.environ, NUVRO_STANDIN_LOG=windows_path(os.path.join(folder, "calls.jsonl")),
                           NUVRO_STANDIN_SCRIPT=windows_path(os.path.join(folder, "script.json")))
        process = subprocess.Popen(["wine", os.environ["NUVRO_EXE"]], env=environment, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, text=True)
        self.addCleanup(lambda: process.poll() is None and process.kill())

        deadline = time.monotonic() + 90
        dialog = None
        while dialog is None and time.monotonic() < deadline:
            self.assertIsNone(process.poll(), "Nuvro.exe ended before telling the user")
            windows = json.loads(probe("windows"))["windows"]
            dialog = next((window for window in windows if window["title"] == "Nuvro" and window["class"] == "#32770"),
                          None)
            if dialog is None:
                time.sleep(0.25)
        self.assertIsNotNone(dialog, "no task dialog appeared")
        main = [window for window in windows if window["title"] == "Nuvro" and window["class"] == "Nuvro Window"]
        self.assertEqual(len(main), 1, "the window stays while the user reads the notice")
        self.assertFalse(main[0]["enabled"], "the notice is owned by the window")
        texts = [child["text"] for child in dialog["children"] if child["visible"]]
        self.assertTrue([text for text in texts if text.startswith(NOTICE)], texts)
        self.assertEqual([child["text"] for child in dialog["children"]
                          if child["class"] == "Button" and child["visible"]], ["OK"])

        probe("click", "Nuvro", "OK")
        _output, errors = process.communicate(timeout=60)
        self.assertEqual(process.returncode, 1)
        self.assertEqual(errors, ENDED + "; creating the web view again\n" + ENDED + " again within a minute\n")


if __name__ == "__main__":
    unittest.main()
