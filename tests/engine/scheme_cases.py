"""The web view engine's scheme cases (scheme_cases.json beside this file), shared by the suite that
fetches them from a page in Chromium and the one that has the stand-in runtime hand them to Nuvro.exe."""

import json
import os


def scheme_cases():
    with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "scheme_cases.json")) as table:
        return json.load(table)["cases"]


def check_scheme_case(test, case, got):
    """One row of the table against what came back: status, content type, body, and the exposed
    header where the driver can see it (a page cannot)."""
    test.assertNotIn("failed", got)
    test.assertEqual(got["status"], case["status"])
    if "content_type" in case:
        test.assertTrue((got["type"] or "").startswith(case["content_type"]), got["type"])
    if "body" in case:
        test.assertEqual(got["body"], case["body"])
    if "body_starts" in case:
        test.assertTrue(got["body"].startswith(case["body_starts"]), got["body"][:80])
    if case.get("exposes") and "exposes" in got:
        test.assertEqual(got["exposes"], "Bexil-Response")
