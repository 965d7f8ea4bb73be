"""Prints the test classes of the browser suites, one "module.Class" a line: ctest runs each as a
test of its own, two at a time (each starts its own browser, fixture server and display)."""

import os
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)


def classes(suite):
    for test in suite:
        if isinstance(test, unittest.TestSuite):
            yield from classes(test)
        else:
            yield type(test)


for module in sorted(name[:-3] for name in os.listdir(HERE) if name.startswith("test_") and name.endswith(".py")):
    found = classes(unittest.defaultTestLoader.loadTestsFromName(module))
    for name in sorted({cls.__name__ for cls in found if cls.__module__ == module}):
        print(f"{module}.{name}")
