#!/usr/bin/env python3
"""The shell's memory when pages go away with large answers in flight, in headless Chromium: a page
of the web application has 500 messages of 16 KiB sent to it on a channel (over 8,192 bytes, so each
is set aside for the page to fetch) and navigates away without fetching them, 20 times over. What was set aside for a
page that is gone must go with it. Prints the shell process's resident memory at the first page and
after the last, once it has settled.

    python3 bench/channel_memory_e2e.py [TEST_SHELL]   (default: NUVRO_TEST_SHELL)
"""

import os
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "browser"))
from harness import TEST_SHELL, FixtureWebApp, Nuvro, page  # noqa: E402
from startup_e2e import rss_kib  # noqa: E402

NAVIGATIONS = 20
CALLS = 500
SIZE = 16384

PAGE = f"""<script type=module>
  const B = window.__BEXIL_INTERNALS__
  const n = Number(new URLSearchParams(location.search).get('n') || 0)
  if (n === 0) {{
    // Measured before any call; then on when the bench says so.
    report('first page', true)
    while (!(await fetch('/go')).ok) await new Promise((resolve) => setTimeout(resolve, 100))
  }}
  if (n < {NAVIGATIONS}) {{
    // The page never fetches what is set aside for it: once every message on the channel has asked
    // to be fetched, the shell holds all of them, and the page goes.
    let asked = 0
    const allAsked = new Promise((resolve) => {{
      const send = window.fetch
      window.fetch = (address, init) => {{
        if (!String(address).includes('__BEXIL_CHANNEL__')) return send(address, init)
        if (++asked === {CALLS}) resolve()
        return new Promise(() => {{}})
      }}
    }})
    const channel = B.transformCallback(() => {{}})
    B.invoke('plugin:test|channel', {{ channel: '__CHANNEL__:' + channel, count: {CALLS}, size: {SIZE} }})
    await allAsked
    location.replace('/?n=' + (n + 1))
  }} else {{
    const last = await B.invoke('plugin:test|sized', {{ size: {SIZE} }})
    report('last page', JSON.stringify(last).length)
  }}
</script>"""


def settled_kib(pid):
    """The resident size once it has stopped changing for a second (at most half a minute)."""
    last, since = rss_kib(pid), time.monotonic()
    deadline = time.monotonic() + 30
    while time.monotonic() < deadline:
        time.sleep(0.2)
        now = rss_kib(pid)
        if abs(now - last) > 256:
            last, since = now, time.monotonic()
        elif time.monotonic() - since >= 1:
            break
    return last


def main():
    binary = sys.argv[1] if len(sys.argv) > 1 else TEST_SHELL
    app = FixtureWebApp()
    app.routes["/"] = page(PAGE)
    home = tempfile.mkdtemp(prefix="nuvro-bench-")
    run = Nuvro(home, app.browser_arguments(), binary=binary)
    app.wait_report("first page", timeout=120)
    first = settled_kib(run.process.pid)
    app.routes["/go"] = "go"
    app.wait_report("last page", timeout=600)
    last = settled_kib(run.process.pid)
    run.stop()
    app.close()
    print(f"shell resident memory at the first page:                  {first / 1024:.1f} MiB")
    print(f"after {NAVIGATIONS} navigations with {CALLS} answers of {SIZE} bytes in flight: {last / 1024:.1f} MiB")


if __name__ == "__main__":
    main()
