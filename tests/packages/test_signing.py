"""Signing: with a certificate, tools/package signs Nuvro.exe, the installer, the uninstaller inside it
and the MSI. The test makes a throw-away code-signing certificate, has the packages built with it,
and checks every signature with osslsigncode against that certificate. Runs inside tools/wine-env
(the uninstaller is checked where the installer puts it)."""

import os
import shutil
import subprocess
import tempfile
import unittest

from wine_machine import VERSION, build_packages, code_signing_certificate, unix_path, wait_until, wine

PASSWORD = "throw-away password"


def verify(path, certificate):
    result = subprocess.run(["osslsigncode", "verify", "-CAfile", certificate, "-in", path], capture_output=True,
                            text=True)
    return result.returncode, result.stdout + result.stderr


class Signing(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="nuvro-signing-")
        cls.certificate, cls.pfx = code_signing_certificate(cls.folder, "certificate", "/CN=Nuvro Test Signing",
                                                            PASSWORD)
        cls.output = os.path.join(cls.folder, "packages")
        os.environ["NUVRO_SIGN_PASSWORD"] = PASSWORD
        try:
            build_packages("windows,msi", cls.output, "--sign", cls.pfx)
        finally:
            del os.environ["NUVRO_SIGN_PASSWORD"]

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder, ignore_errors=True)

    def test_the_installer_and_the_msi_are_signed(self):
        for name in (f"Nuvro-{VERSION}-setup.exe", f"Nuvro-{VERSION}-x64.msi"):
            with self.subTest(name):
                status, output = verify(os.path.join(self.output, name), self.certificate)
                self.assertEqual(status, 0, output)
                self.assertIn("Signature verification: ok", output)
                self.assertIn("Nuvro Test Signing", output)

    def test_the_program_and_the_uninstaller_are_signed_where_the_installer_puts_them(self):
        target = "C:\\NuvroSigningTest"
        folder = os.path.join(unix_path("C:\\"), "NuvroSigningTest")
        shutil.rmtree(folder, ignore_errors=True)
        self.assertIn(wine(os.path.join(self.output, f"Nuvro-{VERSION}-setup.exe"), "/S", f"/D={target}").returncode,
                      (0, 5))
        try:
            for name in ("Nuvro.exe", "Uninstall.exe"):
                with self.subTest(name):
                    status, output = verify(os.path.join(folder, name), self.certificate)
                    self.assertEqual(status, 0, output)
                    self.assertIn("Signature verification: ok", output)
        finally:
            wine(os.path.join(folder, "Uninstall.exe"), "/S")
            wait_until(lambda: not os.path.exists(folder), "the uninstallation")

    def test_a_wrong_password_fails_the_build(self):
        os.environ["NUVRO_SIGN_PASSWORD"] = "not the password"
        try:
            with self.assertRaises(subprocess.CalledProcessError):
                build_packages("msi", os.path.join(self.folder, "wrong"), "--sign", self.pfx)
        finally:
            del os.environ["NUVRO_SIGN_PASSWORD"]


if __name__ == "__main__":
    unittest.main()
