#!/usr/bin/python3
"""The plug-in library loads libcurl and libsecret/GLib on first use, so it must neither link them
(no NEEDED entry) nor refer to any of their functions as an undefined symbol, which the dynamic
loader would have to find at load time."""
import re
import subprocess
import sys

LAZY_LIBRARIES = re.compile(r"lib(curl|secret-1|glib-2\.0|gio-2\.0|gobject-2\.0)\b")
LAZY_SYMBOLS = re.compile(r"^(curl_|secret_|g_)")


def main():
    library = sys.argv[1]
    needed = [line.split("[")[1].rstrip("]") for line in
              subprocess.run(["readelf", "-d", "-W", library], capture_output=True, text=True, check=True)
              .stdout.splitlines() if "(NEEDED)" in line]
    undefined = [line.split()[-1].split("@")[0] for line in
                 subprocess.run(["nm", "-D", "--undefined-only", library], capture_output=True, text=True,
                                check=True).stdout.splitlines() if line.strip()]

    linked = [n for n in needed if LAZY_LIBRARIES.search(n)]
    referenced = sorted(s for s in undefined if LAZY_SYMBOLS.match(s))
    print(f"{len(needed)} libraries linked: {' '.join(needed)}")
    if linked or referenced:
        print(f"FAIL linked: {linked}; undefined symbols: {referenced[:20]}")
        return 1
    print("ok: libcurl, libsecret and GLib are neither linked nor referenced")
    return 0


if __name__ == "__main__":
    sys.exit(main())
