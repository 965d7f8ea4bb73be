"""The Windows installer (build/packages/Nuvro-<version>-setup.exe) under Wine, as a user and an
administrator's script meet it: silent installs, the files, shortcut and "Apps & features" entry,
the WebView2 Runtime step with a stand-in bootstrapper served on loopback and offline, upgrades,
downgrades, a running Nuvro, and the uninstaller. Runs inside tools/wine-env."""

import filecmp
import glob
import hashlib
import http.server
import json
import os
import shutil
import subprocess
import tempfile
import threading
import time
import unittest

from wine_machine import (PACKAGES, PROBE, STANDIN_FOLDER, UNINSTALL_KEY, VERSION, build_packages,
                          code_signing_certificate, folder, registry_values, sign, uninstall_entries, unix_path,
                          wait_until, windows_folder, windows_path, wine)

INSTALLER = os.path.join(PACKAGES, f"Nuvro-{VERSION}-setup.exe")
DOWNLOAD_PAGE = "https://developer.microsoft.com/en-us/microsoft-edge/webview2/"


def icon_sizes(program):
    """The sizes of a program's icon group."""
    with tempfile.NamedTemporaryFile(suffix=".ico") as icon:
        subprocess.run(["wrestool", "-x", "-t14", program], stdout=icon, check=True)
        listing = subprocess.run(["icotool", "-l", icon.name], capture_output=True, text=True, check=True).stdout
    return sorted(int(line.split("--width=")[1].split()[0]) for line in listing.splitlines())


def version_block(program):
    """The strings of a program's version block, as one text."""
    raw = subprocess.run(["wrestool", "-x", "--raw", "-t16", program], capture_output=True, check=True).stdout
    return raw.decode("utf-16-le", errors="replace")


class Machine:
    """Where the installer puts things on the Wine machine."""

    def __init__(self):
        self.local = folder("LOCALAPPDATA")
        self.local_windows = windows_folder("LOCALAPPDATA")
        self.temp = folder("TEMP")
        self.install_folder = os.path.join(self.local, "Programs", "Nuvro")
        self.shortcut = os.path.join(folder("APPDATA"), "Microsoft", "Windows", "Start Menu", "Programs", "Nuvro.lnk")
        self.data_folder = os.path.join(self.local, "com.nuvro.desktop")
        self.log = os.path.join(self.temp, "Nuvro-Setup.log")

    def log_lines(self):
        if not os.path.exists(self.log):
            return []
        with open(self.log, encoding="utf-8", errors="replace") as file:
            return [line.rstrip("\r\n") for line in file]


def setUpModule():
    global machine, desktop
    desktop = subprocess.Popen(["wine", PROBE, "hold"], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    assert desktop.stdout.readline().strip() == "holding"
    machine = Machine()


def tearDownModule():
    desktop.communicate()


class InstallerTestCase(unittest.TestCase):
    def setUp(self):
        self.clean()

    def clean(self):
        """A machine without Nuvro, its data, its log or a WebView2 Runtime."""
        # The uninstaller itself: another suite may have removed the entry with an installation of its own.
        uninstaller = os.path.join(machine.install_folder, "Uninstall.exe")
        if os.path.exists(uninstaller):
            wine(uninstaller, "/S", "/REMOVEDATA")
            wait_until(lambda: not os.path.exists(uninstaller), "the uninstallation")
        wine("reg", "delete", UNINSTALL_KEY, "/f")
        wine(os.path.join(STANDIN_FOLDER, "nuvro-standin-runtime.exe"), "remove-all")
        for path in (machine.install_folder, machine.data_folder):
            shutil.rmtree(path, ignore_errors=True)
        for path in (machine.shortcut, machine.log):
            if os.path.exists(path):
                os.remove(path)

    def install(self, installer=INSTALLER, *arguments, environment=None):
        return wine(installer, "/S", *arguments, environment=environment).returncode

    def uninstall(self, *arguments):
        """Runs the quiet uninstall command of the entry and waits until the program is gone (the
        uninstaller goes on from a copy of itself, so its own process ends at once)."""
        entry = registry_values(UNINSTALL_KEY)
        command = entry["QuietUninstallString"]
        program = command.split('"')[1]
        wine(program, "/S", *arguments)
        wait_until(lambda: not os.path.exists(os.path.join(machine.install_folder, "Uninstall.exe")),
                   "the uninstallation")
        wait_until(lambda: registry_values(UNINSTALL_KEY) is None, "the removal of the entry")

    def installed_version(self):
        entry = registry_values(UNINSTALL_KEY)
        return entry and entry.get("DisplayVersion")


class InstallAndUninstall(InstallerTestCase):
    def test_a_silent_install_offline_puts_nuvro_in_place_and_says_the_runtime_is_missing(self):
        started = time.monotonic()
        status = self.install()
        took = time.monotonic() - started
        # These machines are offline: Nuvro is installed, the runtime is not, and the exit code and
        # the log say so.
        self.assertEqual(status, 5)
        [line] = machine.log_lines()
        self.assertIn("could not download the bootstrapper", line)
        self.assertIn(DOWNLOAD_PAGE, line)

        self.assertTrue(filecmp.cmp(os.path.join(machine.install_folder, "Nuvro.exe"),
                                    os.path.join(os.path.dirname(PACKAGES), "windows", "src", "Nuvro.exe"),
                                    shallow=False))
        self.assertTrue(os.path.exists(os.path.join(machine.install_folder, "Uninstall.exe")))
        self.assertTrue(os.path.exists(machine.shortcut))
        entry = registry_values(UNINSTALL_KEY)
        location = machine.local_windows + "\\Programs\\Nuvro"
        self.assertEqual({name: entry[name] for name in (
            "DisplayName", "DisplayVersion", "Publisher", "DisplayIcon", "InstallLocation", "UninstallString",
            "QuietUninstallString", "NoModify", "NoRepair")}, {
            "DisplayName": "Nuvro",
            "DisplayVersion": VERSION,
            "Publisher": "Nuvro Technology, Inc.",
            "DisplayIcon": location + "\\Nuvro.exe,0",
            "InstallLocation": location,
            "UninstallString": f'"{location}\\Uninstall.exe"',
            "QuietUninstallString": f'"{location}\\Uninstall.exe" /S',
            "NoModify": 1,
            "NoRepair": 1,
        })
        self.assertGreater(entry["EstimatedSize"], 2000, "in KiB")

        # The installed program starts: without a runtime it shows its notice, and OK ends it.
        nuvro = subprocess.Popen(["wine", os.path.join(machine.install_folder, "Nuvro.exe")],
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        try:
            wait_until(lambda: any(window["title"] == "Error" for window in json.loads(
                wine(PROBE, "windows", timeout=60).stdout)["windows"]), "the missing-runtime notice")
            wine(PROBE, "click", "Error", "OK")
            _, errors = nuvro.communicate(timeout=60)
        finally:
            nuvro.kill()
        self.assertEqual(nuvro.returncode, 1)
        self.assertIn("Could not find the webview runtime", errors)
        print(f"\n  silent install (offline): {took:.1f} s", end=" ")

    def test_the_shortcut_carries_the_programs_app_user_model_id(self):
        # The identity the program gives its process, so that Windows takes the web application's
        # notifications for Nuvro's. Read back as the shell reads it.
        self.install()
        read = wine(PROBE, "app-id", windows_path(machine.shortcut))
        if read.returncode != 0:
            self.skipTest("Wine's shell keeps no property store in a shortcut it saves; Windows does")
        self.assertEqual(read.stdout.strip(), "com.nuvro.desktop")
        self.assertFalse([line for line in machine.log_lines() if "has no AppUserModelID" in line])

    def test_the_installer_and_its_uninstaller_carry_the_icon_and_the_version(self):
        self.install()
        for program in (INSTALLER, os.path.join(machine.install_folder, "Uninstall.exe")):
            with self.subTest(os.path.basename(program)):
                self.assertEqual(icon_sizes(program), [16, 24, 32, 48, 64, 256])
                block = version_block(program)
                for text in ("ProductName\0\0Nuvro", "CompanyName\0\0Nuvro Technology, Inc.",
                             f"ProductVersion\0\0{VERSION}"):
                    self.assertIn(text.split("\0\0")[1], block)
                    self.assertIn(text.split("\0\0")[0], block)

    def test_uninstalling_removes_what_was_installed_and_keeps_the_data_unless_asked(self):
        for switch, data_stays in (((), True), (("/REMOVEDATA",), False)):
            with self.subTest(switch=switch):
                self.clean()
                self.install()
                os.makedirs(os.path.join(machine.data_folder, "EBWebView"), exist_ok=True)
                with open(os.path.join(machine.data_folder, "EBWebView", "Cookies"), "w") as file:
                    file.write("kept")
                started = time.monotonic()
                self.uninstall(*switch)
                took = time.monotonic() - started
                self.assertFalse(os.path.exists(machine.install_folder))
                self.assertFalse(os.path.exists(machine.shortcut))
                self.assertEqual(uninstall_entries("HKCU"), {})
                self.assertEqual(os.path.exists(os.path.join(machine.data_folder, "EBWebView", "Cookies")),
                                 data_stays)
                # Nothing is left behind: not the uninstaller's copy's folder in %TEMP%, nor a
                # Programs folder that only held Nuvro.
                wait_until(lambda: not glob.glob(os.path.join(machine.temp, "~nsu*.tmp")),
                           "the removal of the copy's folder", timeout=60)
                self.assertFalse(os.path.exists(os.path.dirname(machine.install_folder)))
                print(f"\n  uninstall {' '.join(switch)}: {took:.1f} s", end=" ")

    def test_the_uninstaller_removes_itself_when_its_first_process_ends_late(self):
        # The uninstaller goes on from a copy of itself; on a busy machine its first process may
        # still be ending, its file not yet deletable, when the copy gets there.
        self.install()
        uninstaller = os.path.join(machine.install_folder, "Uninstall.exe")
        holder = subprocess.Popen(["wine", PROBE, "hold", windows_path(uninstaller)], stdin=subprocess.PIPE,
                                  stdout=subprocess.PIPE, text=True)
        self.addCleanup(lambda: holder.poll() is None and holder.kill())
        self.assertEqual(holder.stdout.readline().strip(), "holding")
        # Not waited for: its copy keeps the output open until it ends.
        uninstalling = subprocess.Popen(["wine", uninstaller, "/S"], stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)
        wait_until(lambda: not os.path.exists(os.path.join(machine.install_folder, "Nuvro.exe")),
                   "the removal of the program")
        holder.communicate()
        wait_until(lambda: not os.path.exists(machine.install_folder), "the uninstaller's removal of itself", timeout=60)
        uninstalling.wait(timeout=60)

    def test_a_target_folder_from_the_command_line(self):
        status = self.install(INSTALLER, "/D=C:\\NuvroTestFolder")
        self.assertEqual(status, 5)
        target = os.path.join(unix_path("C:\\"), "NuvroTestFolder")
        self.assertTrue(os.path.exists(os.path.join(target, "Nuvro.exe")))
        self.assertEqual(registry_values(UNINSTALL_KEY)["InstallLocation"], "C:\\NuvroTestFolder")
        self.uninstall()
        self.assertFalse(os.path.exists(target))


class Versions(InstallerTestCase):
    @classmethod
    def setUpClass(cls):
        cls.other = tempfile.mkdtemp(prefix="nuvro-versions-")
        build_packages("windows", cls.other, "--version", "0.9.0")
        cls.older = os.path.join(cls.other, "Nuvro-0.9.0-setup.exe")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.other, ignore_errors=True)

    def test_a_newer_version_upgrades_in_place_and_an_older_one_is_refused(self):
        self.assertEqual(self.install(self.older), 5)
        self.assertEqual(self.installed_version(), "0.9.0")
        self.assertEqual(self.install(), 5)
        self.assertEqual(self.installed_version(), VERSION)
        self.assertEqual(len(uninstall_entries("HKCU")), 1, "one entry after the upgrade")

        os.remove(machine.log)
        self.assertEqual(self.install(self.older), 4, "a downgrade is refused")
        self.assertEqual(self.installed_version(), VERSION)
        self.assertEqual(machine.log_lines(), [f"Not installed: Nuvro {VERSION} is installed, newer than 0.9.0"])

    def test_an_entry_that_names_a_version_not_in_place_is_repaired_by_the_version_in_place(self):
        # An installation of 1.1.0 ended after it wrote the "Apps & features" entry and before its
        # program was in place (an older installer wrote the entry first): the installer of the
        # version in place repairs it rather than taking it for a newer installation.
        self.assertEqual(self.install(), 5)
        self.assertEqual(wine("reg", "add", UNINSTALL_KEY, "/v", "DisplayVersion", "/d", "1.1.0",
                              "/f").returncode, 0)
        self.assertEqual(self.installed_version(), "1.1.0")
        os.remove(machine.log)
        self.assertEqual(self.install(), 5)
        self.assertEqual(self.installed_version(), VERSION)
        self.assertFalse([line for line in machine.log_lines() if line.startswith("Not installed")])

    def test_a_running_nuvro_is_detected_and_nothing_is_changed(self):
        self.install()
        nuvro = subprocess.Popen(["wine", os.path.join(machine.install_folder, "Nuvro.exe")],
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            wait_until(lambda: any(window["title"] == "Nuvro" for window in json.loads(
                wine(PROBE, "windows", timeout=60).stdout)["windows"]), "Nuvro's window")
            before = os.stat(os.path.join(machine.install_folder, "Nuvro.exe")).st_mtime_ns
            os.remove(machine.log)
            self.assertEqual(self.install(), 3)
            self.assertEqual(machine.log_lines(),
                             ["Not installed: Nuvro is running; close it and run the installer again"])
            self.assertEqual(os.stat(os.path.join(machine.install_folder, "Nuvro.exe")).st_mtime_ns, before)
        finally:
            nuvro.kill()
            nuvro.wait()


CHECK_SIGNER = os.path.join(os.path.dirname(PACKAGES), "windows", "src", "nuvro-check-signer.exe")
SIGNING_PASSWORD = "bootstrapper-tests"


def signed_copy(program, folder, name, pfx):
    """A copy of `program` in `folder`, signed with `pfx`."""
    copy = os.path.join(folder, name)
    shutil.copy(program, copy)
    sign(copy, pfx, SIGNING_PASSWORD)
    return copy


def certificate_sha256(pem):
    der = subprocess.run(["openssl", "x509", "-in", pem, "-outform", "DER"], capture_output=True, check=True).stdout
    return hashlib.sha256(der).hexdigest()


class Bootstrappers:
    """Stand-ins of Microsoft's bootstrapper: unsigned, signed with the certificate a test build of
    the installer pins, signed with another, signed by a certificate that only names Microsoft, and
    a signed one changed after signing."""

    def __init__(self, folder):
        unsigned = os.path.join(STANDIN_FOLDER, "nuvro-standin-bootstrapper.exe")
        pinned_pem, pinned = code_signing_certificate(folder, "pinned", "/CN=Bootstrapper Test Signing",
                                                      SIGNING_PASSWORD)
        self.pinned_certificate = certificate_sha256(pinned_pem)
        _, other = code_signing_certificate(folder, "other", "/CN=Someone Else", SIGNING_PASSWORD)
        _, named = code_signing_certificate(
            folder, "named", "/C=US/ST=Washington/L=Redmond/O=Microsoft Corporation/CN=Microsoft Corporation",
            SIGNING_PASSWORD)
        self.unsigned = unsigned
        self.pinned = signed_copy(unsigned, folder, "pinned.exe", pinned)
        self.other = signed_copy(unsigned, folder, "other.exe", other)
        self.named_microsoft = signed_copy(unsigned, folder, "named.exe", named)
        self.changed = os.path.join(folder, "changed.exe")
        with open(self.pinned, "rb") as file:
            content = bytearray(file.read())
        content[0x400] ^= 0xFF  # in the code, which the signature covers
        with open(self.changed, "wb") as file:
            file.write(content)


class RuntimeBootstrapper(InstallerTestCase):
    """The installer, built to pin a throw-away certificate, with stand-ins of Microsoft's
    bootstrapper served on loopback: one records its arguments and registers the stand-in runtime."""

    @classmethod
    def setUpClass(cls):
        cls.requests = []
        cls.folder = tempfile.mkdtemp(prefix="nuvro-bootstrapper-")
        cls.bootstrappers = Bootstrappers(cls.folder)
        cls.served = cls.bootstrappers.pinned
        requests = cls.requests

        class Handler(http.server.BaseHTTPRequestHandler):
            def log_message(self, *arguments):
                pass

            def do_GET(self):
                requests.append(self.path)
                with open(cls.served, "rb") as file:
                    content = file.read()
                self.send_response(200)
                self.send_header("Content-Type", "application/octet-stream")
                self.send_header("Content-Length", str(len(content)))
                self.end_headers()
                self.wfile.write(content)

        cls.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        threading.Thread(target=cls.server.serve_forever, daemon=True).start()
        cls.url = f"http://127.0.0.1:{cls.server.server_address[1]}/MicrosoftEdgeWebview2Setup.exe"
        output = os.path.join(cls.folder, "packages")
        build_packages("windows", output, "--bootstrapper-url", cls.url,
                       "--bootstrapper-certificate", cls.bootstrappers.pinned_certificate)
        cls.installer = os.path.join(output, f"Nuvro-{VERSION}-setup.exe")

    @classmethod
    def tearDownClass(cls):
        cls.server.shutdown()
        shutil.rmtree(cls.folder, ignore_errors=True)

    def setUp(self):
        super().setUp()
        del self.requests[:]
        self.arguments_log = os.path.join(tempfile.mkdtemp(prefix="nuvro-bootstrapper-log-"), "arguments.txt")
        self.environment = {
            "NUVRO_BOOTSTRAPPER_LOG": windows_path(self.arguments_log),
            "NUVRO_STANDIN_DLL": windows_path(os.path.join(STANDIN_FOLDER, "EmbeddedBrowserWebView.dll"))}

    def test_a_missing_runtime_is_downloaded_and_installed_silently(self):
        type(self).served = self.bootstrappers.pinned
        status = self.install(self.installer, environment=self.environment)
        self.assertEqual(status, 0)
        self.assertEqual(self.requests, ["/MicrosoftEdgeWebview2Setup.exe"])
        with open(self.arguments_log, encoding="utf-8") as file:
            [line] = file.read().splitlines()
        command_line, size = line.rsplit("\t", 1)
        self.assertTrue(command_line.endswith(" /silent /install"), command_line)
        self.assertEqual(int(size), os.path.getsize(self.bootstrappers.pinned), "the checked program ran")
        self.assertEqual(machine.log_lines(), [])

        # The installed Nuvro finds the runtime: the stand-in shows the web application and closes.
        result = wine(os.path.join(machine.install_folder, "Nuvro.exe"))
        self.assertEqual((result.returncode, result.stderr), (0, ""))
        # Its log says how it was installed.
        with open(os.path.join(folder("LOCALAPPDATA"), "com.nuvro.desktop", "logs", "nuvro.log"),
                  encoding="utf-8") as file:
            starts = [line for line in file if " started; system: " in line]
        self.assertTrue(starts[-1].rstrip("\n").endswith("; installed: per user"), starts[-1])

        # With the runtime there, a second install downloads nothing.
        self.assertEqual(self.install(self.installer), 0)
        self.assertEqual(len(self.requests), 1)

    def test_the_bootstrapper_that_runs_is_the_one_that_was_checked(self):
        # Another process of the user copies an unsigned program over the download, and the signed one
        # back, again and again, as fast as it can. The installer checks the download and starts it through one handle
        # that no one may write through meanwhile: whatever ran was what was checked (a signed copy),
        # and a replacement made before the check is refused there.
        type(self).served = self.bootstrappers.pinned
        signed_size = os.path.getsize(self.bootstrappers.pinned)
        racer = subprocess.Popen(["wine", PROBE, "race", windows_path(self.bootstrappers.pinned),
                                  windows_path(self.bootstrappers.unsigned), "20"], stdout=subprocess.PIPE, text=True)
        ran, refused = [], 0
        try:
            for _ in range(6):
                self.clean()
                status = self.install(self.installer, environment=self.environment)
                if os.path.exists(self.arguments_log):
                    with open(self.arguments_log, encoding="utf-8") as file:
                        ran += [int(line.rsplit("\t", 1)[1]) for line in file.read().splitlines()]
                    os.remove(self.arguments_log)
                refused += status == 5 and any("not signed" in line for line in machine.log_lines())
        finally:
            replaced = int(racer.communicate(timeout=120)[0].strip() or 0)
        self.assertGreater(replaced, 0, "the racer never got at a download")
        self.assertEqual([size for size in ran if size != signed_size], [], "an unchecked program ran")
        print(f"\n  racing the installer: {replaced} replacements, {len(ran)} checked runs, {refused} refused",
              end=" ")

    def test_a_bootstrapper_not_signed_by_the_expected_certificate_is_never_run(self):
        cases = [
            ("unsigned", self.bootstrappers.unsigned, "it is not signed"),
            ("signed by another certificate", self.bootstrappers.other,
             'it is signed by "CN=Someone Else" (issued by "CN=Someone Else"), not by the certificate '
             + self.bootstrappers.pinned_certificate),
            ("changed after signing", self.bootstrappers.changed, "its signature does not verify (0x"),
        ]
        for name, served, reason in cases:
            with self.subTest(name):
                self.clean()
                del self.requests[:]
                type(self).served = served
                self.assertEqual(self.install(self.installer, environment=self.environment), 5)
                self.assertEqual(self.requests, ["/MicrosoftEdgeWebview2Setup.exe"])
                self.assertFalse(os.path.exists(self.arguments_log), "the bootstrapper ran")
                [line] = machine.log_lines()
                self.assertIn(f"WebView2 Runtime: the bootstrapper from {self.url} was not run, as it is not signed "
                              f"by the test certificate: {reason}", line)
                self.assertTrue(line.endswith(f"; download the runtime from {DOWNLOAD_PAGE}"), line)
                # Nuvro itself is installed all the same.
                self.assertEqual(self.installed_version(), VERSION)


class SignerCheck(unittest.TestCase):
    """The installer's check as the shipped installer runs it: Microsoft's signature, which a
    certificate that only names Microsoft does not make."""

    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="nuvro-check-signer-")
        cls.bootstrappers = Bootstrappers(cls.folder)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder, ignore_errors=True)

    def check(self, *arguments):
        """The check's status and its line, for a program given by its Linux path."""
        if arguments:
            arguments = (windows_path(arguments[0]), *arguments[1:])
        result = wine(CHECK_SIGNER, *arguments)
        return result.returncode, result.stdout.strip()

    def test_only_a_chain_to_a_microsoft_root_is_microsoft(self):
        cases = [
            ("unsigned", self.bootstrappers.unsigned, "it is not signed"),
            ("a self-signed certificate named Microsoft Corporation", self.bootstrappers.named_microsoft,
             'it is signed by "'),
            ("changed after signing", self.bootstrappers.changed, "its signature does not verify (0x"),
            ("a file that is not there", os.path.join(self.folder, "missing.exe"), "its signature does not verify (0x"),
        ]
        for name, program, reason in cases:
            with self.subTest(name):
                status, said = self.check(program)
                self.assertEqual(status, 1, said)
                self.assertTrue(said.startswith(reason), said)
        status, said = self.check(self.bootstrappers.named_microsoft)
        for part in ("O=Microsoft Corporation", "CN=Microsoft Corporation",
                     "whose certificate does not lead to a Microsoft root"):
            self.assertIn(part, said)

    def test_a_pinned_certificate_is_that_certificate_only(self):
        pinned = self.bootstrappers.pinned_certificate
        self.assertEqual(self.check(self.bootstrappers.pinned, "--certificate", pinned), (0, ""))
        self.assertEqual(self.check(self.bootstrappers.pinned, "--certificate", pinned.upper()), (0, ""))
        status, said = self.check(self.bootstrappers.other, "--certificate", pinned)
        self.assertEqual(status, 1)
        self.assertIn("not by the certificate", said)
        # The shipped check is Microsoft's: the pinned test certificate is nobody there.
        status, said = self.check(self.bootstrappers.pinned)
        self.assertEqual(status, 1)
        self.assertIn("does not lead to a Microsoft root", said)

    def test_arguments_it_does_not_take(self):
        for arguments in ((), (self.bootstrappers.pinned, "--certificate"), (self.bootstrappers.pinned, "extra")):
            with self.subTest(arguments):
                self.assertEqual(self.check(*arguments)[0], 2)


if __name__ == "__main__":
    unittest.main()
