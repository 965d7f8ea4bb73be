"""tools/lib/debian_sources.py: the machine's own Debian archives (a mirror, the security archive)
become the source entries tools/fetch-sources reads; other releases, other archives and disabled
entries do not."""
import os
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SCRIPT = os.path.join(ROOT, "tools", "lib", "debian_sources.py")
KEYRING = "/usr/share/keyrings/debian-archive-keyring.gpg"


def sources_of(files):
    root = tempfile.mkdtemp(prefix="nuvro-apt-")
    os.makedirs(os.path.join(root, "etc", "apt", "sources.list.d"))
    for name, text in {"etc/os-release": 'VERSION_CODENAME=bookworm\n', **files}.items():
        with open(os.path.join(root, name), "w") as file:
            file.write(text)
    return subprocess.run([sys.executable, SCRIPT, root], capture_output=True, text=True)


class DebianSources(unittest.TestCase):
    def test_the_machines_archives_for_this_release_are_read(self):
        found = sources_of({
            "etc/apt/sources.list": "deb http://mirror.example/debian bookworm main contrib\n"
                                    "# deb http://commented.example/debian bookworm main\n"
                                    "deb http://mirror.example/debian trixie main\n",
            "etc/apt/sources.list.d/debian.sources":
                f"Types: deb\nURIs: http://mirror.example/debian-security\nSuites: bookworm-security\n"
                f"Components: main\nSigned-By: {KEYRING}\n\n"
                "Types: deb\nURIs: http://off.example/debian\nSuites: bookworm\nComponents: main\nEnabled: no\n",
            "etc/apt/sources.list.d/other.sources":
                "Types: deb\nURIs: https://vendor.example/apt\nSuites: bookworm\nComponents: main\n"
                "Signed-By: /usr/share/keyrings/vendor.gpg\n",
        })
        self.assertEqual(found.returncode, 0, found.stderr)
        self.assertEqual(found.stdout.split("\n\n")[:2], [
            f"Types: deb-src\nURIs: http://mirror.example/debian\nSuites: bookworm\nComponents: main\nSigned-By: {KEYRING}",
            f"Types: deb-src\nURIs: http://mirror.example/debian-security\nSuites: bookworm-security\nComponents: main\n"
            f"Signed-By: {KEYRING}"])
        for elsewhere in ("commented.example", "trixie", "off.example", "vendor.example"):
            self.assertNotIn(elsewhere, found.stdout)

    def test_a_machine_that_names_no_debian_archive_says_so(self):
        found = sources_of({"etc/apt/sources.list": "deb https://vendor.example/apt stable main\n"})
        self.assertEqual((found.returncode, found.stdout), (1, ""))


if __name__ == "__main__":
    unittest.main()
