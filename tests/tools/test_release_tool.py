"""tools/release as a release manager runs it: the feed and its signature for an installer, signed
with a key that tools/update-keys made, and the refusals of what the program would not take. (The
update tests under Wine serve what it writes to the program itself.)"""
import datetime
import hashlib
import json
import os
import subprocess
import sys
import tempfile
import unittest

from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec, utils

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
TOOLS = os.path.join(ROOT, "tools")


class ReleaseTool(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="nuvro-release-tool-")
        cls.private, cls.public = (os.path.join(cls.folder, name) for name in ("release.key", "release.pem"))
        made = subprocess.run([sys.executable, os.path.join(TOOLS, "update-keys"), "new", cls.private, cls.public],
                              capture_output=True, text=True, check=True)
        cls.key_id = made.stdout.strip()
        cls.installer = os.path.join(cls.folder, "Nuvro-1.2.3-setup.exe")
        with open(cls.installer, "wb") as file:
            file.write(b"MZ" + bytes(range(256)) * 40)

    def release(self, *options, key=None):
        output = tempfile.mkdtemp(prefix="out-", dir=self.folder)
        with open(key or self.private, "rb") as source:
            result = subprocess.run([sys.executable, os.path.join(TOOLS, "release"), "--installer", self.installer,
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
        key_id = subprocess.run([sys.executable, os.path.join(TOOLS, "update-keys"), "id", self.public],
                                capture_output=True, text=True, check=True).stdout.strip()
        self.assertEqual(key_id, self.key_id)

    def test_what_the_program_would_not_take_is_refused_and_nothing_is_written(self):
        other = os.path.join(self.folder, "rsa.key")
        subprocess.run(["openssl", "genrsa", "-out", other, "2048"], check=True, capture_output=True)
        cases = [
            ("an http address elsewhere", ["--url", "http://downloads.nuvro.com/setup.exe"], None, "is not an https address"),
            ("a rollout over 100", ["--url", "https://a.example/s.exe", "--rollout", "101"], None, "percentage"),
            ("a version with a path in it", ["--url", "https://a.example/s.exe", "--version", "1.2/../3"], None,
             "is not a version"),
            ("a channel with a slash", ["--url", "https://a.example/s.exe", "--channel", "a/b"], None, "channel"),
            ("a key that is not P-256", ["--url", "https://a.example/s.exe"], other, "not a P-256 private key"),
        ]
        for name, options, key, said in cases:
            with self.subTest(name):
                result, output = self.release(*options, key=key)
                self.assertNotEqual(result.returncode, 0)
                self.assertIn(said, result.stderr)
                self.assertEqual(os.listdir(output), [])


if __name__ == "__main__":
    unittest.main()
