"""Nuvro.exe's diagnostics under Wine: the log file in the data folder, and crash dumps.

Runs inside tools/wine-env (private Wine prefix and X display), with the stand-in runtime installed
as for test_webview2_adapter.
"""
import json
import os
import re
import shutil
import struct
import subprocess
import tempfile
import unittest

from test_webview2_adapter import StandInRun, STANDIN_VERSION, data_folder, standin_runtime, wait_until

CRASHING_EXE = os.environ["NUVRO_CRASHING_EXE"]
VERSION = os.environ["NUVRO_VERSION"]
TERMINATE_CODE = 0xE04E5654  # the crash the program raises in std::terminate
STAMP = r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z "


def setUpModule():
    standin_runtime("remove-all")
    standin_runtime("install", "user", "stable", STANDIN_VERSION)


def tearDownModule():
    standin_runtime("remove-all")


class Minidump:
    """The parts of a minidump file the tests look at (the format is documented with MiniDumpWriteDump)."""

    def __init__(self, data):
        self.data = data
        signature, _version, count, directory = struct.unpack_from("<4sIII", data, 0)
        self.signature = signature
        self.streams = {}
        for i in range(count):
            kind, size, rva = struct.unpack_from("<III", data, directory + 12 * i)
            self.streams[kind] = (size, rva)

    def thread_ids(self):
        _size, rva = self.streams[3]  # ThreadListStream
        [count] = struct.unpack_from("<I", self.data, rva)
        return [struct.unpack_from("<I", self.data, rva + 4 + 48 * i)[0] for i in range(count)]

    def module_names(self):
        _size, rva = self.streams[4]  # ModuleListStream
        [count] = struct.unpack_from("<I", self.data, rva)
        names = []
        for i in range(count):
            [name_rva] = struct.unpack_from("<I", self.data, rva + 4 + 108 * i + 20)
            [length] = struct.unpack_from("<I", self.data, name_rva)
            names.append(self.data[name_rva + 4:name_rva + 4 + length].decode("utf-16-le"))
        return names

    def exception(self):
        _size, rva = self.streams[6]  # ExceptionStream
        thread_id, _alignment, code = struct.unpack_from("<III", self.data, rva)
        return thread_id, code


class Diagnostics(StandInRun):
    def setUp(self):
        self.folder, self.windows_folder = data_folder()
        self.logs = os.path.join(self.folder, "logs")
        self.crashes = os.path.join(self.folder, "crashes")
        for folder in (self.logs, self.crashes):
            if os.path.isdir(folder):
                for name in os.listdir(folder):
                    os.remove(os.path.join(folder, name))

    def log_lines(self, name="nuvro.log"):
        with open(os.path.join(self.logs, name), encoding="utf-8") as file:
            return [line.rstrip("\n") for line in file]

    def test_each_run_starts_its_log_with_the_start_line(self):
        status, errors, records = self.run_nuvro()
        self.assertEqual((status, errors), (0, ""))
        # The run's invoke key, as the page gets it: never in the log.
        [key] = {found.group(1) for record in records if record.get("call") == "AddScriptToExecuteOnDocumentCreated"
                 for found in [re.search(r"const invokeKey = JSON\.parse\('\"([^\"]+)\"'\)", record["value"])] if found}
        with open(os.path.join(self.logs, "nuvro.log"), encoding="utf-8") as file:
            self.assertNotIn(key, file.read())
        render_exited = 1
        status, errors, _records = self.run_nuvro({"actions": [{"do": "process_failed", "kind": render_exited}]})
        self.assertEqual(status, 0)
        self.assertEqual(errors, 'nuvro: the page of window "main" crashed; reloading it\n')
        lines = self.log_lines()
        start = "^" + STAMP + re.escape(f"Nuvro {VERSION} started; system: Windows ") + r"10\.0\.\d+(\.\d+)?( \(\w+\))?" \
            + re.escape(f"; web view runtime: WebView2 {STANDIN_VERSION} (stable channel) at ") \
            + r"C:\\users\\[^\\]+\\AppData\\Local\\Microsoft\\EdgeWebView\\Application\\" + re.escape(STANDIN_VERSION) \
            + re.escape("; installed: not installed") + "$"
        self.assertRegex(lines[0], start)
        second = [i for i, line in enumerate(lines) if " started; system: " in line]
        self.assertEqual(len(second), 2, lines)
        # What the second run wrote to standard error follows its start line, among the lines for
        # the log only (where the runtime keeps its own crash dumps; that a copy run from the build
        # folder does not update itself; that the runtime's browser process ended with the window).
        log_only = "web view runtime crash dumps: "
        self.assertEqual([line[25:] for line in lines[second[1] + 1:]
                          if not line[25:].startswith((log_only, "updates: ", "the web view runtime's browser process "))],
                         errors.splitlines(), lines)
        self.assertIn("updates: none: this copy is not the per-user installation", [line[25:] for line in lines])
        self.assertIn(log_only + "C:\\nuvro-standin\\EBWebView\\Crashpad\\reports", [line[25:] for line in lines])

    def test_data_folders_as_desks_have_them_reach_the_runtime_whole_and_keep_the_log(self):
        """LocalAppData redirected (the shell folder "Local AppData", as folder redirection sets it):
        names in other scripts, a long profile path, and a share (Wine's UNC paths are
        dosdevices/unc/<server>/<share>)."""
        prefix = os.environ["WINEPREFIX"]
        share = os.path.join(prefix, "dosdevices", "unc", "fileserver", "profiles")
        os.makedirs(share, exist_ok=True)
        long_name = "Zoë " + "x" * 72  # 117 characters in all, with "\\com.nuvro.desktop"
        network = "is on a network path, where the runtime's data may be slow, lost or locked by another computer"
        cases = [
            # name, LocalAppData, its Unix folder, what the start line says of the data folder
            ("Latin letters beyond ASCII", "C:\\users\\Zoë\\AppData\\Local", None, None),
            ("Japanese", "C:\\users\\日本\\AppData\\Local", None, None),
            ("a long profile path", f"C:\\users\\{long_name}\\AppData\\Local", None,
             "is 117 characters long, too long for the runtime's caches (116 at most)"),
            ("a share", "\\\\fileserver\\profiles\\Zoë\\AppData\\Local", os.path.join(share, "Zoë", "AppData", "Local"),
             network),
        ]
        shell_folders = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders"
        self.addCleanup(subprocess.run, ["wine", "reg", "add", shell_folders, "/v", "Local AppData", "/t",
                                         "REG_EXPAND_SZ", "/d", "%USERPROFILE%\\AppData\\Local", "/f"],
                        capture_output=True, timeout=60)
        for name, local, unix, said in cases:
            with self.subTest(name):
                unix = unix or subprocess.run(["winepath", "-u", local], capture_output=True, text=True,
                                              timeout=60).stdout.strip()
                os.makedirs(unix, exist_ok=True)
                self.addCleanup(shutil.rmtree, unix, True)
                subprocess.run(["wine", "reg", "add", shell_folders, "/v", "Local AppData", "/t", "REG_EXPAND_SZ",
                                "/d", local, "/f"], check=True, capture_output=True, timeout=60)
                status, errors, records = self.run_nuvro()
                self.assertEqual((status, errors), (0, ""))
                [environment] = [record for record in records
                                 if record.get("call") == "CreateWebViewEnvironmentWithOptionsInternal"]
                self.assertEqual(environment["user_data_folder"], local + "\\com.nuvro.desktop")
                self.assertTrue(environment["user_data_folder_exists"])
                with open(os.path.join(unix, "com.nuvro.desktop", "logs", "nuvro.log"), encoding="utf-8") as file:
                    start = file.readline()
                self.assertIn(" started; system: ", start)
                quoted = json.dumps(local + "\\com.nuvro.desktop", ensure_ascii=False)
                if said:
                    self.assertIn(f"; installed: not installed; data folder {quoted} {said}\n", start)
                else:
                    self.assertTrue(start.endswith("; installed: not installed\n"), start)

    def test_the_log_turns_over_at_one_mebibyte(self):
        os.makedirs(self.logs, exist_ok=True)
        with open(os.path.join(self.logs, "nuvro.log"), "w") as file:
            file.write(("x" * 99 + "\n") * 10485)  # 1,048,500 bytes: the start line does not fit
        status, _errors, _records = self.run_nuvro()
        self.assertEqual(status, 0)
        self.assertEqual(os.path.getsize(os.path.join(self.logs, "nuvro.previous.log")), 1048500)
        lines = self.log_lines()
        self.assertIn(" started; system: Windows", lines[0])
        self.assertFalse([line for line in lines if "xxxx" in line], "the new log holds only this run")

    def test_a_crash_leaves_a_readable_dump_named_in_the_log_at_the_next_start(self):
        # Dumps of earlier runs, older than the one to come; the oldest go.
        os.makedirs(self.crashes, exist_ok=True)
        for day in range(1, 7):
            with open(os.path.join(self.crashes, f"nuvro-202601{day:02}-000000-1.dmp"), "wb") as file:
                file.write(b"MDMP")
        with open(os.path.join(self.crashes, "last-reported"), "w") as file:
            file.write("nuvro-20260106-000000-1.dmp\n")

        [dump_name] = self.crash("null", 0xC0000005)

        status, errors, _records = self.run_nuvro()
        self.assertEqual((status, errors), (0, ""))
        reported = [line[25:] for line in self.log_lines() if line[25:].startswith("an earlier run crashed")]
        self.assertEqual(reported, [f"an earlier run crashed; its crash dump is {self.windows_folder}\\crashes\\{dump_name}"])
        self.assertEqual(sorted(name for name in os.listdir(self.crashes) if name.endswith(".dmp")),
                         [f"nuvro-202601{day:02}-000000-1.dmp" for day in range(3, 7)] + [dump_name])

        # Reported once only.
        self.run_nuvro()
        self.assertEqual(len([line for line in self.log_lines() if line[25:].startswith("an earlier run crashed")]), 1)

    def test_crashes_on_any_thread_each_leave_one_dump_named_at_the_next_start(self):
        # The dump is written by a thread of its own: a thread whose stack is gone, a worker
        # thread ending in an uncaught exception (std::terminate), and two threads faulting at
        # once (the second waits for the first one's dump) each leave one readable dump.
        dumps = []
        for kind, code in (("stack-overflow", 0xC00000FD), ("worker-exception", TERMINATE_CODE),
                           ("two-threads", 0xC0000005)):
            with self.subTest(kind):
                dumps += self.crash(kind, code, worker=kind != "stack-overflow")
        status, errors, _records = self.run_nuvro()
        self.assertEqual((status, errors), (0, ""))
        reported = [line[25:] for line in self.log_lines() if line[25:].startswith("an earlier run crashed")]
        self.assertEqual(reported, [f"an earlier run crashed; its crash dump is {self.windows_folder}\\crashes\\{name}"
                                    for name in dumps])

    def crash(self, kind, code, worker=False):
        """Runs the program built to crash as `kind` says; returns the one dump it left, after checking
        that it is a minidump of the faulting thread with `code`, and that the crash went on to the
        system's own handling after it (under Wine: "Unhandled ..." on standard error)."""
        before = set(os.listdir(self.crashes)) if os.path.exists(self.crashes) else set()
        with tempfile.TemporaryFile() as errors:
            crashed = subprocess.Popen(["wine", CRASHING_EXE], stdout=subprocess.DEVNULL, stderr=errors,
                                       env=dict(os.environ, NUVRO_CRASH=kind))
            self.addCleanup(lambda: crashed.poll() is None and crashed.kill())
            said = lambda: os.pread(errors.fileno(), 65536, 0)
            wait_until(lambda: b"wine: Unhandled " in said(), "the system's handling of the crash", timeout=120)
            if kind == "stack-overflow":
                # Wine goes on to start its debugger (none is set up) on the thread without stack,
                # and on a busy machine that start can hang for good; Windows hands the crash to
                # Windows Error Reporting in a process of its own. The dump is written by then.
                try:
                    crashed.wait(timeout=30)
                except subprocess.TimeoutExpired:
                    crashed.kill()
                    crashed.wait()
            else:
                # Wine hands the exit status on to Linux cut to its low byte: 0xC0000005 ends as 5.
                self.assertEqual(crashed.wait(timeout=120), code & 0xFF)
        new = sorted(name for name in set(os.listdir(self.crashes)) - before if name.endswith(".dmp"))
        self.assertEqual(len(new), 1, new)
        self.assertRegex(new[0], r"^nuvro-\d{8}-\d{6}-\d{3}-\d+\.dmp$")
        with open(os.path.join(self.crashes, new[0]), "rb") as file:
            dump = Minidump(file.read())
        self.assertEqual(dump.signature, b"MDMP")
        thread_id, dumped_code = dump.exception()
        self.assertEqual(dumped_code, code)
        self.assertIn(thread_id, dump.thread_ids())
        if worker:
            self.assertNotEqual(thread_id, dump.thread_ids()[0], "the crash is the worker thread's, not the main one's")
        self.assertTrue(any(name.lower().endswith("\\nuvro-crash-on-purpose.exe") for name in dump.module_names()),
                        dump.module_names())
        self.assertLess(os.path.getsize(os.path.join(self.crashes, new[0])), 16 * 1024 * 1024)  # no full memory
        return new


if __name__ == "__main__":
    unittest.main()
