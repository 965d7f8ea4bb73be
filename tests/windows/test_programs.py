"""The cross-built test programs, under Wine: the portable core's (but the real-files cases, which
drive Linux tools and run on Linux) and the Windows layer's (but the planted link, which Wine 8
cannot make: CreateSymbolicLinkW reports success and makes nothing, and reparse points cannot be
set; real Windows runs it, in the hosted CI job). Runs inside tools/wine-env."""

import os
import subprocess
import sys
import unittest


class TestPrograms(unittest.TestCase):
    def run_program(self, variable, *arguments):
        result = subprocess.run(["wine", os.environ[variable], *arguments], stdout=subprocess.PIPE,
                                stderr=subprocess.STDOUT, text=True, errors="replace", timeout=600)
        sys.stderr.write(result.stdout)
        self.assertEqual(result.returncode, 0, f"{os.path.basename(os.environ[variable])} failed")

    def test_the_portable_core(self):
        self.run_program("NUVRO_CORE_TESTS", "--gtest_filter=-RealFiles.*")

    def test_the_windows_layer(self):
        self.run_program("NUVRO_LAYER_TESTS", "--gtest_filter=-LogFiles.RefuseALinkAtTheName")


if __name__ == "__main__":
    unittest.main()
