#!/usr/bin/python3
"""The room check run on small source trees written for each case: it passes a tree that keeps the
floors and fails, naming the file, the line and the include, each way of breaking them.

Run with Debian's Python: /usr/bin/python3 -m unittest -q test_check_rooms (from tools/)
"""

import os
import subprocess
import sys
import tempfile
import unittest

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "check_rooms.py")

# A tree that keeps the floors: each room includes its own and lower rooms, relative includes stay
# in the room, the processor includes the editor, and headers outside src are left alone.
GOOD_TREE = {
    "platform/Browser.h": "#pragma once\n#include <JuceHeader.h>\n",
    "core/State.h": '#pragma once\n#include "platform/Browser.h"\n#include "Helper.h"\n',
    "core/Helper.h": "#pragma once\n",
    "engine/PluginProcessor.h": '#pragma once\n#include "core/State.h"\n',
    "engine/PluginProcessor.cpp": '#include "engine/PluginProcessor.h"\n#include "ui/PluginEditor.h"\n',
    "look/Frame.h": '#pragma once\n#include "core/State.h"\n#include "BinaryData.h"\n',
    "overlays/Popup.h": '#pragma once\n#include "look/Frame.h"\n#include "engine/PluginProcessor.h"\n',
    "ui/PluginEditor.h": '#pragma once\n#include "overlays/Popup.h"\n#include "../look/Frame.h"\n',
    "ui/MainComponent.h": '#pragma once\n  #  include "overlays/Popup.h"\n',
}


def run_check(tree):
    """Writes the tree under a temporary src folder and runs the check on it: (exit code, output)."""
    with tempfile.TemporaryDirectory() as folder:
        root = os.path.join(folder, "src")
        for relative, text in tree.items():
            path = os.path.join(root, relative)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w", encoding="utf-8") as out:
                out.write(text)
        done = subprocess.run([sys.executable, CHECK, root], capture_output=True, text=True, timeout=60)
        return done.returncode, done.stdout + done.stderr


class CheckRooms(unittest.TestCase):
    def test_a_tree_that_keeps_the_floors_passes(self):
        code, output = run_check(GOOD_TREE)
        self.assertEqual(code, 0, output)
        self.assertEqual(output, "")

    def test_each_include_above_its_room_is_named(self):
        # (file added to the good tree, its text, what the report must name)
        cases = [
            ("look/Button.h", '#pragma once\n\n#include "overlays/Popup.h"\n',
             'src/look/Button.h:3: includes "overlays/Popup.h", a room above look'),
            ("core/Model.cpp", '#include "engine/PluginProcessor.h"\n',
             'src/core/Model.cpp:1: includes "engine/PluginProcessor.h", a room above core'),
            ("platform/Keys.cpp", '#include "core/State.h"\n',
             'src/platform/Keys.cpp:1: includes "core/State.h", a room above platform'),
            ("overlays/Library.cpp", '#include "ui/MainComponent.h"\n',
             'src/overlays/Library.cpp:1: includes "ui/MainComponent.h", a room above overlays'),
            # Relative and angle-bracket spellings reach the same rooms.
            ("core/Relative.cpp", '#include "../ui/PluginEditor.h"\n',
             'src/core/Relative.cpp:1: includes "../ui/PluginEditor.h", a room above core'),
            ("look/Angle.h", "#include <overlays/Popup.h>\n",
             'src/look/Angle.h:1: includes "overlays/Popup.h", a room above look'),
            # The exception is the processor's .cpp including the editor's header, nothing wider.
            ("engine/MidiManager.cpp", '#include "ui/PluginEditor.h"\n',
             'src/engine/MidiManager.cpp:1: includes "ui/PluginEditor.h", a room above engine'),
            ("engine/PluginProcessor.h", '#pragma once\n#include "ui/PluginEditor.h"\n',
             'src/engine/PluginProcessor.h:2: includes "ui/PluginEditor.h", a room above engine'),
            ("engine/PluginProcessor.cpp", '#include "ui/PluginEditor.h"\n#include "ui/MainComponent.h"\n',
             'src/engine/PluginProcessor.cpp:2: includes "ui/MainComponent.h", a room above engine'),
            # Files outside the rooms are refused rather than left unchecked.
            ("widgets/Knob.h", '#pragma once\n#include "ui/PluginEditor.h"\n',
             "src/widgets/Knob.h: is in no room"),
            ("Config.h", "#pragma once\n", "src/Config.h: is in no room"),
        ]
        for relative, text, expected in cases:
            with self.subTest(relative=relative):
                tree = dict(GOOD_TREE)
                tree[relative] = text
                code, output = run_check(tree)
                self.assertEqual(code, 1, output)
                self.assertIn(expected, output)
                # Only the one fault: the rest of the tree is still clean.
                self.assertEqual(output.count("\nsrc/") + output.startswith("src/"), 1, output)

    def test_an_include_in_a_comment_is_not_an_include(self):
        tree = dict(GOOD_TREE)
        tree["look/Notes.h"] = '#pragma once\n// #include "ui/PluginEditor.h" would make a cycle\n'
        code, output = run_check(tree)
        self.assertEqual(code, 0, output)

    def test_the_graph_lists_each_rooms_includes(self):
        with tempfile.TemporaryDirectory() as folder:
            root = os.path.join(folder, "src")
            for relative, text in GOOD_TREE.items():
                os.makedirs(os.path.dirname(os.path.join(root, relative)), exist_ok=True)
                with open(os.path.join(root, relative), "w", encoding="utf-8") as out:
                    out.write(text)
            done = subprocess.run([sys.executable, CHECK, "--graph", root], capture_output=True, text=True,
                                  timeout=60)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        lines = done.stdout.splitlines()
        self.assertEqual(lines, [
            "platform  -> -",
            "core      -> platform (1)",
            "engine    -> core (1), ui (1)",
            "look      -> core (1)",
            "overlays  -> engine (1), look (1)",
            "ui        -> look (1), overlays (2)",
        ])


if __name__ == "__main__":
    unittest.main()
