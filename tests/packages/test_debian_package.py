"""The Debian package of the Linux edition (build/packages/nuvro_<version>_amd64.deb): clean under
lintian, a valid desktop entry, the icons in the hicolor theme, the dependencies, and the program
started from the unpacked package on the fixture web application in headless Chromium."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "browser"))
from harness import FixtureWebApp, Nuvro, page  # noqa: E402
from wine_machine import PACKAGES, VERSION  # noqa: E402

PACKAGE = os.path.join(PACKAGES, f"nuvro_{VERSION}_amd64.deb")


class DebianPackage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.unpacked = tempfile.mkdtemp(prefix="nuvro-deb-")
        subprocess.run(["dpkg-deb", "-x", PACKAGE, cls.unpacked], check=True)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.unpacked, ignore_errors=True)

    def test_lintian_finds_no_errors_or_warnings(self):
        result = subprocess.run(["lintian", "--allow-root", "--pedantic", PACKAGE], capture_output=True, text=True)
        complaints = [line for line in result.stdout.splitlines() if line[:2] in ("E:", "W:")]
        self.assertEqual(complaints, [], result.stdout)
        # A lintian that could not check the package says so on standard error and in its status.
        self.assertEqual((result.returncode, result.stderr), (0, ""), result.stdout)

    def test_the_desktop_entry_is_valid_and_starts_the_program(self):
        entry = os.path.join(self.unpacked, "usr", "share", "applications", "nuvro.desktop")
        result = subprocess.run(["desktop-file-validate", entry], capture_output=True, text=True)
        self.assertEqual((result.returncode, result.stdout), (0, ""))
        with open(entry) as file:
            lines = file.read().splitlines()
        self.assertIn("Exec=nuvro", lines)
        self.assertIn("Icon=nuvro", lines)
        self.assertTrue(os.access(os.path.join(self.unpacked, "usr", "bin", "nuvro"), os.X_OK))

    def test_the_icons_are_in_the_hicolor_theme_at_their_sizes(self):
        for size in (16, 24, 32, 48, 64, 128, 256):
            with self.subTest(size):
                icon = os.path.join(self.unpacked, "usr", "share", "icons", "hicolor", f"{size}x{size}", "apps",
                                    "nuvro.png")
                identified = subprocess.run(["identify", "-format", "%w %h", icon], capture_output=True,
                                            text=True, check=True).stdout
                self.assertEqual(identified, f"{size} {size}")

    def test_it_depends_on_its_libraries_and_a_browser_the_program_can_drive(self):
        depends = subprocess.run(["dpkg-deb", "-f", PACKAGE, "Depends"], capture_output=True, text=True,
                                 check=True).stdout
        self.assertTrue(depends.startswith("chromium | google-chrome-stable | microsoft-edge-stable"), depends)
        for library in ("libboost-json1.81.0", "libbrotli1", "libc6", "libstdc++6"):
            self.assertIn(library, depends)

    def test_the_unpacked_program_shows_the_web_application(self):
        app = FixtureWebApp()
        self.addCleanup(app.close)
        app.routes["/"] = page("<script>report('loaded', { bridge: !!window.isBexil, title: document.title })"
                               "</script>")
        home = tempfile.mkdtemp(prefix="nuvro-deb-home-")
        self.addCleanup(shutil.rmtree, home, True)
        nuvro = Nuvro(home, app.browser_arguments(), binary=os.path.join(self.unpacked, "usr", "bin", "nuvro"))
        try:
            self.assertEqual(app.wait_report("loaded", timeout=60), {"bridge": True, "title": "Nuvro"})
        finally:
            status, _, errors = nuvro.stop()
        self.assertEqual(status, 0, errors)


if __name__ == "__main__":
    unittest.main()
