#!/usr/bin/env python3
"""End-to-end command calls in headless Chromium: sequential `invoke` round trips per second over
the custom scheme and over the message channel, beside the interception floor (a page fetch to an
intercepted address that the layer answers at once with a short body), the shell's share of the
CPU time, and a 10 MB JSON answer through the channel fetch.

    python3 bench/bridge_e2e.py          (NUVRO_TEST_SHELL names the test shell)
"""

import os
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "browser"))
from harness import TEST_SHELL, FixtureWebApp, Nuvro, page  # noqa: E402
from startup_e2e import cpu_seconds  # noqa: E402

CALLS = 2000

MEASURE = f"""<script type=module>
  const B = window.__BEXIL_INTERNALS__
  const rate = async (call) => {{
    for (let i = 0; i < 50; i++) await call()
    const started = performance.now()
    for (let i = 0; i < {CALLS}; i++) await call()
    return {CALLS} / ((performance.now() - started) / 1000)
  }}
  const mode = new URLSearchParams(location.search).get('mode')
  const results = {{}}
  if (mode === 'scheme') {{
    report('phase', 'floor')
    results.floor = await rate(() => fetch('http://ipc.localhost/floor').then((r) => r.text()))
    report('phase', 'scheme')
    results.scheme = await rate(() => B.invoke('plugin:test|echo', {{ n: 1 }}))
    report('phase', 'big')
    const channel = new Promise((resolve) => {{
      const started = performance.now()
      const id = B.transformCallback((m) => {{ if (m.end) return; resolve([performance.now() - started, JSON.stringify(m.message).length]) }})
      B.invoke('plugin:test|channel', {{ channel: '__CHANNEL__:' + id, count: 1, size: 10000000 - 16 }})
    }})
    results.big = await channel
  }} else {{
    report('phase', 'channel')
    results.channel = await rate(() => B.invoke('plugin:test|echo', {{ n: 1 }}))
  }}
  report('done', results)
</script>"""


def measure(app, mode, csp):
    app.headers_for_all = {"Content-Security-Policy": "connect-src 'self'"} if csp else {}
    app.routes["/"] = page(f"<script>if (!location.search) location.search = '?mode={mode}'</script>" + MEASURE)
    home = tempfile.mkdtemp(prefix="nuvro-bench-")
    run = Nuvro(home, app.browser_arguments(), binary=TEST_SHELL)
    # The shell's CPU time during the invoke phase: from its start to the next phase or the end.
    order = ["floor", "scheme", "big"] if mode == "scheme" else ["channel"]
    marks = {}
    for name in order:
        marks[name] = (app.wait_report("phase", timeout=120), cpu_seconds(run.process.pid))[1]
    results = app.wait_report("done", timeout=300)
    marks["end"] = cpu_seconds(run.process.pid)
    run.stop()
    following = order[order.index(mode) + 1] if order.index(mode) + 1 < len(order) else "end"
    return results, marks[following] - marks[mode]


def main():
    app = FixtureWebApp()
    scheme, scheme_cpu = measure(app, "scheme", csp=False)
    channel, channel_cpu = measure(app, "channel", csp=True)
    app.close()
    print(f"interception floor (fetch answered by the layer):   {scheme['floor']:.0f} requests/s")
    print(f"invoke over the custom scheme:                      {scheme['scheme']:.0f} calls/s")
    print(f"invoke over the message channel:                    {channel['channel']:.0f} calls/s")
    print(f"shell CPU per custom-scheme call:                   {scheme_cpu / (CALLS + 50) * 1e6:.0f} us "
          f"(of {1e6 / scheme['scheme']:.0f} us per call)")
    print(f"shell CPU per message-channel call:                 {channel_cpu / (CALLS + 50) * 1e6:.0f} us "
          f"(of {1e6 / channel['channel']:.0f} us per call)")
    print(f"10 MB JSON through the channel fetch:               {scheme['big'][0]:.0f} ms ({scheme['big'][1]} bytes)")


if __name__ == "__main__":
    main()
