#!/usr/bin/env python3
"""A browser that misbehaves, in place of Chromium: started by the shell as its web view runtime
(it is found as "chromium" in WEBVIEW2_BROWSER_EXECUTABLE_FOLDER), with the DevTools pipe on
descriptors 3 (commands in) and 4 (messages out). NUVRO_STANDIN_MODE says how it misbehaves:

  silent         reads every command and answers none, Browser.close included
  close-on-ask   answers none, but ends (status 0) when asked to close
  bad-ids        answers every command with ids that are no integers, never with the right one
  flood          writes without end and never a NUL separator
  hang-up        closes its end of the pipe at once and keeps running
  deaf           stops reading commands, then answers the shell's request for its windows, and
                 keeps running

It starts a helper process in its process group, as Chromium does, and writes its own process id
and the helper's to NUVRO_STANDIN_PIDS when that is set, and the method of each command it reads
to NUVRO_STANDIN_LOG.
"""
import json
import os
import signal
import subprocess
import sys
import time

mode = os.environ.get("NUVRO_STANDIN_MODE", "silent")
signal.signal(signal.SIGTERM, signal.SIG_IGN)
helper = subprocess.Popen(["sleep", "1000"])
if os.environ.get("NUVRO_STANDIN_PIDS"):
    with open(os.environ["NUVRO_STANDIN_PIDS"], "w") as pids:
        pids.write(f"{os.getpid()} {helper.pid}\n")


def commands():
    """The commands the shell sends, as they arrive."""
    pending = b""
    while True:
        data = os.read(3, 65536)
        if not data:
            return
        pending += data
        while b"\0" in pending:
            message, _, pending = pending.partition(b"\0")
            yield json.loads(message)


def write(text):
    view = memoryview(text)
    while view:
        view = view[os.write(4, view):]


if mode == "hang-up":
    os.close(3)
    os.close(4)
    time.sleep(1000)
elif mode == "deaf":
    for command in commands():
        if command.get("method") == "Target.getTargets":
            os.close(3)
            page = {"targetId": "T1", "type": "page", "url": "about:blank"}
            write(json.dumps({"id": command["id"], "result": {"targetInfos": [page]}}).encode() + b"\0")
            break
    time.sleep(1000)
elif mode == "flood":
    chunk = b"x" * (1 << 20)
    while True:
        write(chunk)
else:
    for command in commands():
        if os.environ.get("NUVRO_STANDIN_LOG"):
            with open(os.environ["NUVRO_STANDIN_LOG"], "a") as log:
                log.write(command.get("method", "") + "\n")
        if mode == "close-on-ask" and command.get("method") == "Browser.close":
            sys.exit(0)
        if mode == "bad-ids":
            for bad in (str(command["id"]), command["id"] + 0.5, 1e300, None):
                write(json.dumps({"id": bad, "result": {}}).encode() + b"\0")
    time.sleep(1000)
