#!/usr/bin/env python3
"""Nuvro.exe under Wine against the recording stand-in WebView2 runtime, installed into the prefix as
a real runtime is (the program finds it and hands over to it): the Windows layer's own share of a
start, of a call and of recreating the web view when the runtime's browser process ends, with the
runtime's work taken out (the stand-in answers at once).

    tools/wine-env build/windows/wineprefix python3 bench/webview2_standin_e2e.py [RUNS] [CALLS]

Times come from the stand-in's records (microseconds since the process was created). A start is
measured to the moment the first navigation is handed to the runtime, once as the stand-in answers
at once and once with each script addition answered after 20 ms, as on a slow machine; calls run
one after another, each begun when the previous one is answered.
"""

import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
EXE = os.environ.get("NUVRO_EXE", os.path.join(ROOT, "build/windows/src/Nuvro.exe"))
STANDIN_RUNTIME = os.environ.get("NUVRO_STANDIN_RUNTIME",
                                 os.path.join(ROOT, "build/windows/tests/webview2-standin/nuvro-standin-runtime.exe"))

IPC_HEADERS = {"Content-Type": "application/json", "Bexil-Invoke-Key": "$INVOKE_KEY", "Bexil-Callback": "1",
               "Bexil-Error": "2", "Origin": "http://bexil.localhost"}
SLOW_ANSWER_MS = 20
MESSAGE = json.dumps({"cmd": "plugin:app|version", "callback": 1, "error": 2, "payload": {},
                      "options": {"customProtocolIpcBlocked": True}, "__BEXIL_INVOKE_KEY__": "$INVOKE_KEY"})


def windows_path(path):
    return "Z:" + path.replace("/", "\\")


def run(folder, script):
    log = os.path.join(folder, "calls.jsonl")
    if os.path.exists(log):
        os.remove(log)
    with open(os.path.join(folder, "script.json"), "w") as file:
        json.dump(script, file)
    environment = dict(os.environ, NUVRO_STANDIN_LOG=windows_path(log),
                       NUVRO_STANDIN_SCRIPT=windows_path(os.path.join(folder, "script.json")))
    subprocess.run(["wine", os.path.join(folder, "Nuvro.exe")], env=environment, check=True, capture_output=True,
                   timeout=600)
    with open(log) as file:
        return [json.loads(line) for line in file]


def at(records, key, name):
    return next(record["since_start_us"] for record in records if record.get(key) == name)


def per_call_us(records, count):
    return (at(records, "event", "ScriptDone") - at(records, "event", "NavigationStarting")) / count


def main():
    runs = int(sys.argv[1]) if len(sys.argv) > 1 else 7
    calls = int(sys.argv[2]) if len(sys.argv) > 2 else 2000
    folder = tempfile.mkdtemp(prefix="nuvro-webview2-bench-")
    subprocess.run(["wine", STANDIN_RUNTIME, "remove-all"], check=True, capture_output=True)
    subprocess.run(["wine", STANDIN_RUNTIME, "install", "user", "stable", "145.0.3800.47"], check=True,
                   capture_output=True)
    try:
        shutil.copy(EXE, os.path.join(folder, "Nuvro.exe"))
        starts = [at(run(folder, {}), "call", "Navigate") / 1000 for _ in range(runs)]
        # A slow machine, where each answer of the runtime to a script's addition takes 20 ms.
        slow = [run(folder, {"answer_delay_ms": SLOW_ANSWER_MS}) for _ in range(runs)]
        scripts = sum(1 for record in slow[0] if record.get("call") == "AddScriptToExecuteOnDocumentCreated")
        slow_starts = [at(records, "call", "Navigate") / 1000 for records in slow]
        scheme = run(folder, {"actions": [{"do": "web_resource_request", "method": "POST", "body": "{}",
                                           "uri": "http://ipc.localhost/plugin%3Aapp%7Cversion",
                                           "headers": IPC_HEADERS}] * calls})
        channel = run(folder, {"actions": [{"do": "web_message", "source": "https://app.nuvro.com/",
                                            "message": MESSAGE}] * calls})
        start_page = run(folder, {"actions": [{"do": "web_resource_request", "uri": "http://bexil.localhost/",
                                               "headers": {}}] * calls})
        # The floor: the stand-in's own step (a record and a posted message) with nothing raised.
        floor = run(folder, {"actions": [{"do": "nothing"}] * calls})
        # The browser process ends: from the event to the application asked for again (the new web
        # view's navigation) and shown (its controller made visible).
        recoveries = []
        for _ in range(runs):
            records = run(folder, {"actions": [{"do": "process_failed", "kind": 0}]})
            ended = at(records, "event", "ProcessFailedRaised")
            after = [record for record in records if record["since_start_us"] > ended]
            recoveries.append((at(after, "call", "Navigate") - ended) / 1000)
            recoveries.append((at(after, "call", "Controller.put_IsVisible") - ended) / 1000)
    finally:
        shutil.rmtree(folder, ignore_errors=True)
        subprocess.run(["wine", STANDIN_RUNTIME, "remove-all"], check=True, capture_output=True)

    print(f"process start to the first navigation (median of {runs}): {statistics.median(starts):.0f} ms "
          f"(min {min(starts):.0f}, max {max(starts):.0f})")
    print(f"the same with each of the {scripts} script additions answered after {SLOW_ANSWER_MS} ms "
          f"(median of {runs}): {statistics.median(slow_starts):.0f} ms "
          f"(min {min(slow_starts):.0f}, max {max(slow_starts):.0f})")
    navigated, shown = recoveries[0::2], recoveries[1::2]
    print(f"browser process ended to the application loaded again (median of {runs}): {statistics.median(navigated):.0f} ms"
          f", shown: {statistics.median(shown):.0f} ms (max {max(shown):.0f})")
    for name, records in (("the stand-in's own step, nothing raised (floor)", floor),
                          ("refused call over the ipc scheme", scheme),
                          ("refused call over the message channel", channel),
                          ("start page over the bexil scheme", start_page)):
        microseconds = per_call_us(records, calls)
        print(f"{name}: {microseconds:.0f} µs per call ({1e6 / microseconds:.0f} per second, {calls} calls)")


if __name__ == "__main__":
    main()
