#!/usr/bin/python3
"""Keeps the source rooms as floors: a file may include only its own room and the rooms below.

The rooms of src/, from the ground up:

    platform < core < engine < look < overlays < ui

so the engine can be built and tested without any window, the look without any page, and so on.
The one exception is the processor's createEditor, which JUCE makes the processor's job: the
processor's .cpp includes the editor's header.

Every file under the source folder must sit in one of the rooms (a new folder is a decision to
write down here, not to slip in). Includes are read as the compiler would find them: "room/File.h"
from the source root, or a path relative to the including file ("File.h", "../ui/File.h").

Prints each include that reaches a room above its file's, as `path:line: includes "x" (...)`,
and exits 1 if there is any. `--graph` also prints which room includes which.

Run with Debian's Python: /usr/bin/python3 tools/check_rooms.py [--graph] [SOURCE_ROOT]
"""

import argparse
import os
import re
import sys

ROOMS = ["platform", "core", "engine", "look", "overlays", "ui"]

# (including file, included file), both relative to the source root.
ALLOWED = {("engine/PluginProcessor.cpp", "ui/PluginEditor.h")}

SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc", ".inl", ".mm")

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^">]+)[">]')


def room_of(relative_path):
    """The room of a path relative to the source root, or None if it is in none."""
    parts = relative_path.split("/")
    if len(parts) < 2 or parts[0] not in ROOMS:
        return None
    return parts[0]


def resolve(root, including, written, quoted):
    """The included file's path relative to the source root, or None when it lies outside it
    (JUCE, the standard library, generated headers such as BinaryData.h)."""
    candidates = []
    if quoted:
        # Quoted includes look beside the including file first.
        candidates.append(os.path.join(os.path.dirname(os.path.join(root, including)), written))
    candidates.append(os.path.join(root, written))

    for candidate in candidates:
        relative = os.path.relpath(os.path.normpath(candidate), root).replace(os.sep, "/")
        if relative.startswith("../"):
            continue
        if os.path.isfile(candidate):
            return relative

    # A header that does not exist (yet) but is written from the root still names its room.
    first = written.split("/")[0]
    if first in ROOMS and "/" in written:
        return os.path.normpath(written).replace(os.sep, "/")
    return None


def scan(root):
    """Returns (faults, edges): faults as printable lines, edges as {(from_room, to_room): count}."""
    faults = []
    edges = {}
    # Printed as the repository names them ("src/ui/File.h"), wherever the check runs from.
    shown = os.path.basename(os.path.normpath(root))
    for directory, subdirectories, files in os.walk(root):
        subdirectories.sort()
        for name in sorted(files):
            if not name.endswith(SOURCE_SUFFIXES):
                continue
            path = os.path.join(directory, name)
            relative = os.path.relpath(path, root).replace(os.sep, "/")
            room = room_of(relative)
            if room is None:
                faults.append("%s/%s: is in no room (the rooms are %s)" % (shown, relative, ", ".join(ROOMS)))
                continue

            with open(path, encoding="utf-8", errors="replace") as source:
                lines = source.read().splitlines()

            for number, line in enumerate(lines, start=1):
                match = INCLUDE.match(line)
                if match is None:
                    continue
                quoted = match.group(1) == '"'
                written = match.group(2).strip()
                target = resolve(root, relative, written, quoted)
                if target is None:
                    continue
                target_room = room_of(target)
                if target_room is None:
                    faults.append('%s/%s:%d: includes "%s", which is in no room' % (shown, relative, number, written))
                    continue

                edges[(room, target_room)] = edges.get((room, target_room), 0) + 1
                if ROOMS.index(target_room) <= ROOMS.index(room) or (relative, target) in ALLOWED:
                    continue
                below = ", ".join(ROOMS[: ROOMS.index(room) + 1])
                faults.append('%s/%s:%d: includes "%s", a room above %s (%s may include only %s)'
                              % (shown, relative, number, written, room, room, below))
    return faults, edges


def main(argv):
    parser = argparse.ArgumentParser(description="Checks that no source file includes a room above its own.")
    parser.add_argument("root", nargs="?", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "src"),
                        help="the source root holding the rooms (default: the repository's src)")
    parser.add_argument("--graph", action="store_true", help="also print which room includes which")
    arguments = parser.parse_args(argv)

    root = os.path.abspath(arguments.root)
    if not os.path.isdir(root):
        print("check_rooms: no folder %s" % root, file=sys.stderr)
        return 2

    faults, edges = scan(root)

    if arguments.graph:
        for room in ROOMS:
            below = [other for other in ROOMS if other != room and (room, other) in edges]
            print("%-9s -> %s" % (room, ", ".join("%s (%d)" % (other, edges[(room, other)]) for other in below) or "-"))

    for fault in faults:
        print(fault)
    if faults:
        print("check_rooms: %d include(s) break the floors %s" % (len(faults), " < ".join(ROOMS)), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
