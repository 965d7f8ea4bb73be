#!/usr/bin/env python3
"""The shell's bridge side by side with its floor, in headless Chromium: the test shell, and the
same Chromium with the same flags driven over the same DevTools pipe by nuvro_devtools_floor,
which answers each call with one command and nothing else. Both run at once, and take turns
round by round, so that the machine's load falls on both alike; each figure is the median of the
rounds, and the ratio is the shell's time over the floor's in the same round.

  bursts:  N calls at once (Promise.all), over the message channel and over the custom scheme
  answers: one call answered with a JSON body of S bytes, over the custom scheme
  start:   process start to the page's load event (the shell against the floor started alike)

    python3 bench/floor_e2e.py [ROUNDS [PART...]]   (PART: channel, scheme, start; all by default;
                                                 after tools/bench builds nuvro_devtools_floor)
"""

import os
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "browser"))
from harness import ROOT, TEST_SHELL, FixtureWebApp, Nuvro, page  # noqa: E402
from startup_e2e import cpu_seconds, descendants  # noqa: E402

FLOOR = os.environ.get("NUVRO_FLOOR", os.path.join(ROOT, "build/release/bench/nuvro_devtools_floor"))
BURSTS = [100, 1000, 5000, 20000]
SCHEME_BURSTS = [100, 1000, 5000]
SIZES = [1000, 100000, 1000000, 10000000]

# The same page for both: `call` is the shell's bridge or the floor's one command; each turn runs
# every burst and every answer size, once the bench says it is this page's turn.
MEASURE = """<script type=module>
  const query = new URLSearchParams(location.search)
  const who = query.get('who'), via = query.get('via')
  const B = window.__BEXIL_INTERNALS__
  const pending = new Map()
  let next = 0
  window.__floorAnswer = (id, value) => { const done = pending.get(id); pending.delete(id); done(value) }
  const call = (size) => {
    if (who === 'shell') return size ? B.invoke('plugin:test|sized', { size }) : B.invoke('plugin:test|echo', { n: 1 })
    if (via === 'scheme')
      // The headers a bridge call carries, so that both are asked the same preflights.
      return fetch('http://ipc.localhost/' + (size || 0), { method: 'POST', body: '{"n":1}',
                   headers: { 'Content-Type': 'application/json', 'Bexil-Callback': '1', 'Bexil-Error': '2',
                              'Bexil-Invoke-Key': 'k'.repeat(20) } }).then((r) => r.json())
    return new Promise((resolve) => { const id = ++next; pending.set(id, resolve); floorIpc(JSON.stringify({ id, size: size || 0 })) })
  }
  const burst = async (n) => {
    const started = performance.now()
    await Promise.all(Array.from({ length: n }, () => call(0)))
    return performance.now() - started
  }
  const single = async (size) => {
    const started = performance.now()
    await call(size)
    return performance.now() - started
  }
  await burst(200)  // warm: the channel's fallback, the first requests
  report('ready ' + who + ' ' + via, performance.now())
  for (let round = 0; ; round++) {
    while (!(await fetch('/turn/' + who + '/' + via + '/' + round)).ok) await new Promise((r) => setTimeout(r, 10))
    const results = { bursts: {}, sizes: {} }
    for (const n of JSON.parse(query.get('bursts'))) results.bursts[n] = await burst(n)
    for (const size of JSON.parse(query.get('sizes'))) results.sizes[size] = await single(size)
    report(who + ' ' + via + ' ' + round, results)
  }
</script>"""


def browser_flags(shell_pid):
    """The shell's browser's own flags, without what each driver gives itself."""
    for pid in descendants(shell_pid):
        with open(f"/proc/{pid}/cmdline", "rb") as file:
            argv = [part.decode() for part in file.read().split(b"\0") if part]
        if argv and any(part == "--remote-debugging-pipe" for part in argv):
            return argv[0], [part for part in argv[1:] if not part.startswith(
                ("--remote-debugging-pipe", "--user-data-dir=", "--app=", "--enable-automation"))]
    raise RuntimeError("the shell's browser was not found")


def pair(app, via, rounds):
    """Both, side by side over `via`: {'shell': [round results], 'floor': [...]}."""
    csp = via == "channel"
    route = f"/{via}"
    app.routes[route] = (200, {"Content-Security-Policy": "connect-src 'self'"} if csp else {}, page(MEASURE))
    bursts = BURSTS if via == "channel" else SCHEME_BURSTS
    sizes = [] if via == "channel" else SIZES
    query = f"via={via}&bursts={bursts}&sizes={sizes}".replace(" ", "")
    app.routes["/"] = page(f"<script>location.replace('{route}?who=shell&{query}')</script>")
    home = tempfile.mkdtemp(prefix="nuvro-bench-")
    shell = Nuvro(home, app.browser_arguments(), binary=TEST_SHELL)
    app.wait_report(f"ready shell {via}", timeout=60)
    chromium, flags = browser_flags(shell.process.pid)
    floor_folder = tempfile.mkdtemp(prefix="nuvro-floor-")
    floor = subprocess.Popen([FLOOR, chromium, floor_folder, f"https://app.nuvro.com{route}?who=floor&{query}", *flags])
    app.wait_report(f"ready floor {via}", timeout=60)
    results = {"shell": [], "floor": [], "cpu": {"shell": [], "floor": []}, "browser": {"shell": [], "floor": []}}
    pids = {"shell": shell.process.pid, "floor": floor.pid}

    def browser_cpu(who):
        total = 0.0
        for pid in descendants(pids[who]):
            try:
                total += cpu_seconds(pid)
            except OSError:
                pass
        return total
    try:
        for round_ in range(rounds):
            # Who goes first alternates, so that neither always follows the other's garbage.
            for who in (("shell", "floor") if round_ % 2 == 0 else ("floor", "shell")):
                before, browser_before = cpu_seconds(pids[who]), browser_cpu(who)
                app.routes[f"/turn/{who}/{via}/{round_}"] = (200, {}, b"go")
                results[who].append(app.wait_report(f"{who} {via} {round_}", timeout=600))
                results["cpu"][who].append(cpu_seconds(pids[who]) - before)
                results["browser"][who].append(browser_cpu(who) - browser_before)
    finally:
        floor.terminate()
        floor.wait(timeout=30)
        shell.stop()
    return results


def ratios(results, part):
    table = []
    for key in results["shell"][0][part]:
        shell = [r[part][key] for r in results["shell"]]
        floor = [r[part][key] for r in results["floor"]]
        table.append((key, statistics.median(shell), statistics.median(floor),
                      statistics.median(s / f for s, f in zip(shell, floor))))
    return table


def start_ratio(app, rounds):
    """Process start to the load event: the shell against the floor, alternately."""
    app.routes["/load"] = page("<script>addEventListener('load', () => report('loaded', true))</script>")
    app.routes["/"] = page("<script>addEventListener('load', () => report('loaded', true))</script>")
    home = tempfile.mkdtemp(prefix="nuvro-bench-")
    probe = Nuvro(home, app.browser_arguments(), binary=TEST_SHELL)
    app.wait_report("loaded", timeout=60)
    chromium, flags = browser_flags(probe.process.pid)
    probe.stop()
    shell_times, floor_times = [], []
    for _ in range(rounds):
        started = time.monotonic()
        run = Nuvro(tempfile.mkdtemp(prefix="nuvro-bench-"), app.browser_arguments(), binary=TEST_SHELL)
        app.wait_report("loaded", timeout=60)
        shell_times.append(time.monotonic() - started)
        run.stop()
        started = time.monotonic()
        floor = subprocess.Popen([FLOOR, chromium, tempfile.mkdtemp(prefix="nuvro-floor-"),
                                  "https://app.nuvro.com/load", *flags])
        app.wait_report("loaded", timeout=60)
        floor_times.append(time.monotonic() - started)
        floor.terminate()
        floor.wait(timeout=30)
    return (statistics.median(shell_times) * 1000, statistics.median(floor_times) * 1000,
            statistics.median(s / f for s, f in zip(shell_times, floor_times)))


def main():
    rounds = int(sys.argv[1]) if len(sys.argv) > 1 else 5
    parts = sys.argv[2:] or ["channel", "scheme", "start"]
    app = FixtureWebApp()
    print(f"machine: {os.cpu_count()} cores, load {os.getloadavg()[0]:.2f} at the start")
    for via in (part for part in ("channel", "scheme") if part in parts):
        results = pair(app, via, rounds)
        for key, shell, floor, ratio in ratios(results, "bursts"):
            print(f"burst of {key:>6} calls over the {via:<7}  shell {shell:8.1f} ms  floor {floor:8.1f} ms  {ratio:.2f}x")
        cpu = {who: statistics.median(results["cpu"][who]) * 1000 for who in ("shell", "floor")}
        browser = {who: statistics.median(results["browser"][who]) * 1000 for who in ("shell", "floor")}
        print(f"  CPU in a turn: the driving process shell {cpu['shell']:.0f} ms, floor {cpu['floor']:.0f} ms; "
              f"its browser's processes {browser['shell']:.0f} ms, {browser['floor']:.0f} ms")
        if via == "scheme":
            for key, shell, floor, ratio in ratios(results, "sizes"):
                print(f"answer of {int(key):>8} bytes (scheme)    shell {shell:8.1f} ms  floor {floor:8.1f} ms  {ratio:.2f}x")
    if "start" in parts:
        shell, floor, ratio = start_ratio(app, rounds)
        print(f"start to the load event               shell {shell:8.1f} ms  floor {floor:8.1f} ms  {ratio:.2f}x")
    print(f"load at the end {os.getloadavg()[0]:.2f}")
    app.close()


if __name__ == "__main__":
    main()
