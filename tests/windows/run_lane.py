"""Runs Python test modules one after another in one Wine session (inside tools/wine-env):
    python3 run_lane.py PROBE MODULE...      (the modules are found in the working folder)
Wine's desktop process ends when the last window of another process is gone, and a program that
starts while it is being started again may wait for it for good; a hidden window of the probe
(PROBE hold) keeps it up for the whole session."""

import os
import subprocess
import sys
import unittest


def main(probe, modules):
    sys.path.insert(0, os.getcwd())
    holder = subprocess.Popen(["wine", probe, "hold"], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    try:
        if holder.stdout.readline().strip() != "holding":
            sys.exit("run_lane: the probe could not hold Wine's desktop")
        suite = unittest.defaultTestLoader.loadTestsFromNames(modules)
        result = unittest.TextTestRunner(verbosity=2).run(suite)
    finally:
        holder.stdin.close()
        holder.wait(timeout=60)
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2:]))
