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


def watcher_of(run_pid):
    """The pid of the watcher that tools/wine-env left for its run `run_pid`, if it is there."""
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as file:
                if f"wine-env-watch\0{run_pid}\0".encode() in file.read():
                    return int(pid)
        except OSError:
            pass
    return None


def server_of(prefix):
    for pid in processes_of(prefix):
        try:
            with open(f"/proc/{pid}/comm") as file:
                if file.read().startswith("wineserver"):  # "wineserver64" on 64-bit Debian
                    return pid
        except OSError:
            pass
    return None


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

    def test_a_run_that_ended_in_order_leaves_the_next_run_on_its_prefix_alone(self):
        # Runs one after another on one prefix, as the centring entries are: the first run's
        # watcher, which is there for a run that could not clean up, must not end the next run's
        # server when it sees its own run gone.
        folder = tempfile.mkdtemp(prefix="nuvro-wine-env-")
        self.addCleanup(shutil.rmtree, folder, True)
        prefix = os.path.join(folder, "prefix")
        first = subprocess.Popen([WINE_ENV, prefix, "wine", "cmd", "/c", "echo done"], stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL, start_new_session=True)
        wait_until(lambda: watcher_of(first.pid), "the first run's watcher")
        first.wait(timeout=120)
        second = subprocess.Popen([WINE_ENV, prefix, "sh", "-c", "wine cmd /c echo started && sleep 600"],
                                  stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, start_new_session=True)
        self.addCleanup(lambda: second.poll() is None and os.kill(second.pid, signal.SIGKILL))
        self.assertEqual(second.stdout.readline().strip(), "started")
        server = wait_until(lambda: server_of(prefix), "the second run's server")
        wait_until(lambda: watcher_of(first.pid) is None, "the end of the first run's watcher")
        self.assertTrue(os.path.exists(f"/proc/{server}"), "the second run's server was ended by the first's watcher")
        os.kill(second.pid, signal.SIGTERM)
        second.wait(timeout=60)
        wait_until(lambda: not processes_of(prefix), "the end of every process of the prefix")


if __name__ == "__main__":
    unittest.main()
