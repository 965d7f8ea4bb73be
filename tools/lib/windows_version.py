"""The version a Windows program says it is: the ProductVersion of its version resource (what the
installer of Nuvro writes as the version it installs, and Windows shows in its properties).

  python3 tools/lib/windows_version.py PROGRAM.exe     prints it
"""
import sys

import pefile


class NoVersion(Exception):
    """The file is no Windows program, or says no version."""


def product_version(path):
    try:
        image = pefile.PE(path, fast_load=True)
        image.parse_data_directories(directories=[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_RESOURCE"]])
    except pefile.PEFormatError as error:
        raise NoVersion(f"{path} is not a Windows program ({error})")
    for information in getattr(image, "FileInfo", None) or []:
        for entry in information:
            for table in getattr(entry, "StringTable", []):
                version = table.entries.get(b"ProductVersion")
                if version:
                    return version.decode("utf-8", "replace").strip()
    raise NoVersion(f"{path} names no version of its own (no ProductVersion in its version resource)")


if __name__ == "__main__":
    try:
        print(product_version(sys.argv[1]))
    except (NoVersion, OSError) as error:
        raise SystemExit(f"windows_version: {error}")
