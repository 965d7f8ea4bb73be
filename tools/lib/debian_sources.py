"""The machine's own Debian archives (a mirror, a proxy's address, the security archive) as
deb-src entries for a private apt source list: every entry of /etc/apt/sources.list and
/etc/apt/sources.list.d/ (one-line and deb822 forms) for this release's suites and the main
component, checked with Debian's archive keyring. Prints them in the deb822 form; exits 1 when the
machine names none.

  python3 tools/lib/debian_sources.py [ROOT]     ROOT: another root folder to read /etc from
"""
import glob
import re
import sys

KEYRING = "/usr/share/keyrings/debian-archive-keyring.gpg"


ROOT = sys.argv[1] if len(sys.argv) > 1 else "/"


def at(path):
    return ROOT.rstrip("/") + path


def codename():
    with open(at("/etc/os-release")) as file:
        found = re.search(r"^VERSION_CODENAME=\"?(\w+)", file.read(), re.M)
    return found.group(1) if found else None


def entries():
    """(uri, suites, components, signed_by) of every deb entry the machine's apt reads."""
    found = []
    for path in [at("/etc/apt/sources.list")] + sorted(glob.glob(at("/etc/apt/sources.list.d/*.list"))):
        try:
            lines = open(path).read().splitlines()
        except OSError:
            continue
        for line in lines:
            match = re.match(r"\s*deb\s+(?:\[([^\]]*)\]\s+)?(\S+)\s+(\S+)\s+(.+)", line.split("#")[0])
            if match:
                options = dict(option.split("=", 1) for option in (match.group(1) or "").split() if "=" in option)
                found.append((match.group(2), [match.group(3)], match.group(4).split(), options.get("signed-by")))
    for path in sorted(glob.glob(at("/etc/apt/sources.list.d/*.sources"))):
        for stanza in re.split(r"\n\s*\n", open(path).read()):
            fields = {}
            for line in stanza.splitlines():
                if line.startswith("#") or ":" not in line:
                    continue
                name, value = line.split(":", 1)
                fields[name.strip().lower()] = value.strip()
            if "deb" not in fields.get("types", "").split() or fields.get("enabled", "yes") == "no":
                continue
            for uri in fields.get("uris", "").split():
                found.append((uri, fields.get("suites", "").split(), fields.get("components", "").split(),
                              fields.get("signed-by")))
    return found


def main():
    release = codename()
    said = 0
    for uri, suites, components, signed_by in entries():
        suites = [suite for suite in suites if release and (suite == release or suite.startswith(release + "-"))]
        if not suites or "main" not in components or signed_by not in (None, KEYRING):
            continue
        print(f"Types: deb-src\nURIs: {uri}\nSuites: {' '.join(suites)}\nComponents: main\nSigned-By: {KEYRING}\n")
        said += 1
    return 0 if said else 1


if __name__ == "__main__":
    sys.exit(main())
