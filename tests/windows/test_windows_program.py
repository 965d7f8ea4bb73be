"""Nuvro.exe under Wine, as a user meets it on a machine without the WebView2 runtime.

Runs inside tools/wine-env (private Wine prefix and X display). A probe program looks at the
windows from outside; keys are real X key presses; the system browser is a capture script.
"""
import json
import os
import subprocess
import tempfile
import time
import unittest

EXE = os.environ["NUVRO_EXE"]
PROBE = os.environ["NUVRO_PROBE"]
STANDIN_RUNTIME = os.environ["NUVRO_STANDIN_RUNTIME"]
VERSION = os.environ["NUVRO_VERSION"]  # the project's
MANIFEST = os.environ["NUVRO_MANIFEST"]
ARTIFACTS = os.environ.get("NUVRO_ARTIFACTS", tempfile.gettempdir())

DOWNLOAD_PAGE = "https://developer.microsoft.com/en-us/microsoft-edge/webview2/#download-section"
NOTICE_CONTENT = (
    "Could not find the WebView2 Runtime.\n\n"
    "Make sure it is installed or download it from "
    f'<a href="{DOWNLOAD_PAGE}">{DOWNLOAD_PAGE}</a>\n\n'
    "You may have it installed on another user account, but it is not available for this one.\n"
)
SETUP_FAILURE = "Failed to setup app: runtime error: Could not find the webview runtime, make sure it is installed\n"


def setUpModule():
    # A machine without any WebView2 runtime: a stand-in left behind by another suite goes.
    subprocess.run(["wine", STANDIN_RUNTIME, "remove-all"], check=True, capture_output=True, timeout=120)


def probe(*arguments):
    result = subprocess.run(["wine", PROBE, *arguments], capture_output=True, text=True, timeout=60)
    if result.returncode != 0:
        raise AssertionError(f"probe {arguments} failed with {result.returncode}: {result.stderr}")
    return result.stdout


def screen():
    return json.loads(probe("windows"))


def titled(state, title):
    return [window for window in state["windows"] if window["title"] == title]


def key(*names):
    subprocess.run(["xdotool", *[part for name in names for part in ("key", name)]], check=True)


class NuvroUnderWine(unittest.TestCase):
    def start(self, *arguments):
        self.process = subprocess.Popen(["wine", EXE, *arguments], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                        text=True)
        self.addCleanup(self.stop)
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline:
            state = screen()
            if titled(state, "Error") and titled(state, "Nuvro"):
                return state
            self.assertIsNone(self.process.poll(), "Nuvro.exe ended before showing its notice")
            time.sleep(0.25)
        self.fail("the notice did not appear")

    def stop(self):
        if self.process.poll() is None:
            subprocess.run(["import", "-window", "root", os.path.join(ARTIFACTS, f"{self.id()}.png")], check=False)
            self.process.kill()
        self.process.communicate()

    def ended(self, timeout=30):
        output, errors = self.process.communicate(timeout=timeout)
        return self.process.returncode, output, errors

    def point_at_notice(self):
        # Without a window manager X gives the keyboard to the window under the pointer.
        rect = titled(screen(), "Error")[0]["rect"]
        subprocess.run(["xdotool", "mousemove", str(rect["left"] + rect["width"] // 2),
                        str(rect["top"] + rect["height"] // 3)], check=True)
        time.sleep(0.3)

    def test_the_window_and_the_notice_then_ok_ends_with_the_diagnostic(self):
        state = self.start("--flag", "quoted argument", 'back\\slash "and quote"', "C:\\Users\\x")

        [window] = titled(state, "Nuvro")
        self.assertEqual(window["class"], "Nuvro Window")
        client = window["client"]
        self.assertEqual((client["width"], client["height"]), (1280, 820))
        # Centred on the work area by the outer size without the bottom border.
        work, frame = state["work_area"], state["frame"]
        outer_width = 1280 + frame["width"]
        outer_height_without_bottom = 820 - frame["top"]
        self.assertEqual(window["rect"]["left"], work["left"] + (work["width"] - outer_width) // 2)
        self.assertEqual(window["rect"]["top"], work["top"] + (work["height"] - outer_height_without_bottom) // 2)

        [notice] = titled(state, "Error")
        self.assertEqual(notice["process"], window["process"])
        links = [child for child in notice["children"] if child["class"] == "SysLink"]
        self.assertEqual([link["text"] for link in links], [NOTICE_CONTENT])
        buttons = [child["text"] for child in notice["children"] if child["class"] == "Button" and child["visible"]]
        self.assertEqual(buttons, ["OK"])

        # The window does not shrink below its minimum inner size.
        probe("resize", "Nuvro", "600", "400")
        client = titled(screen(), "Nuvro")[0]["client"]
        self.assertEqual((client["width"], client["height"]), (1024, 680))

        probe("click", "Error", "OK")
        status, output, errors = self.ended()
        self.assertEqual(status, 1)
        self.assertEqual(errors, SETUP_FAILURE)
        self.assertEqual(output, "")
        self.assertEqual(titled(screen(), "Nuvro"), [], "no window stays open")

    def test_the_close_box_ends_the_same_way(self):
        self.start()
        probe("close", "Error")
        status, _, errors = self.ended()
        self.assertEqual((status, errors), (1, SETUP_FAILURE))

    def test_return_ends_the_same_way(self):
        self.start()
        self.point_at_notice()
        key("Return")
        status, _, errors = self.ended()
        self.assertEqual((status, errors), (1, SETUP_FAILURE))

    def test_the_link_opens_the_download_page_in_the_system_browser_and_the_notice_stays(self):
        with tempfile.TemporaryDirectory() as folder:
            opened = os.path.join(folder, "opened")
            browser = os.path.join(folder, "browser")
            with open(browser, "w") as script:
                script.write(f"#!/bin/sh\nprintf '%s\\n' \"$@\" >> '{opened}'\n")
            os.chmod(browser, 0o755)
            subprocess.run(["wine", "reg", "add", "HKCU\\Software\\Wine\\WineBrowser", "/v", "Browsers", "/t",
                            "REG_SZ", "/d", browser, "/f"], check=True, capture_output=True)
            self.addCleanup(subprocess.run, ["wine", "reg", "delete", "HKCU\\Software\\Wine\\WineBrowser", "/v",
                                             "Browsers", "/f"], capture_output=True)

            self.start()
            self.point_at_notice()
            key("Tab", "Return")  # to the link, and follow it
            deadline = time.monotonic() + 20
            while not os.path.exists(opened) and time.monotonic() < deadline:
                time.sleep(0.2)
            with open(opened) as file:
                self.assertEqual(file.read(), DOWNLOAD_PAGE + "\n")
            self.assertEqual(len(titled(screen(), "Error")), 1, "the notice stays open")
            self.assertIsNone(self.process.poll())

            probe("click", "Error", "OK")
            status, _, errors = self.ended()
            self.assertEqual((status, errors), (1, SETUP_FAILURE))


class ProgramFile(unittest.TestCase):
    def test_icon_version_and_manifest_read_back_from_the_program(self):
        resources = json.loads(probe("resources", EXE))
        self.assertEqual([(icon["width"], icon["height"]) for icon in resources["icons"]],
                         [(16, 16), (24, 24), (32, 32), (48, 48), (64, 64), (256, 256)])
        for icon in resources["icons"]:
            self.assertEqual((icon["bits"], icon["bitmap_bits"]), (32, 32), icon)

        version = resources["version"]
        self.assertEqual(version["FixedFileVersion"], VERSION + ".0")
        self.assertEqual(version["FixedProductVersion"], VERSION + ".0")
        self.assertEqual(version["Translation"], [0, 1200])
        self.assertEqual({name: version[name] for name in
                          ("CompanyName", "FileDescription", "FileVersion", "ProductName", "ProductVersion")},
                         {"CompanyName": "Nuvro Technology, Inc.", "FileDescription": "Nuvro",
                          "FileVersion": VERSION, "ProductName": "Nuvro", "ProductVersion": VERSION})
        self.assertIn("Nuvro Technology, Inc.", version["LegalCopyright"])
        self.assertIn("\u00a9", version["LegalCopyright"])

        with open(MANIFEST, encoding="utf-8") as file:
            self.assertEqual(resources["manifest"], file.read())
        self.assertNotIn("dpiAware", resources["manifest"])
        self.assertNotIn("requestedExecutionLevel", resources["manifest"])

    def test_the_program_imports_only_system_libraries(self):
        dump = subprocess.run(["x86_64-w64-mingw32-objdump", "-p", EXE], capture_output=True, text=True,
                              check=True).stdout
        imported = sorted(line.split(":", 1)[1].strip().lower() for line in dump.splitlines()
                          if "DLL Name:" in line)
        system = {"advapi32.dll", "bcrypt.dll", "comctl32.dll", "crypt32.dll", "dwmapi.dll", "gdi32.dll",
                  "kernel32.dll", "msvcrt.dll", "ole32.dll", "oleaut32.dll", "shell32.dll", "shlwapi.dll",
                  "user32.dll", "version.dll", "winhttp.dll", "wintrust.dll"}
        self.assertTrue(set(imported) <= system, imported)
        # Nor does it look for Microsoft's loader DLL at run time: it finds the runtime itself.
        with open(EXE, "rb") as file:
            content = file.read().lower()
        for name in (b"webview2loader", "webview2loader".encode("utf-16-le")):
            self.assertNotIn(name, content)
        self.assertIn("--subsystem windows", " ".join(dump.split()).replace("Subsystem 00000002", "--subsystem windows"))


if __name__ == "__main__":
    unittest.main()
