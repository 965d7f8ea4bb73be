"""tools/release as a release manager runs it: the feed and its signature for an installer, signed
with a key that tools/update-keys made, and the refusals of what the program would not take. (The
update tests under Wine serve what it writes to the program itself.)"""
import datetime
import hashlib
import json
import os
import shutil
import subprocess
import tempfile
import unittest

from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec, utils

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
TOOLS = os.path.join(ROOT, "tools")

VERSION_RESOURCE = """1 VERSIONINFO
FILEVERSION {quad}
PRODUCTVERSION {quad}
BEGIN
  BLOCK "StringFileInfo"
  BEGIN
    BLOCK "000004b0"
    BEGIN
      VALUE "ProductName", "Nuvro"
      VALUE "FileVersion", "{version}"
      VALUE "ProductVersion", "{version}"
    END
  END
  BLOCK "VarFileInfo"
  BEGIN
    VALUE "Translation", 0x0, 1200
  END
END
"""


def windows_program(folder, name, version=None):
    """A small Windows program, with a version resource as NSIS writes an installer's when a version
    is given (the program's ProductVersion string, and its numbers)."""
    sources = tempfile.mkdtemp(prefix="program-", dir=folder)
    with open(os.path.join(sources, "main.c"), "w") as file:
        file.write("int main(void) { return 0; }\n")
    objects = [os.path.join(sources, "main.c")]
    if version is not None:
        quad = ",".join((version.split(".") + ["0"] * 4)[:4])
        with open(os.path.join(sources, "version.rc"), "w") as file:
            file.write(VERSION_RESOURCE.format(quad=quad, version=version))
        objects.append(os.path.join(sources, "version.o"))
        subprocess.run(["x86_64-w64-mingw32-windres", os.path.join(sources, "version.rc"), objects[-1]], check=True)
    path = os.path.join(folder, name)
    subprocess.run(["x86_64-w64-mingw32-gcc", "-s", "-o", path, *objects], check=True)
    return path


class ReleaseTool(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="nuvro-release-tool-")
        cls.private, cls.public = (os.path.join(cls.folder, name) for name in ("release.key", "release.pem"))
        made = subprocess.run([os.path.join(TOOLS, "update-keys"), "new", cls.private, cls.public],
                              capture_output=True, text=True, check=True)
        cls.key_id = made.stdout.strip()
        cls.installer = windows_program(cls.folder, "Nuvro-1.2.3-setup.exe", "1.2.3")

    def release(self, *options, key=None, installer=None):
        output = tempfile.mkdtemp(prefix="out-", dir=self.folder)
        with open(key or self.private, "rb") as source:
            result = subprocess.run([os.path.join(TOOLS, "release"), "--installer", installer or self.installer,
                                     "--key", "-", "--output", output, *options],
                                    stdin=source, capture_output=True, text=True)
        return result, output

    def test_the_feed_names_the_installer_and_its_signature_verifies_by_the_named_key(self):
        result, output = self.release("--url", "https://app.nuvro.com/desktop/downloads/Nuvro-1.2.3-setup.exe",
                                      "--channel", "beta", "--rollout", "10")
        self.assertEqual(result.returncode, 0, result.stderr)
        feed_path = os.path.join(output, "windows-x64-beta.json")
        with open(feed_path, "rb") as file:
            feed = file.read()
        with open(feed_path + ".sig") as file:
            signature = json.load(file)
        with open(self.installer, "rb") as file:
            body = file.read()
        fields = json.loads(feed)
        expires = datetime.datetime.strptime(fields.pop("expires"), "%Y-%m-%dT%H:%M:%SZ")
        self.assertEqual(fields, {"channel": "beta", "platform": "windows-x64", "version": "1.2.3",
                                  "url": "https://app.nuvro.com/desktop/downloads/Nuvro-1.2.3-setup.exe",
                                  "size": len(body), "sha256": hashlib.sha256(body).hexdigest(), "rollout": 10})
        self.assertAlmostEqual((expires - datetime.datetime.utcnow()).days, 29, delta=1)
        # The signature is over the feed's exact bytes, r then s, by the key the build trusts.
        self.assertEqual(signature["key"], self.key_id)
        with open(self.public, "rb") as file:
            public = serialization.load_pem_public_key(file.read())
        raw = bytes.fromhex(signature["signature"])
        public.verify(utils.encode_dss_signature(int.from_bytes(raw[:32], "big"), int.from_bytes(raw[32:], "big")),
                      feed, ec.ECDSA(hashes.SHA256()))
        key_id = subprocess.run([os.path.join(TOOLS, "update-keys"), "id", self.public],
                                capture_output=True, text=True, check=True).stdout.strip()
        self.assertEqual(key_id, self.key_id)

    def test_the_version_is_the_installers_own(self):
        # Named as another version's installer would be: the name is not its word, its resource is.
        renamed = os.path.join(self.folder, "Nuvro-9.9.9-setup.exe")
        shutil.copy(self.installer, renamed)
        for name, options in [("no --version", []), ("the same numbers written longer", ["--version", "1.2.3.0"])]:
            with self.subTest(name):
                result, output = self.release("--url", "https://a.example/s.exe", *options, installer=renamed)
                self.assertEqual(result.returncode, 0, result.stderr)
                with open(os.path.join(output, "windows-x64-stable.json")) as file:
                    self.assertEqual(json.load(file)["version"], "1.2.3")

    def test_what_the_program_would_not_take_is_refused_and_nothing_is_written(self):
        other = os.path.join(self.folder, "rsa.key")
        subprocess.run(["openssl", "genrsa", "-out", other, "2048"], check=True, capture_output=True)
        not_a_program = os.path.join(self.folder, "Nuvro-1.2.4-setup.exe")
        with open(not_a_program, "wb") as file:
            file.write(b"MZ" + bytes(range(256)) * 40)
        unversioned = windows_program(self.folder, "unversioned-setup.exe")
        cases = [
            ("an http address elsewhere", ["--url", "http://downloads.nuvro.com/setup.exe"], None, "is not an https address"),
            ("a rollout over 100", ["--url", "https://a.example/s.exe", "--rollout", "101"], None, "percentage"),
            ("a version with a path in it", ["--url", "https://a.example/s.exe", "--version", "1.2/../3"], None,
             "is not a version"),
            ("a channel with a slash", ["--url", "https://a.example/s.exe", "--channel", "a/b"], None, "channel"),
            ("a key that is not P-256", ["--url", "https://a.example/s.exe"], other, "not a P-256 private key"),
            ("another version than the installer's", ["--url", "https://a.example/s.exe", "--version", "1.3.0"], None,
             "the installer is 1.2.3, not 1.3.0"),
            ("an installer that is no Windows program", ["--url", "https://a.example/s.exe", "--installer",
                                                         not_a_program], None, "is not a Windows program"),
            ("an installer without a version", ["--url", "https://a.example/s.exe", "--installer", unversioned], None,
             "names no version of its own"),
            ("an installer that is not there", ["--url", "https://a.example/s.exe", "--installer",
                                                os.path.join(self.folder, "absent.exe")], None, "absent.exe"),
        ]
        for name, options, key, said in cases:
            with self.subTest(name):
                result, output = self.release(*options, key=key)
                self.assertNotEqual(result.returncode, 0)
                self.assertIn(said, result.stderr)
                self.assertNotIn("Traceback", result.stderr)
                self.assertEqual(os.listdir(output), [])

    def test_the_key_tool_ends_with_a_message(self):
        text = os.path.join(self.folder, "not-a-key.pem")
        with open(text, "w") as file:
            file.write("not a key\n")
        cases = [
            ("a new key over a file that exists", ["new", self.private, os.path.join(self.folder, "p.pem")], "exists"),
            ("the id of what is not a key", ["id", text], "is not a P-256 public key"),
            ("the id of a file that is not there", ["id", os.path.join(self.folder, "absent.pem")], "absent.pem"),
        ]
        for name, arguments, said in cases:
            with self.subTest(name):
                result = subprocess.run([os.path.join(TOOLS, "update-keys"), *arguments], capture_output=True, text=True)
                self.assertNotEqual(result.returncode, 0)
                self.assertIn(said, result.stderr)
                self.assertNotIn("Traceback", result.stderr)


if __name__ == "__main__":
    unittest.main()
