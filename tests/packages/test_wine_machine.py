"""The Wine machine's own helpers, on which the waits and checks of the package tests stand: each
must be able to say no. Runs inside tools/wine-env."""

import os
import shutil
import subprocess
import tempfile
import unittest

from wine_machine import PROBE, installer_running, registry_values, wait_until, windows_processes, wine


class WineMachine(unittest.TestCase):
    def test_an_installer_is_seen_while_it_runs_and_not_after(self):
        folder = tempfile.mkdtemp(prefix="nuvro-wine-machine-")
        self.addCleanup(shutil.rmtree, folder, True)
        # The probe under an installer's name, held open until its input ends.
        installer = shutil.copy(PROBE, os.path.join(folder, "Nuvro-9.9.9-setup.exe"))
        self.assertFalse(installer_running())
        process = subprocess.Popen(["wine", installer, "hold"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                   text=True)
        try:
            self.assertEqual(process.stdout.readline().strip(), "holding")
            self.assertTrue(installer_running())
            self.assertIn("nuvro-9.9.9-setup.exe", windows_processes())
        finally:
            process.communicate()
        wait_until(lambda: not installer_running(), "the installer's end")

    def test_registry_values_tell_an_absent_key_from_a_failing_query(self):
        key = "HKCU\\Software\\Nuvro wine machine test"
        wine("reg", "add", key, "/v", "Kept", "/t", "REG_SZ", "/d", "yes", "/f")
        self.assertEqual(registry_values(key), {"Kept": "yes"})
        wine("reg", "delete", key, "/f")
        self.assertIsNone(registry_values(key))
        with self.assertRaises(AssertionError):
            registry_values("HKXX\\Software")  # a query that fails for another reason than absence


if __name__ == "__main__":
    unittest.main()
