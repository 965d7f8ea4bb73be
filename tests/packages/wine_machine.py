"""The Windows machine of the package tests: Wine, inside tools/wine-env (a private prefix and X
display), seen from Linux. Helpers to run programs, read the registry and find files."""

import json
import os
import re
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
# The project's own Python library (tools/lib): update feeds, as tools/release writes them.
sys.path.insert(0, os.path.join(ROOT, "tools", "lib"))
PACKAGES = os.environ.get("NUVRO_PACKAGES", os.path.join(ROOT, "build", "packages"))
STANDIN_FOLDER = os.path.join(ROOT, "build", "windows", "tests", "webview2-standin")
PROBE = os.path.join(ROOT, "build", "windows", "tests", "nuvro-window-probe.exe")
UNINSTALL_KEY = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\com.nuvro.desktop"


def project_version():
    with open(os.path.join(ROOT, "CMakeLists.txt")) as file:
        return re.search(r"^project\(nuvro VERSION ([0-9.]+)", file.read(), re.M).group(1)


VERSION = project_version()


def wine(*arguments, environment=None, timeout=300):
    """Runs a Windows program to its end; returns the completed process (text output)."""
    return subprocess.run(["wine", *arguments], env=dict(os.environ, **(environment or {})), capture_output=True,
                          text=True, timeout=timeout)


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def unix_path(path):
    converted = subprocess.run(["winepath", "-u", path], capture_output=True, text=True)
    if converted.returncode != 0:
        raise AssertionError(f"winepath -u {path} failed ({converted.returncode}): {converted.stderr.strip()}")
    return converted.stdout.strip()


def windows_folder(variable):
    """A folder of the Windows machine named by an environment variable (LOCALAPPDATA, ...)."""
    return wine("cmd", "/c", "echo", f"%{variable}%").stdout.strip()


def folder(variable):
    """The same folder, seen from Linux."""
    return unix_path(windows_folder(variable))


def registry_values(key):
    """The values of a registry key as {name: text}; None when the key does not exist. Any other
    failure of `reg` fails the test, so that a wait for a removal cannot pass because `reg` failed."""
    result = wine("reg", "query", key)
    if result.returncode != 0:
        said = (result.stdout + result.stderr).strip()
        if "Unable to find the specified registry key" in said:
            return None
        raise AssertionError(f"reg query {key} failed with {result.returncode}: {said!r}")
    values = {}
    for line in result.stdout.splitlines():
        match = re.match(r"^\s{4}(.+?)\s{4}(REG_\w+)\s{4}(.*)$", line)
        if match:
            name, kind, value = match.groups()
            values[name] = int(value, 16) if kind == "REG_DWORD" else value
    return values


def windows_processes():
    """The file names of the processes of this Wine session, in lower case (Wine's tasklist prints
    nothing under Wine 8). Wine's service manager runs in every session: a listing without it is
    no listing, and fails the test rather than saying that nothing runs."""
    result = wine(PROBE, "processes", timeout=60)
    names = json.loads(result.stdout) if result.returncode == 0 else []
    if "services.exe" not in (name.lower() for name in names):
        raise AssertionError(f"the session's processes could not be listed: {result.stdout!r} {result.stderr!r}")
    return [name.lower() for name in names]


def installer_running():
    """Whether an installer of Nuvro (Nuvro-VERSION-setup.exe) runs in this session."""
    return any(name.endswith("setup.exe") for name in windows_processes())


def uninstall_entries(root):
    """The "Apps & features" entries named Nuvro under HKCU or HKLM: {key: values}."""
    base = "\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\"
    listing = wine("reg", "query", root + base).stdout.splitlines()
    entries = {}
    for key in (line.strip() for line in listing if base in line and not line.strip().endswith(base[:-1])):
        values = registry_values(key)
        if values and values.get("DisplayName") == "Nuvro":
            entries[key] = values
    return entries


def wait_until(condition, what, timeout=120):
    deadline = time.monotonic() + timeout
    while not condition():
        if time.monotonic() > deadline:
            raise AssertionError(f"{what} did not happen within {timeout} s")
        time.sleep(0.2)


def code_signing_certificate(folder, name, subject, password):
    """A throw-away self-signed code-signing certificate for `subject` ("/CN=..."): the paths of its
    PEM and of a .pfx with its key under `password`."""
    key, pem, pfx = (os.path.join(folder, f"{name}.{kind}") for kind in ("key", "pem", "pfx"))
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", subject,
                    "-addext", "extendedKeyUsage=codeSigning", "-addext", "keyUsage=digitalSignature",
                    "-keyout", key, "-out", pem], check=True, capture_output=True)
    subprocess.run(["openssl", "pkcs12", "-export", "-in", pem, "-inkey", key, "-out", pfx, "-passout",
                    f"pass:{password}"], check=True, capture_output=True)
    return pem, pfx


def sign(path, pfx, password):
    """Signs a Windows program in place as tools/package does."""
    subprocess.run([os.path.join(ROOT, "tools", "sign"), path], check=True, capture_output=True,
                   env=dict(os.environ, NUVRO_SIGN_CERT=pfx, NUVRO_SIGN_PASSWORD=password))


def build_packages(only, output, *options):
    """Builds Windows packages with tools/package into `output` (other versions, other settings)."""
    subprocess.run([os.path.join(ROOT, "tools", "package"), "--only", only, "--output", output, *options],
                   check=True, capture_output=True, text=True)
