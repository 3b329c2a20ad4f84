#!/usr/bin/env python3
"""The include check on small trees: one file with one include per case."""
import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "check-layers.py")

# (file, included header, whether the check lets it through)
CASES = [
    ("platform/system/a.cpp", "platform/bytes/little_endian.h", True),
    ("platform/swf/model/a.cpp", "platform/avi/riff_format.h", True),
    ("platform/swf/mp3/a.cpp", "platform/mpeg_audio/decoder.h", True),
    ("platform/projector/a.cpp", "platform/swf/model/movie.h", True),
    ("platform/swf/player/a.cpp", "platform/swf/render/renderer.h", True),
    ("sonify/a.cpp", "platform/mpeg_audio/decoder.h", True),
    ("reelcast/a.cpp", "platform/swf/model/movie.h", True),
    ("sumkit/a.cpp", "platform/com/com_base.h", True),
    ("albix/ui/a.cpp", "albix/compiler/job.h", True),
    ("albix/startup/a.cpp", "albix/resources/messages.h", True),
    ("tools/x/a.cpp", "sumkit/sumkit.h", True),
    ("tools/x/a.cpp", "albix/startup/data_file.h", True),
    # Down the platform's floors only.
    ("platform/bytes/a.h", "platform/system/file_util.h", False),
    ("platform/avi/a.cpp", "platform/jet/writer.h", False),
    ("platform/avi/a.cpp", "platform/swf/model/movie.h", False),
    ("platform/swf/player/a.cpp", "platform/forms/twips.h", False),
    # The movie format sits below playing: playing reads it, the format sees nothing above.
    ("platform/swf/model/a.cpp", "platform/swf/format/tag_reader.h", True),
    ("platform/swf/format/a.cpp", "platform/system/file_util.h", True),
    ("platform/swf/format/a.cpp", "platform/swf/model/movie.h", False),
    ("platform/swf/format/a.cpp", "platform/swf/render/renderer.h", False),
    # Text layout sits between them: it reads the format's fonts, playing and drawing use it.
    ("platform/swf/text/a.cpp", "platform/swf/format/fonts_text.h", True),
    ("platform/swf/model/a.cpp", "platform/swf/text/text_layout.h", True),
    ("platform/swf/render/a.cpp", "platform/swf/text/device_font.h", True),
    ("platform/swf/text/a.cpp", "platform/swf/model/movie.h", False),
    ("platform/swf/format/a.cpp", "platform/swf/text/text_layout.h", False),
    # Inside playing: action records, the model, the script engine, drawing, the player widget.
    ("platform/swf/model/a.cpp", "platform/swf/actions/timeline_actions.h", True),
    ("platform/swf/model/a.cpp", "platform/swf/script/engine.h", False),
    ("platform/swf/model/a.cpp", "platform/swf/render/renderer.h", False),
    ("platform/swf/actions/a.cpp", "platform/swf/model/movie.h", False),
    ("platform/swf/script/a.cpp", "platform/swf/model/movie.h", True),
    ("platform/swf/script/a.cpp", "platform/swf/render/renderer.h", False),
    ("platform/swf/script/a.cpp", "platform/swf/mp3/sonify_mp3.h", False),
    ("platform/swf/render/a.cpp", "platform/swf/script/engine.h", True),
    ("platform/swf/render/a.cpp", "platform/swf/player/player.h", False),
    # No platform file sees a deliverable.
    ("platform/swf/mp3/a.cpp", "sonify/convert.h", False),
    ("platform/system/a.cpp", "albix/startup/data_file.h", False),
    ("platform/com/a.cpp", "sumkit/sumkit.h", False),
    ("platform/avi/a.cpp", "reelcast/texts.h", False),
    # Deliverables stand apart.
    ("reelcast/a.cpp", "sonify/sonify.h", False),
    ("sumkit/a.cpp", "albix/startup/data_file.h", False),
    ("albix/compiler/a.cpp", "reelcast/command_line.h", False),
    ("albix/compiler/a.cpp", "tools/x/a.h", False),
    # The album program's own order.
    ("albix/compiler/a.cpp", "albix/ui/photo_pane.h", False),
    ("albix/resources/a.cpp", "albix/startup/data_file.h", False),
]


def run(root):
    return subprocess.run([sys.executable, SCRIPT, "--root", root], capture_output=True, text=True)


def write(root, path, text):
    full = os.path.join(root, path)
    os.makedirs(os.path.dirname(full), exist_ok=True)
    with open(full, "w", encoding="utf-8") as f:
        f.write(text)


class CheckLayersTest(unittest.TestCase):
    def test_each_include(self):
        # One tree, one file per case, so one run judges them all.
        with tempfile.TemporaryDirectory() as root:
            for number, (source, header, _) in enumerate(CASES):
                folder, name = os.path.split(source)
                write(root, os.path.join(folder, f"case{number}_{name}"), f'#include <vector>\n#include "{header}"\n')
            result = run(root)
            self.assertEqual(result.returncode, 1, result.stdout)
            for number, (source, header, passes) in enumerate(CASES):
                folder, name = os.path.split(source)
                line = f"against the layers: {folder}/case{number}_{name}:2: "
                with self.subTest(source=source, header=header):
                    reported = [l for l in result.stdout.splitlines() if l.startswith(line)]
                    if passes:
                        self.assertEqual(reported, [])
                    else:
                        self.assertEqual(len(reported), 1, result.stdout)
                        self.assertTrue(reported[0].endswith(f"includes {header}"), reported[0])

    def test_edges_are_listed(self):
        with tempfile.TemporaryDirectory() as root:
            write(root, "sonify/a.cpp", '#include "platform/avi/riff_format.h"\n')
            write(root, "platform/avi/b.cpp", '#include "platform/bytes/little_endian.h"\n')
            result = run(root)
            self.assertEqual(result.returncode, 0)
            self.assertEqual(result.stdout.splitlines(), ["platform/avi -> platform/bytes", "sonify -> platform/avi"])

    def test_a_folder_without_a_layer_is_reported(self):
        with tempfile.TemporaryDirectory() as root:
            write(root, "platform/newpart/a.h", "#pragma once\n")
            write(root, "albix/newpart/a.cpp", "int x;\n")
            result = run(root)
            self.assertEqual(result.returncode, 1)
            self.assertIn("against the layers: albix/newpart: a source folder with no layer", result.stdout)
            self.assertIn("against the layers: platform/newpart: a source folder with no layer", result.stdout)

    def test_the_tree_itself_keeps_the_layers(self):
        result = subprocess.run([sys.executable, SCRIPT], capture_output=True, text=True)
        self.assertEqual(result.returncode, 0, result.stdout)


if __name__ == "__main__":
    unittest.main()
