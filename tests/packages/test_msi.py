"""The MSI (build/packages/Nuvro-<version>-x64.msi) under Wine, as an administrator deploys it with
msiexec: a quiet per-machine install into Program Files with a Start-menu shortcut and the Group
Policy template in the computer's store, a newer MSI
replacing an older one, an older one refused, and a clean removal. Runs inside tools/wine-env."""

import os
import shutil
import subprocess
import tempfile
import time
import unittest

from wine_machine import PACKAGES, ROOT, VERSION, build_packages, folder, uninstall_entries, unix_path, wine

MSI = os.path.join(PACKAGES, f"Nuvro-{VERSION}-x64.msi")
POLICY_SOURCES = os.path.join(ROOT, "packaging", "windows", "policies")


class ManagedDeployment(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.other = tempfile.mkdtemp(prefix="nuvro-msi-")
        build_packages("msi", cls.other, "--version", "0.9.0")
        cls.older = os.path.join(cls.other, "Nuvro-0.9.0-x64.msi")
        cls.program = os.path.join(unix_path("C:\\Program Files"), "Nuvro", "Nuvro.exe")
        cls.policies = os.path.join(unix_path("C:\\windows"), "PolicyDefinitions")
        # Windows puts a per-machine package's shortcut into the common Start menu; Wine's msiexec
        # resolves ProgramMenuFolder to the installing user's Start menu even then.
        cls.shortcuts = [os.path.join(folder(variable), "Microsoft", "Windows", "Start Menu", "Programs", "Nuvro.lnk")
                         for variable in ("ProgramData", "APPDATA")]

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.other, ignore_errors=True)

    def setUp(self):
        for msi in (MSI, self.older):
            wine("msiexec", "/x", msi, "/qn")

    def msiexec(self, *arguments):
        return wine("msiexec", *arguments, "/qn").returncode

    def shortcut_exists(self):
        return any(os.path.exists(shortcut) for shortcut in self.shortcuts)

    def installed_versions(self):
        return sorted(entry["DisplayVersion"] for entry in uninstall_entries("HKLM").values())

    def test_install_upgrade_refused_downgrade_and_removal(self):
        started = time.monotonic()
        self.assertEqual(self.msiexec("/i", self.older), 0)
        self.assertEqual(self.installed_versions(), ["0.9.0"])
        self.assertTrue(os.path.exists(self.program))
        self.assertTrue(self.shortcut_exists())

        self.assertEqual(self.msiexec("/i", MSI), 0)
        took = time.monotonic() - started
        # The Group Policy template is in the computer's store, as the sources have it.
        for name in ("nuvro.admx", os.path.join("en-US", "nuvro.adml")):
            with open(os.path.join(self.policies, name), "rb") as installed, \
                    open(os.path.join(POLICY_SOURCES, name), "rb") as source:
                self.assertEqual(installed.read(), source.read(), name)
        self.assertEqual(self.installed_versions(), [VERSION], "the newer MSI replaced the older one")
        self.assertTrue(os.path.exists(self.program))
        self.assertTrue(self.shortcut_exists())

        self.assertNotEqual(self.msiexec("/i", self.older), 0, "an older MSI is refused")
        self.assertEqual(self.installed_versions(), [VERSION])

        started = time.monotonic()
        self.assertEqual(self.msiexec("/x", MSI), 0)
        removal = time.monotonic() - started
        self.assertEqual(self.installed_versions(), [])
        self.assertFalse(os.path.exists(os.path.dirname(self.program)))
        self.assertFalse(self.shortcut_exists())
        self.assertFalse(os.path.exists(os.path.join(self.policies, "nuvro.admx")))
        self.assertFalse(os.path.exists(os.path.join(self.policies, "en-US", "nuvro.adml")))
        print(f"\n  msiexec: install and upgrade {took:.1f} s, removal {removal:.1f} s", end=" ")


    def test_the_shortcut_carries_the_programs_app_user_model_id(self):
        # Windows Installer 5 gives the shortcut this property from the package's MsiShortcutProperty
        # table (wixl makes none of its own): the identity the program gives its process.
        table = subprocess.run(["msiinfo", "export", MSI, "MsiShortcutProperty"], capture_output=True, text=True,
                               check=True).stdout.splitlines()
        rows = [line.split("\t") for line in table[3:] if line]
        self.assertEqual(rows, [["NuvroAppUserModelId", "NuvroShortcut", "{9F4C2855-9F79-4B39-A8D0-E1D42DE1D5F3} 5",
                                 "com.nuvro.desktop"]])
        shortcuts = subprocess.run(["msiinfo", "export", MSI, "Shortcut"], capture_output=True, text=True,
                                   check=True).stdout
        self.assertIn("NuvroShortcut\t", shortcuts, "the row names the package's shortcut")


if __name__ == "__main__":
    unittest.main()
