#!/usr/bin/env python3
"""Updates under Wine, in the per-user installation against the recording stand-in runtime and a
loopback server: the start to the first navigation with updates off and on, side by side (runs
alternate), the feed check (feed and signature fetched, signature verified, feed judged), and the
download of an installer (fetched, hashed while it streams to the updates folder, verified).

    tools/wine-env build/packages/wineprefix python3 bench/update_start_e2e.py [RUNS]

Start times come from the stand-in's records (microseconds since the process was created); the
check and download times from the log's timestamps (milliseconds).
"""

import datetime
import hashlib
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
sys.path.insert(0, os.path.join(ROOT, "tests", "packages"))
from test_updates import (NEW, OLD, POLICY_KEY, PROGRAMS, STANDIN_VERSION, TEST_KEY, Machine, Server,  # noqa: E402
                          private_key, signature_file, utc_in)
from wine_machine import STANDIN_FOLDER, UNINSTALL_KEY, wait_until, wine  # noqa: E402
from update_feeds import feed_bytes  # noqa: E402 (tools/lib, by wine_machine)


def stamp(line):
    return datetime.datetime.strptime(line.split(" ", 1)[0], "%Y-%m-%dT%H:%M:%S.%fZ")


def log_lines(machine):
    with open(machine.log, encoding="utf-8", errors="replace") as file:
        return [line.rstrip("\n") for line in file]


def between(machine, first, last, after):
    lines = log_lines(machine)[after:]
    start = next(line for line in lines if first in line)
    end = next(line for line in lines if last in line)
    return (stamp(end) - stamp(start)).total_seconds() * 1000


def main():
    runs = int(sys.argv[1]) if len(sys.argv) > 1 else 9
    work = tempfile.mkdtemp(prefix="nuvro-update-bench-")
    machine = Machine()
    installers = {}
    for version in (OLD, NEW):
        subprocess.run([os.path.join(ROOT, "tools", "package"), "--only", "windows", "--output", work, "--version",
                        version, "--program", PROGRAMS[version]], check=True, capture_output=True)
        installers[version] = os.path.join(work, f"Nuvro-{version}-setup.exe")
    size = os.path.getsize(installers[NEW])
    standin = os.path.join(STANDIN_FOLDER, "nuvro-standin-runtime.exe")
    wine(standin, "remove-all")
    wine(standin, "install", "user", "stable", STANDIN_VERSION)
    wine("reg", "delete", POLICY_KEY, "/f")
    shutil.rmtree(machine.data_folder, ignore_errors=True)  # a fresh installation: no record of earlier updates
    assert wine(installers[OLD], "/S").returncode == 0

    server = Server()
    threading.Thread(target=server.serve_forever, daemon=True).start()

    def publish(version):
        with open(installers[NEW], "rb") as file:
            body = file.read()
        server.routes["/setup.exe"] = (200, {}, body)
        feed = feed_bytes({"channel": "stable", "platform": "windows-x64", "version": version,
                           "url": server.address("/setup.exe"), "size": len(body),
                           "sha256": hashlib.sha256(body).hexdigest(), "expires": utc_in(30), "rollout": 100})
        server.routes["/feed.json"] = (200, {}, feed)
        server.routes["/feed.json.sig"] = (200, {}, signature_file(feed, private_key(TEST_KEY)))

    def run(updates, close_when_done=True):
        wine("reg", "add", POLICY_KEY, "/v", "UpdatesEnabled", "/t", "REG_DWORD", "/d", "1" if updates else "0", "/f")
        wine("reg", "add", POLICY_KEY, "/v", "UpdateFeedUrl", "/t", "REG_SZ", "/d", server.address("/feed.json"), "/f")
        records = os.path.join(work, "calls.jsonl")
        script = os.path.join(work, "script.json")
        with open(script, "w") as file:
            json.dump({"close_when_done": close_when_done}, file)
        if os.path.exists(records):
            os.remove(records)
        environment = dict(os.environ, NUVRO_STANDIN_LOG="Z:" + records.replace("/", "\\"),
                           NUVRO_STANDIN_SCRIPT="Z:" + script.replace("/", "\\"))
        program = subprocess.Popen(["wine", machine.program], env=environment, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        return program, records

    def first_navigation(records):
        with open(records) as file:
            return next(json.loads(line)["since_start_us"] for line in file if '"Navigate"' in line) / 1000

    publish(OLD)  # up to date: what almost every start meets
    starts = {False: [], True: []}
    checks = []
    for _ in range(runs):
        for updates in (False, True):
            after = len(log_lines(machine)) if os.path.exists(machine.log) else 0
            program, records = run(updates, close_when_done=not updates)
            if updates:
                wait_until(lambda: any("updates: up to date" in line for line in log_lines(machine)[after:]),
                           "the check")
                checks.append(between(machine, "updates: checking", "updates: up to date", after))
                wine("taskkill", "/f", "/im", "Nuvro.exe")
            program.wait(timeout=120)
            starts[updates].append(first_navigation(records))

    publish(NEW)
    downloads = []
    for _ in range(max(3, runs // 3)):
        after = len(log_lines(machine))
        program, _records = run(True, close_when_done=False)
        wait_until(lambda: any("is downloaded and verified" in line for line in log_lines(machine)[after:]),
                   "the download")
        downloads.append(between(machine, "updates: downloading", "is downloaded and verified", after))
        wine("taskkill", "/f", "/im", "Nuvro.exe")
        program.wait(timeout=120)
        shutil.rmtree(machine.updates, ignore_errors=True)

    server.closing.set()
    server.shutdown()
    wine(os.path.join(machine.install_folder, "Uninstall.exe"), "/S", "/REMOVEDATA")
    wine("reg", "delete", POLICY_KEY, "/f")
    wine("reg", "delete", UNINSTALL_KEY, "/f")
    shutil.rmtree(work, ignore_errors=True)

    print(f"start to first navigation, median of {runs} (min-max), ms:")
    for updates in (False, True):
        values = starts[updates]
        print(f"  updates {'on ' if updates else 'off'}  {statistics.median(values):7.1f}  "
              f"({min(values):.1f}-{max(values):.1f})")
    print(f"feed check (feed + signature over loopback, verified, judged), median of {len(checks)}: "
          f"{statistics.median(checks):.0f} ms")
    print(f"download of the {size} byte installer (streamed, hashed, verified), median of "
          f"{len(downloads)}: {statistics.median(downloads):.0f} ms")


if __name__ == "__main__":
    main()
