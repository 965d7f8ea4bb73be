#!/usr/bin/env python3
"""End-to-end start-up of the Nuvro program in headless Chromium: wall time from process start to
the web application's first request, the shell's own CPU time in that span (the browser's is
everything else), and resident memory once the page has loaded.

    python3 bench/startup_e2e.py [RUNS]        (NUVRO_BINARY names the program)
"""

import os
import statistics
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "browser"))
from harness import FixtureWebApp, Nuvro, page  # noqa: E402

def cpu_seconds(pid):
    """CPU time of every thread of the process itself (not its children), in seconds."""
    total = 0
    for thread in os.listdir(f"/proc/{pid}/task"):
        with open(f"/proc/{pid}/task/{thread}/schedstat") as schedstat:
            total += int(schedstat.read().split()[0])
    return total / 1e9


def rss_kib(pid, field="VmRSS"):
    """Resident memory of the process in KiB; `field` "VmHWM" gives its peak."""
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    return 0


def descendants(pid):
    children = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as stat:
                    if int(stat.read().rsplit(")", 1)[1].split()[1]) == pid:
                        children.append(int(entry))
            except OSError:
                pass
    return children + [grandchild for child in children for grandchild in descendants(child)]


def main():
    runs = int(sys.argv[1]) if len(sys.argv) > 1 else 5
    app = FixtureWebApp()
    app.routes["/"] = page("<script>report('loaded', performance.now())</script>")
    first_request, loaded, shell_cpu, shell_rss, browser_rss = [], [], [], [], []
    for _ in range(runs):
        home = tempfile.mkdtemp(prefix="nuvro-bench-")
        app.requests.clear()
        started = time.monotonic()
        run = Nuvro(home, app.browser_arguments())
        while not app.requests:
            time.sleep(0.005)
        first_request.append(time.monotonic() - started)
        shell_cpu.append(cpu_seconds(run.process.pid))
        app.wait_report("loaded")
        loaded.append(time.monotonic() - started)
        time.sleep(0.5)
        shell_rss.append(rss_kib(run.process.pid))
        browser_rss.append(sum(rss_kib(pid) for pid in descendants(run.process.pid)))
        run.stop()
    app.close()
    median = statistics.median
    print(f"runs: {runs}")
    print(f"cold start to first request of the web application: {median(first_request) * 1000:.0f} ms (median)")
    print(f"  of which the shell's own CPU time:               {median(shell_cpu) * 1000:.1f} ms")
    print(f"cold start to the page's load report:              {median(loaded) * 1000:.0f} ms")
    print(f"resident memory, shell process:                    {median(shell_rss) / 1024:.1f} MiB")
    print(f"resident memory, browser processes (summed RSS):   {median(browser_rss) / 1024:.0f} MiB")


if __name__ == "__main__":
    main()
