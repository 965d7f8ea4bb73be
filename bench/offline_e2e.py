#!/usr/bin/env python3
"""The offline page end to end in headless Chromium: the program starts while the web application
refuses connections, shows its offline page, and the service comes back after DOWN seconds; the
figure is how long after that the application has loaded again, with nobody clicking.

    python3 bench/offline_e2e.py [RUNS] [DOWN]        (NUVRO_BINARY names the program)
"""

import os
import shutil
import statistics
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "browser"))
from devtools_client import page_targets  # noqa: E402
from harness import FixtureWebApp, Nuvro, page, wait_until  # noqa: E402


def one_run(down):
    app = FixtureWebApp()
    home = tempfile.mkdtemp(prefix="nuvro-bench-")
    app.routes["/"] = page("<script>report('loaded', location.href)</script>")
    app.refuse()
    run = Nuvro(home, app.browser_arguments(debugging_port=True))
    try:
        wait_until(lambda: any("/offline.html?" in target["url"] for target in page_targets(run.data_folder)), 60,
                   "the offline page")
        shown = time.monotonic()
        while time.monotonic() < shown + down:
            time.sleep(0.05)
        app.listen()
        back = time.monotonic()
        app.wait_report("loaded", timeout=120)
        return time.monotonic() - back
    finally:
        run.kill()
        app.close()
        shutil.rmtree(home, ignore_errors=True)


def main():
    runs = int(sys.argv[1]) if len(sys.argv) > 1 else 3
    down = float(sys.argv[2]) if len(sys.argv) > 2 else 10
    waits = [one_run(down) for _ in range(runs)]
    print(f"service down {down:.0f} s after the offline page showed; the application loaded again "
          f"{statistics.median(waits):.1f} s after it answered (median of {runs}; max {max(waits):.1f})")


if __name__ == "__main__":
    main()
