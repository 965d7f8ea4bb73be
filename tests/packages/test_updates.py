"""Updates of the per-user installation under Wine: Nuvro 1.0.0 installed by the installer, a
loopback server that records every request and serves a feed signed with the throw-away key of the
update tests' programs, and Nuvro 1.1.0 behind it. One table of cases, each ending in the installed
version and the requests the server saw. Runs inside tools/wine-env."""

import filecmp
import hashlib
import http.server
import json
import os
import re
import shlex
import shutil
import signal
import subprocess
import tempfile
import threading
import time
import unittest
import urllib.parse

from cryptography.hazmat.primitives.asymmetric import ec

from wine_machine import (PROBE, ROOT, STANDIN_FOLDER, UNINSTALL_KEY, code_signing_certificate, folder,
                          installer_running, registry_values, uninstall_entries, unix_path, wait_until,
                          windows_processes, wine)
from update_feeds import feed_bytes, read_private_key, signature_file  # noqa: E402 (tools/lib, by wine_machine)

WINDOWS_BUILD = os.path.join(ROOT, "build", "windows")
OLD, NEW = "1.0.0", "1.1.0"
PROGRAMS = {version: os.path.join(WINDOWS_BUILD, "src", f"nuvro-update-test-{version}.exe") for version in (OLD, NEW)}
TEST_KEY = os.path.join(WINDOWS_BUILD, "tests", "update-keys", "throwaway.key")
POLICY_KEY = "HKCU\\Software\\Policies\\Nuvro"
STANDIN_VERSION = "145.0.3800.47"
# The stand-in keeps the window open until the probe closes it.
KEEP_OPEN = {"close_when_done": False}
# Generous: a quit is only "delayed" if it waits for a server that never answers (30 s and more).
QUIT_WITHIN = 20
VERIFIED = f"updates: {NEW} is downloaded and verified; it is installed when Nuvro quits"
RUNBOOK = os.path.join(ROOT, "docs", "updates.md")


def runbook_steps():
    """The steps of "Releasing an update" in docs/updates.md: [(text, [command, ...])], the commands
    being its code spans, on one line each."""
    with open(RUNBOOK) as file:
        section = file.read().split("### Releasing an update", 1)[1]
    return [(body, [" ".join(code.split()) for code in re.findall(r"`([^`]+)`", body)])
            for body in re.findall(r"^\d+\. (.*?)(?=^\d+\. |\Z)", section, re.S | re.M)]


class Machine:
    def __init__(self):
        self.local = folder("LOCALAPPDATA")
        self.install_folder = os.path.join(self.local, "Programs", "Nuvro")
        self.program = os.path.join(self.install_folder, "Nuvro.exe")
        self.data_folder = os.path.join(self.local, "com.nuvro.desktop")
        self.log = os.path.join(self.data_folder, "logs", "nuvro.log")
        self.updates = os.path.join(self.data_folder, "updates")
        self.shortcut = os.path.join(folder("APPDATA"), "Microsoft", "Windows", "Start Menu", "Programs", "Nuvro.lnk")

    def update_lines(self):
        if not os.path.exists(self.log):
            return []
        with open(self.log, encoding="utf-8", errors="replace") as file:
            return [line.rstrip("\n").split(" ", 1)[1] for line in file if " updates: " in line]


class Server(http.server.ThreadingHTTPServer):
    """Serves `routes` ({path: (status, headers, body) or "hang" or "endless"}) and records the paths asked."""
    daemon_threads = True

    def __init__(self):
        super().__init__(("127.0.0.1", 0), Handler)
        self.routes, self.requests, self.closing = {}, [], threading.Event()

    def address(self, path):
        return f"http://127.0.0.1:{self.server_port}{path}"


class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *arguments):
        pass

    def do_GET(self):
        self.server.requests.append(self.path)
        route = self.server.routes.get(self.path, (404, {}, b""))
        if route == "hang":
            self.server.closing.wait()
            return
        if route == "endless":
            self.send_response(200)
            self.end_headers()
            try:
                while not self.server.closing.is_set():
                    self.wfile.write(b"{" * 4096)
            except OSError:
                pass
            return
        status, headers, body = route
        self.send_response(status)
        for name, value in {"Content-Length": str(len(body)), **headers}.items():
            self.send_header(name, value)
        self.end_headers()
        try:
            self.wfile.write(body)
        except OSError:
            pass  # the program hung up as soon as it had refused what it read (too long, say)


def power_off(*names):
    """Ends the Windows processes of this Wine session whose program's file name ends with one of
    `names` (any case) at once, as a power cut or the end of the session does: SIGKILL to Wine's process, no
    chance to finish anything. Other sessions' processes, and Linux processes that only mention such a
    file (a cp or a signing tool in another lane), are left alone."""
    prefix = os.environ["WINEPREFIX"].encode()
    wanted = tuple(name.lower() for name in names)
    ended = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as file:
                program = file.read().split(b"\0", 1)[0].decode(errors="replace")
            with open(f"/proc/{pid}/environ", "rb") as file:
                environment = file.read().split(b"\0")
        except OSError:
            continue
        if b"WINEPREFIX=" + prefix not in environment:
            continue
        if re.split(r"[\\/]", program)[-1].lower().endswith(wanted):
            try:
                os.kill(int(pid), signal.SIGKILL)
                ended.append(pid)
            except ProcessLookupError:
                pass
    return ended


def private_key(path):
    with open(path, "rb") as file:
        return read_private_key(file.read())


def utc_in(days):
    return time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(time.time() + days * 86400))


def package(output, version, *options):
    subprocess.run([os.path.join(ROOT, "tools", "package"), "--output", output, "--version", version, "--program",
                    PROGRAMS[version], *options], check=True, capture_output=True, text=True,
                   env=dict(os.environ, NUVRO_SIGN_PASSWORD="update-tests"))


def certificate(folder, name, subject):
    """A throw-away code-signing certificate for `subject` ("/CN=..."), as a .pfx (password "update-tests")."""
    return code_signing_certificate(folder, name, subject, "update-tests")[1]


def setUpModule():
    global machine, desktop, work, installers
    desktop = subprocess.Popen(["wine", PROBE, "hold"], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    assert desktop.stdout.readline().strip() == "holding"
    machine = Machine()
    work = tempfile.mkdtemp(prefix="nuvro-updates-")
    installers = {}
    for version, kinds in ((OLD, "windows,msi"), (NEW, "windows")):
        package(work, version, "--only", kinds)
        installers[version] = os.path.join(work, f"Nuvro-{version}-setup.exe")
    # Signed builds: the program and an installer by its publisher, and an installer by another.
    # The same common name with another organisation is another publisher.
    for name, subject in (("signed", "/CN=Nuvro Technology, Inc."), ("other publisher", "/CN=Someone Else"),
                          ("same name", "/CN=Nuvro Technology, Inc./O=Elsewhere")):
        pfx = certificate(work, name, subject)
        for version in ((OLD, NEW) if name == "signed" else (NEW,)):
            output = os.path.join(work, f"{name} {version}")
            package(output, version, "--only", "windows", "--sign", pfx)
            installers[f"{version} {name}"] = os.path.join(output, f"Nuvro-{version}-setup.exe")
    # An installer that fails at once, changes nothing, and says so as the real one does.
    script = os.path.join(work, "failing.nsi")
    with open(script, "w") as file:
        file.write('Unicode true\nTarget amd64-unicode\nRequestExecutionLevel user\nOutFile "failing-setup.exe"\n'
                   "Function .onInit\n"
                   '  CreateDirectory "$LOCALAPPDATA\\com.nuvro.desktop\\updates"\n'
                   '  FileOpen $0 "$LOCALAPPDATA\\com.nuvro.desktop\\updates\\installer-result" w\n'
                   f'  FileWrite $0 "failed {NEW}"\n  FileClose $0\n'
                   "  SetErrorLevel 2\n  Quit\nFunctionEnd\nSection\nSectionEnd\n")
    subprocess.run(["makensis", "-V1", script], check=True, cwd=work, capture_output=True)
    installers["failing"] = os.path.join(work, "failing-setup.exe")
    wine(os.path.join(STANDIN_FOLDER, "nuvro-standin-runtime.exe"), "remove-all")
    installed = wine(os.path.join(STANDIN_FOLDER, "nuvro-standin-runtime.exe"), "install", "user", "stable",
                     STANDIN_VERSION)
    assert installed.returncode == 0, installed.stderr


def tearDownModule():
    wine(os.path.join(STANDIN_FOLDER, "nuvro-standin-runtime.exe"), "remove-all")
    desktop.communicate()
    shutil.rmtree(work, ignore_errors=True)


class Updates(unittest.TestCase):
    """One case: a fresh server, 1.0.0 installed, the feed the case serves, Nuvro started and quit."""

    def begin(self, installed=OLD):
        self.server = Server()
        threading.Thread(target=self.server.serve_forever, daemon=True).start()
        self.clean()
        self.installed_program = installed
        self.assertEqual(wine(installers[installed], "/S").returncode, 0)
        self.installed_bytes = self.program_bytes()
        self.script = os.path.join(work, "script.json")
        with open(self.script, "w") as file:
            json.dump(KEEP_OPEN, file)

    def program_bytes(self):
        with open(machine.program, "rb") as file:
            return file.read()

    def end(self):
        self.server.closing.set()
        self.server.shutdown()
        self.server.server_close()

    def clean(self):
        wait_until(lambda: not installer_running(), "the end of an installer")
        if os.path.exists(os.path.join(machine.install_folder, "Uninstall.exe")):
            wine(os.path.join(machine.install_folder, "Uninstall.exe"), "/S", "/REMOVEDATA")
            wait_until(lambda: not os.path.exists(os.path.join(machine.install_folder, "Uninstall.exe")), "the removal")
        wine("reg", "delete", UNINSTALL_KEY, "/f")
        wine("reg", "delete", POLICY_KEY, "/f")
        shutil.rmtree(machine.install_folder, ignore_errors=True)
        shutil.rmtree(machine.data_folder, ignore_errors=True)

    # The feed and what it points at.
    def publish(self, installer=None, key=None, **fields):
        """Serves a signed feed for `installer` (1.1.0's by default) with `fields` changed; returns its address."""
        with open(installer or installers[NEW], "rb") as file:
            body = file.read()
        self.server.routes["/downloads/setup.exe"] = (200, {}, body)
        feed = {"channel": "stable", "platform": "windows-x64", "version": NEW, "url": self.server.address("/downloads/setup.exe"), "size": len(body),
                "sha256": hashlib.sha256(body).hexdigest(), "expires": utc_in(30), "rollout": 100}
        feed.update(fields)
        text = feed_bytes(feed)
        self.server.routes["/feed.json"] = (200, {}, text)
        self.server.routes["/feed.json.sig"] = (200, {}, signature_file(text, key or private_key(TEST_KEY)))
        return self.server.address("/feed.json")

    def publish_as_the_runbook_says(self):
        """Walks the release runbook's commands as written, but for what a test machine does not have:
        the company's certificate (the signed cases sign), the offline key (the throw-away key the
        test programs trust) and the download server (loopback)."""
        steps = {body.split("**")[1]: commands for body, commands in runbook_steps()}
        # Raising the version: the line the runbook names is the one the build takes its version
        # from; the program built after it is the update tests' build at 1.1.0, which says so.
        raised = next(command for command in steps["Raise the version"] if command.startswith("project("))
        with open(os.path.join(ROOT, "CMakeLists.txt")) as file:
            self.assertRegex(file.read(), r"(?m)^" + re.escape(raised.split(" VERSION ")[0]) + r" VERSION [0-9.]+ ")
        output = tempfile.mkdtemp(prefix="nuvro-runbook-", dir=work)
        package_command = shlex.split(next(command for command in steps["Build and sign"] if "tools/package" in command))
        package_command = package_command[package_command.index("tools/package"):]
        for option in ("--sign", "--timestamp"):
            where = package_command.index(option)
            del package_command[where:where + 2]
        subprocess.run([os.path.join(ROOT, package_command[0]), *package_command[1:], "--program", PROGRAMS[NEW],
                        "--output", output], check=True, capture_output=True, text=True)
        built = next(command for command in steps["Build and sign"] if command.startswith("build/packages/"))
        release_command, key = next(command for command in steps["Write and sign the feed"]
                                    if command.startswith("tools/release")).split(" < ")
        release_command = shlex.split(release_command)
        installer = release_command.index("--installer") + 1
        self.assertEqual(release_command[installer], built, "the feed is written for the installer step 3 built")
        release_command[installer] = os.path.join(output, os.path.basename(built))
        url = release_command.index("--url") + 1
        path = urllib.parse.urlsplit(release_command[url]).path
        release_command[url] = self.server.address(path)
        self.assertEqual(key.strip(), "current.key")
        with open(TEST_KEY, "rb") as source:
            subprocess.run([os.path.join(ROOT, release_command[0]), *release_command[1:], "--output", output],
                           stdin=source, check=True, capture_output=True)
        # Published: the installer at its address, then the signature, then the feed.
        with open(release_command[installer], "rb") as file:
            self.server.routes[path] = (200, {}, file.read())
        for name, route in (("windows-x64-stable.json.sig", "/feed.json.sig"), ("windows-x64-stable.json", "/feed.json")):
            with open(os.path.join(output, name), "rb") as file:
                self.server.routes[route] = (200, {}, file.read())
        return self.server.address("/feed.json")

    def change(self, path, change):
        status, headers, body = self.server.routes[path]
        self.server.routes[path] = (status, headers, change(body))

    def publish_with_bad_signature(self):
        address = self.publish()

        def flip(body):
            signature = json.loads(body)
            signature["signature"] = ("1" if signature["signature"][0] == "0" else "0") + signature["signature"][1:]
            return json.dumps(signature).encode()
        self.change("/feed.json.sig", flip)
        return address

    def publish_with_redirect(self, location):
        address = self.publish(url=self.server.address("/moved"))
        self.server.routes["/moved"] = (302, {"Location": location}, b"")
        return address

    def serve(self, path, behaviour):
        self.server.routes[path] = behaviour
        return self.server.address(path)

    def address_of_nothing(self):
        with Server() as unused:
            port = unused.server_port
        return f"http://127.0.0.1:{port}/feed.json"

    def set_policy(self, name, kind, value):
        wine("reg", "add", POLICY_KEY, "/v", name, "/t", kind, "/d", str(value), "/f")

    # Nuvro as the user runs it.
    def start(self, program=None):
        environment = dict(os.environ, NUVRO_STANDIN_SCRIPT="Z:" + self.script.replace("/", "\\"))
        self.errors = os.path.join(work, "stderr.txt")
        with open(self.errors, "w") as errors:
            return subprocess.Popen(["wine", program or machine.program], env=environment, stdout=subprocess.DEVNULL,
                                    stderr=errors)

    def wait_for_line(self, text, after=0):
        try:
            wait_until(lambda: any(text in line for line in machine.update_lines()[after:]), f"the log line {text!r}")
        except AssertionError as error:
            with open(self.errors) as errors:
                written = errors.read()
            log = ""
            if os.path.exists(machine.log):
                with open(machine.log, encoding="utf-8", errors="replace") as file:
                    log = file.read()
            raise AssertionError(f"{error}; the log has {log!r}; Nuvro wrote {written!r}") from None

    def quit(self, nuvro):
        """Closes the window as the user does; the quit is not held up by anything under way."""
        wait_until(lambda: wine(PROBE, "close", "Nuvro").returncode == 0, "Nuvro's window")
        started = time.monotonic()
        nuvro.wait(timeout=120)
        self.assertLess(time.monotonic() - started, QUIT_WITHIN)

    def end_session(self, nuvro):
        """Nuvro ends with the Windows session, as Windows ends it: asked and told, the run ends in
        order (no installer is started: nobody quit), and then Windows would end the process."""
        asked = wine(PROBE, "end-session", "Nuvro")
        self.assertEqual((asked.returncode, asked.stdout.strip()), (0, "ends"))
        self.assertEqual(nuvro.wait(timeout=120), 0)
        with open(machine.log, encoding="utf-8", errors="replace") as file:
            self.assertIn("nuvro: the Windows session ends; Nuvro ends with it", file.read())
        self.assertFalse(installer_running())
        self.assertFalse([line for line in machine.update_lines() if "as Nuvro quits" in line and "installing" in line])

    def installed(self):
        entry = registry_values(UNINSTALL_KEY) or {}
        return entry.get("DisplayVersion")

    def assert_unchanged(self, ran_installer=False):
        """Nothing ran (but the failing installer, where the case has one): 1.0.0 in place, no installer
        kept, no update under way."""
        self.assertFalse(installer_running())
        self.assertEqual(self.installed(), OLD)
        self.assertEqual(self.program_bytes(), self.installed_bytes)
        kept = os.listdir(machine.updates) if os.path.exists(machine.updates) else []
        self.assertEqual([name for name in kept if name.endswith(".exe") or name.endswith(".part")], [])
        if not ran_installer:
            self.assertFalse([line for line in machine.update_lines() if "installing" in line])

    def assert_updated(self):
        wait_until(lambda: self.installed() == NEW and not installer_running(), "the update's installation")
        self.assertNotEqual(self.program_bytes(), self.installed_bytes)
        if self.installed_program == OLD:
            self.assertTrue(filecmp.cmp(machine.program, PROGRAMS[NEW], shallow=False))
        self.assertEqual(len(uninstall_entries("HKCU")), 1)
        self.assertTrue(os.path.exists(machine.shortcut))
        self.assertTrue(os.path.exists(os.path.join(machine.data_folder, "installation-id")))
        self.assertTrue(f"updates: installing {NEW} as Nuvro quits" in machine.update_lines()
                        or f"updates: installing {NEW} before the start; the installer starts Nuvro again"
                        in machine.update_lines())

    # How a case goes after its feed is served.
    def quit_after(self, last_line):
        def flow():
            nuvro = self.start()
            if last_line == "updates: checking":
                wait_until(lambda: self.server.requests, "the feed's request")
            self.wait_for_line(last_line)
            self.quit(nuvro)
        return flow

    def end_session_then_start(self):
        nuvro = self.start()
        self.wait_for_line(VERIFIED)
        self.end_session(nuvro)
        self.install_at_the_next_start()

    def install_at_the_next_start(self, *first_lines):
        """The next start says `first_lines`, applies the update before its window appears, and ends;
        the installer starts 1.1.0, which says so and finds itself up to date."""
        again = self.start()
        self.assertEqual(again.wait(timeout=120), 0)
        for line in first_lines:
            self.wait_for_line(line)
        self.wait_for_line(f"updates: installing {NEW} before the start; the installer starts Nuvro again")
        self.wait_for_line(f"updates: updated to {NEW}")
        self.wait_for_line(f"up to date ({NEW}; the feed offers {NEW})")
        wait_until(lambda: wine(PROBE, "close", "Nuvro").returncode == 0, "the new Nuvro's window")
        wait_until(lambda: "nuvro.exe" not in windows_processes(), "the new Nuvro's end")

    def assert_whole_program(self):
        """Nuvro.exe is the old program or the new one, never part of either."""
        with open(PROGRAMS[NEW], "rb") as file:
            self.assertIn(self.program_bytes(), (self.installed_bytes, file.read()))

    def start_again_after_an_interruption(self):
        """The next start finds the interrupted installation and runs it again; the new Nuvro starts."""
        self.install_at_the_next_start(f"updates: the installation of {NEW} was interrupted; it is tried again")

    def installer_ended_while_it_writes(self):
        nuvro = self.start()
        self.wait_for_line(VERIFIED)
        before = os.stat(machine.program)
        wait_until(lambda: wine(PROBE, "close", "Nuvro").returncode == 0, "Nuvro's window")
        nuvro.wait(timeout=120)

        def writing():
            now = os.stat(machine.program)
            return (os.path.exists(machine.program + ".new") or (now.st_size, now.st_mtime_ns) !=
                    (before.st_size, before.st_mtime_ns))
        # Watched closely: the program's file is written in a fraction of a second.
        deadline = time.monotonic() + 120
        while not (writing() and power_off("setup.exe")):
            self.assertLess(time.monotonic(), deadline, "the installer never wrote the program")
        wait_until(lambda: not installer_running(), "the installer's end")
        self.assert_whole_program()
        self.start_again_after_an_interruption()

    def session_end_while_the_installer_waits(self):
        first = self.start()
        self.wait_for_line(VERIFIED)
        # A second start while the update waits shows its window instead of installing.
        second = self.start()
        self.wait_for_line(f"updates: {NEW} is installed when Nuvro quits; another copy is running")
        self.wait_for_line(f"updates: {NEW} is downloaded already")
        wait_until(lambda: wine(PROBE, "close", "Nuvro").returncode == 0, "a Nuvro window")
        self.wait_for_line(f"updates: installing {NEW} as Nuvro quits")
        wait_until(installer_running, "the installer, waiting for the other window")
        self.assertEqual([copy.poll() is None for copy in (first, second)].count(True), 1)
        # The session ends: the other copy and the waiting installer are ended.
        power_off("setup.exe", "nuvro.exe")
        first.wait(timeout=120)
        second.wait(timeout=120)
        wait_until(lambda: not installer_running(), "the installer's end")
        self.assertEqual(self.installed(), OLD)
        self.assert_whole_program()
        self.start_again_after_an_interruption()

    def record_on_a_full_disk(self):
        """The record cannot be written (a full disk: its new copy is a link to /dev/full): no
        installer is started at the quit nor at a start, and each start shows its window; once the
        disk has room, the next quit installs."""
        nuvro = self.start()
        self.wait_for_line(VERIFIED)
        full = os.path.join(machine.updates, "update.json.new")
        os.symlink("/dev/full", full)
        try:
            self.quit(nuvro)
            self.wait_for_line(f"updates: the installer of {NEW} is not started, as the record cannot say so")
            self.assertFalse(installer_running())
            for start in range(2):
                # Its window shows, and is closed: an installer is not started at the start nor at the quit.
                self.quit_after(f"updates: {NEW} is downloaded already")()
                self.assertEqual(len([line for line in machine.update_lines() if "is not started" in line]),
                                 1 + 2 * (start + 1))
            self.assertFalse([line for line in machine.update_lines() if "installing" in line])
        finally:
            os.remove(full)
        self.quit_after(f"updates: {NEW} is downloaded already")()

    def program_on_a_full_disk(self):
        """The installer cannot write the new program (a full disk: a link to /dev/full where it would
        go): it fails, 1.0.0 stays whole, and the next start says so and shows its window."""
        nuvro = self.start()
        self.wait_for_line(VERIFIED)
        full = machine.program + ".new"
        os.symlink("/dev/full", full)
        try:
            self.quit(nuvro)
            self.wait_for_line(f"updates: installing {NEW} as Nuvro quits")
            wait_until(lambda: not installer_running(), "the end of the failing installer")
        finally:
            if os.path.lexists(full):
                os.remove(full)
        self.quit_after(f"{NEW} failed to install before and is not tried again")()
        self.assertIn(f"updates: the installation of {NEW} failed; {OLD} stays, and {NEW} is not tried again",
                      machine.update_lines())

    def failed_installation_then_start(self):
        self.quit_after(VERIFIED)()
        wait_until(lambda: not installer_running(), "the end of the failing installer")
        self.quit_after(f"{NEW} failed to install before and is not tried again")()
        self.assertIn(f"updates: the installation of {NEW} failed; {OLD} stays, and {NEW} is not tried again",
                      machine.update_lines())

    def no_request(self, program, line):
        def flow():
            self.set_policy("UpdateFeedUrl", "REG_SZ", self.publish())
            nuvro = self.start(program())
            self.wait_for_line(line)
            self.quit(nuvro)
        return flow

    def copy_elsewhere(self):
        elsewhere = os.path.join(work, "elsewhere")
        os.makedirs(elsewhere, exist_ok=True)
        return shutil.copy(machine.program, os.path.join(elsewhere, "Nuvro.exe"))

    def per_machine_installation(self):
        msi = os.path.join(work, f"Nuvro-{OLD}-x64.msi")
        self.assertEqual(wine("msiexec", "/i", msi, "/qn").returncode, 0)
        self.addCleanup(wine, "msiexec", "/x", msi, "/qn")
        return os.path.join(unix_path("C:\\Program Files"), "Nuvro", "Nuvro.exe")

    def test_each_feed_and_download_ends_in_its_version_and_requests(self):
        feed, sig, setup = "/feed.json", "/feed.json.sig", "/downloads/setup.exe"
        other_key = ec.generate_private_key(ec.SECP256R1())
        after = self.quit_after
        cases = [
            # name, the feed's address (or None), how the run goes, the requests, the version at the end
            ("good feed, rollout 100 %", lambda: self.publish(rollout=100), after(VERIFIED), [feed, sig, setup], NEW),
            ("the release runbook as written", self.publish_as_the_runbook_says, after(VERIFIED),
             [feed, sig, "/desktop/downloads/Nuvro-1.1.0-setup.exe"], NEW),
            ("applied at the next start after a session end", self.publish, self.end_session_then_start,
             [feed, sig, setup, feed, sig], NEW),
            ("the installer ended while it writes the program", self.publish, self.installer_ended_while_it_writes,
             [feed, sig, setup, feed, sig], NEW),
            ("the session ends while the installer waits for a second copy", self.publish,
             self.session_end_while_the_installer_waits, [feed, sig, setup, feed, sig, feed, sig], NEW),
            ("bad signature", self.publish_with_bad_signature, after("does not verify"), [feed, sig], OLD),
            ("a key that is not compiled in", lambda: self.publish(key=other_key),
             after("which this program does not know"), [feed, sig], OLD),
            ("a download longer than the feed says", lambda: self.publish(size=1000),
             after("the answer is longer than 1000 bytes"), [feed, sig, setup], OLD),
            ("a redirect to another scheme", lambda: self.publish_with_redirect("file:///C:/windows/notepad.exe"),
             after('a redirect to "file:///C:/windows/notepad.exe" is not an https address'), [feed, sig, "/moved"],
             OLD),
            ("a server that is down", self.address_of_nothing, after("no connection to the server"), [], OLD),
            ("a server that never answers", lambda: self.serve(feed, "hang"), after("updates: checking"), [feed], OLD),
            ("a server that sends an endless body", lambda: self.serve(feed, "endless"),
             after("the answer is longer than 65536 bytes"), [feed], OLD),
            ("turned off by policy", None,
             self.no_request(lambda: self.set_policy("UpdatesEnabled", "REG_DWORD", 0), "updates: none: turned off by policy"),
             [], OLD),
            ("a per-machine (MSI) installation", None,
             self.no_request(self.per_machine_installation, "updates: none: this copy is installed per machine"), [],
             OLD),
            ("a copy outside the install folder", None,
             self.no_request(self.copy_elsewhere, "updates: none: this copy is not the per-user installation"), [], OLD),
            ("a failed installer", lambda: self.publish(installer=installers["failing"]),
             self.failed_installation_then_start, [feed, sig, setup, feed, sig], OLD),
            ("the record on a full disk", self.publish, self.record_on_a_full_disk,
             [feed, sig, setup, feed, sig, feed, sig, feed, sig], NEW),
            ("the new program on a full disk", self.publish, self.program_on_a_full_disk,
             [feed, sig, setup, feed, sig], OLD),
            # A signed program takes an installer by its own publisher only.
            ("a signed program, an installer by its publisher",
             lambda: self.publish(installer=installers[f"{NEW} signed"]), after(VERIFIED), [feed, sig, setup], NEW,
             f"{OLD} signed"),
            ("a signed program, an installer by another publisher",
             lambda: self.publish(installer=installers[f"{NEW} other publisher"]),
             after('refused: the installer is signed by "CN=Someone Else" (issued by "CN=Someone Else"), not by '),
             [feed, sig, setup], OLD, f"{OLD} signed"),
            ("a signed program, an installer by the same name from another organisation",
             lambda: self.publish(installer=installers[f"{NEW} same name"]), after("O=Elsewhere"),
             [feed, sig, setup], OLD, f"{OLD} signed"),
            ("a signed program, an unsigned installer", self.publish, after("refused: the installer is not signed"),
             [feed, sig, setup], OLD, f"{OLD} signed"),
        ]
        only = os.environ.get("NUVRO_UPDATE_CASES")  # a part of some cases' names, to run only those
        for name, address, flow, requests, version, *installed in cases:
            if only and only not in name:
                continue
            with self.subTest(name):
                self.begin(*installed)
                try:
                    if address:
                        self.set_policy("UpdateFeedUrl", "REG_SZ", address())
                    flow()
                    if version == NEW:
                        self.assert_updated()
                    else:
                        self.assert_unchanged(ran_installer=flow in (self.failed_installation_then_start,
                                                                     self.program_on_a_full_disk))
                    self.assertEqual(self.server.requests, requests)
                finally:
                    self.end()
                    self.doCleanups()


if __name__ == "__main__":
    unittest.main()
