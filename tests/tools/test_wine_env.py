"""tools/wine-env ends what it started: the prefix's Wine server, the programs Wine keeps beside it
(devices, services, the desktop) and its display, when its command ends, when it is told to stop,
and when it is killed outright."""
import os
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
WINE_ENV = os.path.join(ROOT, "tools", "wine-env")


def processes_of(prefix):
    """The processes whose environment names `prefix` as their Wine prefix."""
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/environ", "rb") as file:
                if f"WINEPREFIX={prefix}".encode() in file.read().split(b"\0"):
                    found.append(int(pid))
        except OSError:
            pass
    return found


def wait_until(condition, what, timeout=60):
    deadline = time.monotonic() + timeout
    while not (value := condition()):
        if time.monotonic() > deadline:
            raise AssertionError(f"{what} did not happen within {timeout} s")
        time.sleep(0.1)
    return value


class WineEnv(unittest.TestCase):
    def test_nothing_of_the_prefix_outlives_its_run(self):
        folder = tempfile.mkdtemp(prefix="nuvro-wine-env-")
        self.addCleanup(shutil.rmtree, folder, True)
        prefix = os.path.join(folder, "prefix")
        ways = [("the command ends", None), ("told to stop", signal.SIGTERM), ("killed outright", signal.SIGKILL)]
        for name, how in ways:
            with self.subTest(name):
                # A Wine program that keeps running, and the services Wine starts beside it.
                run = subprocess.Popen([WINE_ENV, prefix, "sh", "-c",
                                        "wine cmd /c echo started && " + ("true" if how is None else "sleep 600")],
                                       stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
                                       start_new_session=True)
                self.assertEqual(run.stdout.readline().strip(), "started")
                wait_until(lambda: processes_of(prefix), "Wine's server")
                if how is not None:
                    os.kill(run.pid, how)
                run.wait(timeout=60)
                wait_until(lambda: not processes_of(prefix), "the end of every process of the prefix")


if __name__ == "__main__":
    unittest.main()
