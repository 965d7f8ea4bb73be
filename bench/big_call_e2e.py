#!/usr/bin/env python3
"""A page's 100 MB call in headless Chromium (the test shell's `test|echo`, refused as too large an
answer for the web view): the shell's resident memory before it, at its peak, and once the call is
answered and the shell has handed back what it can.

    python3 bench/big_call_e2e.py        (NUVRO_TEST_SHELL names the test shell)
"""

import os
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "browser"))
from harness import TEST_SHELL, FixtureWebApp, Nuvro, page  # noqa: E402
from startup_e2e import rss_kib  # noqa: E402

PAGE = page("""<script type=module>
  const B = window.__BEXIL_INTERNALS__
  report('start', 1)
  let outcome
  try { await B.invoke('plugin:test|echo', { d: 'x'.repeat(100e6) }); outcome = 'answered' }
  catch (error) { outcome = String(error).slice(0, 120) }
  report('done', outcome)
</script>""")


def main():
    app = FixtureWebApp()
    app.routes["/"] = PAGE
    run = Nuvro(tempfile.mkdtemp(prefix="nuvro-bench-"), app.browser_arguments(), binary=TEST_SHELL)
    app.wait_report("start", timeout=60)
    before = rss_kib(run.process.pid)
    outcome = app.wait_report("done", timeout=120)
    time.sleep(2)  # what the shell hands back, it has handed back by then
    print(f"the call: {outcome}")
    print(f"shell resident memory: before {before / 1024:.0f} MiB, peak {rss_kib(run.process.pid, 'VmHWM') / 1024:.0f} MiB, "
          f"after {rss_kib(run.process.pid) / 1024:.0f} MiB")
    run.stop()
    app.close()


if __name__ == "__main__":
    main()
