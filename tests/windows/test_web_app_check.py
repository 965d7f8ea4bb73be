"""The end-to-end check of tests/e2e/web_app_check.py, run here under Wine against the stand-in
runtime, so that it is known to work before a hosted runner with the real runtime sees it.

The stand-in runs no page: it makes the page's calls itself (the same requests and message a page
makes through the bridge), and what the program answered makes the report that the page would
have sent. The report is then judged by the same checks as on a runner.
"""
import json
import os
import re
import sys

from test_webview2_adapter import IPC_HEADERS, STANDIN_VERSION, StandInRun, headers_of, standin_runtime

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from web_app_check import COMMAND, FixtureServer, problems  # noqa: E402

E2E_EXE = os.environ["NUVRO_E2E_EXE"]


def setUpModule():
    standin_runtime("remove-all")
    standin_runtime("install", "user", "stable", STANDIN_VERSION)


def tearDownModule():
    standin_runtime("remove-all")


def report_from(records):
    """What the page would have reported, from the program's answers to the stand-in's calls."""
    scripts = [record["value"] for record in records if record.get("call") == "AddScriptToExecuteOnDocumentCreated"]
    responses = {event["uri"]: event["response"] for event in records if event.get("event") == "WebResourceResponse"}
    report = {"bridge": any("__BEXIL_INTERNALS__" in script and "isBexil" in script for script in scripts)}
    ipc = responses.get(f"http://ipc.localhost/{COMMAND.replace(':', '%3A').replace('|', '%7C')}")
    if ipc and headers_of(ipc["headers"]).get("Bexil-Response") == "error":
        report["ipc_refusal"] = json.loads(bytes.fromhex(ipc["body_hex"]))
    start = responses.get("http://bexil.localhost/")
    if start:
        found = re.search(r'url=([^"]+)"', bytes.fromhex(start["body_hex"]).decode())
        report["start_page"] = found and found.group(1)
    for record in records:
        if record.get("call") != "ExecuteScript":
            continue
        found = re.match(r"window\.__BEXIL_INTERNALS__\.runCallback\(1002, (.*)\)$", record["value"])
        if found:
            report["message_refusal"] = json.loads(found.group(1))
    return report


class WebAppCheck(StandInRun):
    def test_the_end_to_end_check_passes_against_the_stand_in(self):
        server = FixtureServer()
        self.addCleanup(server.close)
        origin = server.address.rstrip("/")
        message = json.dumps({"cmd": COMMAND, "callback": 1001, "error": 1002, "payload": {},
                              "options": {"customProtocolIpcBlocked": True}, "__BEXIL_INVOKE_KEY__": "$INVOKE_KEY"})
        status, errors, records = self.run_nuvro({"actions": [
            {"do": "web_resource_request", "uri": f"http://ipc.localhost/{COMMAND.replace(':', '%3A').replace('|', '%7C')}",
             "method": "POST", "headers": {**IPC_HEADERS, "Origin": origin}, "body": "{}"},
            {"do": "web_resource_request", "uri": "http://bexil.localhost/", "headers": {"Origin": origin}},
            {"do": "web_message", "source": server.address + "message-channel", "message": message},
        ]}, exe=E2E_EXE, environment={"NUVRO_TEST_APP_ADDRESS": server.address})
        self.assertEqual((status, errors), (0, ""))
        self.assertEqual([record["value"] for record in self.calls(records, "Navigate")], [server.address])
        report = report_from(records)
        self.assertEqual(problems(report), [], report)


if __name__ == "__main__":
    import unittest
    unittest.main()
