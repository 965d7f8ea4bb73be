"""The Group Policy template (packaging/windows/policies): well-formed, its texts and presentations
all there, and naming exactly the policy values the program reads, with their types and key."""
import os
import re
import unittest
import xml.etree.ElementTree as ElementTree

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
POLICIES = os.path.join(ROOT, "packaging", "windows", "policies")
NAMESPACE = "{http://schemas.microsoft.com/GroupPolicy/2006/07/PolicyDefinitions}"
READER = os.path.join(ROOT, "src", "platform", "windows", "update", "windows_updates.cpp")
KEY_HEADER = os.path.join(ROOT, "src", "platform", "windows", "update", "windows_updates.hpp")


def values_the_program_reads():
    """{value name: "decimal" or "text"} of the policy values the Windows layer reads, and their key."""
    with open(READER) as file:
        source = file.read()
    reads = {name: "decimal" if kind == "number" else "text"
             for kind, name in re.findall(r'policy_(number|text)\(L"(\w+)"\)', source)}
    with open(KEY_HEADER) as file:
        key = re.search(r'update_policy_key\[\] = L"(.+?)";', file.read()).group(1).replace("\\\\", "\\")
    return reads, key


class PolicyTemplate(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.admx = ElementTree.parse(os.path.join(POLICIES, "nuvro.admx")).getroot()
        cls.adml = ElementTree.parse(os.path.join(POLICIES, "en-US", "nuvro.adml")).getroot()

    def test_it_names_exactly_the_values_the_program_reads(self):
        reads, key = values_the_program_reads()
        self.assertEqual(set(reads), {"UpdatesEnabled", "UpdateFeedUrl", "TargetVersionPrefix"}, "what the reader's scan found")
        named = {}
        for policy in self.admx.iter(f"{NAMESPACE}policy"):
            self.assertEqual(policy.get("key"), key, policy.get("name"))
            self.assertEqual(policy.get("class"), "Both", "the program reads HKLM, then HKCU")
            if policy.get("valueName"):
                self.assertIsNotNone(policy.find(f"{NAMESPACE}enabledValue/{NAMESPACE}decimal"))
                self.assertEqual(policy.find(f"{NAMESPACE}disabledValue/{NAMESPACE}decimal").get("value"), "0",
                                 "0 turns updates off")
                named[policy.get("valueName")] = "decimal"
            for element in policy.iterfind(f"{NAMESPACE}elements/*"):
                self.assertEqual(element.get("key", key), key)
                named[element.get("valueName")] = element.tag.replace(NAMESPACE, "")
        self.assertEqual(named, reads)

    def test_every_text_and_presentation_it_refers_to_is_there(self):
        strings = {string.get("id") for string in self.adml.iter(f"{NAMESPACE}string")}
        presentations = {presentation.get("id"): presentation for presentation in self.adml.iter(f"{NAMESPACE}presentation")}
        referred = set()
        for element in self.admx.iter():
            for value in element.attrib.values():
                referred.update(re.findall(r"\$\(string\.(\w+)\)", value))
                for name in re.findall(r"\$\(presentation\.(\w+)\)", value):
                    self.assertIn(name, presentations)
        self.assertTrue(referred)
        self.assertEqual(referred - strings, set())
        for policy in self.admx.iter(f"{NAMESPACE}policy"):
            for element in policy.iterfind(f"{NAMESPACE}elements/*"):
                presentation = presentations[re.search(r"presentation\.(\w+)", policy.get("presentation")).group(1)]
                self.assertIn(element.get("id"), [box.get("refId") for box in presentation])
        # The two files belong together.
        self.assertEqual(self.admx.get("revision"), self.adml.get("revision"))
        self.assertEqual(self.admx.find(f"{NAMESPACE}resources").get("minRequiredRevision"), self.adml.get("revision"))


if __name__ == "__main__":
    unittest.main()
