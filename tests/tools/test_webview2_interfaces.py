"""tools/check-webview2-interfaces: the Windows layer's WebView2 declarations match Microsoft's
interface facts, and each kind of fault planted in a copy of the header is found."""
import os
import re
import subprocess
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
CHECK = os.path.join(ROOT, "tools", "check-webview2-interfaces")
HEADER = os.path.join(ROOT, "src", "platform", "windows", "webview2_api.hpp")


def check(text=None):
    if text is None:
        return subprocess.run([CHECK], capture_output=True, text=True)
    with tempfile.NamedTemporaryFile("w", suffix=".hpp", delete=False) as file:
        file.write(text)
    try:
        return subprocess.run([CHECK, file.name], capture_output=True, text=True)
    finally:
        os.remove(file.name)


class WebView2Interfaces(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        with open(HEADER) as file:
            cls.header = file.read()

    def test_the_declarations_match_microsofts(self):
        result = check()
        self.assertEqual(result.returncode, 0, result.stdout)
        self.assertRegex(result.stdout, r"\b(\d{3}) interfaces, 0 mismatches")

    def test_each_planted_fault_is_found(self):
        def swap_first_two_slots(text):
            start = text.index("struct ICoreWebView2Settings : IUnknown {")
            body = text[start:text.index("};", start)]
            first, second = re.findall(r"\n  (?:NUVRO_SLOT\(\w+\)|virtual[^;]+;)", body)[:2]
            return text.replace(body, body.replace(first, "\0").replace(second, first).replace("\0", second), 1)

        def change_iid(text):
            iid = re.search(r'struct ICoreWebView2_14 : ICoreWebView2_13 \{\n  static constexpr GUID iid = guid\("(\w)', text)
            digit = "1" if iid.group(1) != "1" else "2"
            return text[:iid.start(1)] + digit + text[iid.end(1):]

        cases = [
            ("two slots swapped", swap_first_two_slots, "ICoreWebView2Settings: slot 0 is "),
            ("a wrong IID", change_iid, "ICoreWebView2_14: IID "),
            ("another base", lambda text: text.replace("struct ICoreWebView2_14 : ICoreWebView2_13 {",
                                                       "struct ICoreWebView2_14 : ICoreWebView2_12 {"),
             "ICoreWebView2_14: derives from ICoreWebView2_12"),
            ("a slot left out", lambda text: text.replace("  NUVRO_SLOT(remove_ServerCertificateErrorDetected)\n", "", 1),
             "ICoreWebView2_14: slot 1 is ClearServerCertificateErrorActions"),
            ("a parameter too many", lambda text: text.replace(
                "ICoreWebView2ServerCertificateErrorDetectedEventHandler* handler, EventRegistrationToken* token) = 0;",
                "ICoreWebView2ServerCertificateErrorDetectedEventHandler* handler, EventRegistrationToken* token, int x) = 0;"),
             "ICoreWebView2_14::add_ServerCertificateErrorDetected: 3 parameters"),
            ("an enumerator's value", lambda text: text.replace("COREWEBVIEW2_PREFERRED_COLOR_SCHEME_DARK = 2",
                                                               "COREWEBVIEW2_PREFERRED_COLOR_SCHEME_DARK = 3"),
             "COREWEBVIEW2_PREFERRED_COLOR_SCHEME::COREWEBVIEW2_PREFERRED_COLOR_SCHEME_DARK = 3, Microsoft's is 2"),
            ("an interface Microsoft does not have", lambda text: text + "\nstruct ICoreWebView2_99 : IUnknown {};\n",
             "ICoreWebView2_99: Microsoft declares no interface"),
        ]
        for name, plant, said in cases:
            with self.subTest(name):
                planted = plant(self.header)
                self.assertNotEqual(planted, self.header, "the fault was planted")
                result = check(planted)
                self.assertEqual(result.returncode, 1, result.stdout)
                self.assertIn(f"MISMATCH {said}", result.stdout)


if __name__ == "__main__":
    unittest.main()
