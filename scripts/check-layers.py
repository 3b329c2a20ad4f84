#!/usr/bin/env python3
"""Checks that includes run one way through the whole tree.

platform/ has floors: bytes, numeric, text -> system -> avi, jet, imaging, com,
mpeg_audio -> swf/format -> swf/text -> swf/actions -> swf/model -> swf/script, swf/mp3 ->
swf/render -> swf/player -> forms -> projector; a folder includes only folders on a lower floor
(folders on one floor see none of each other). Inside platform/swf the format's typed tags come
first, then text layout, the action records and the timeline-only subset of scripts, the movie
model (dictionary, frames, display lists), the script engine with the timeline that runs it (and
beside it the MP3 sounds), the renderer and the player. Above it sit the deliverables albix,
reelcast, sonify and sumkit: none of them includes another's headers, and no platform folder
includes theirs. Inside albix: app -> ui -> compiler -> startup -> platform, the string table
between startup and platform. tools/ sit on top and may use any of them.
Prints each include edge, then each include that runs back up or sideways, and
exits 1 when there is one. A source folder with no place in the layers is
reported too, so a new folder has to be placed here."""
import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
# Prefix -> (deliverable, floor). Includes within one prefix are free.
LAYERS = {
    "platform/bytes": ("platform", 0),
    "platform/numeric": ("platform", 0),
    "platform/text": ("platform", 0),
    "platform/system": ("platform", 1),
    "platform/avi": ("platform", 2),
    "platform/jet": ("platform", 2),
    "platform/imaging": ("platform", 2),
    "platform/com": ("platform", 2),
    "platform/mpeg_audio": ("platform", 2),
    "platform/swf/format": ("platform", 3),
    "platform/swf/text": ("platform", 4),
    "platform/swf/actions": ("platform", 5),
    "platform/swf/model": ("platform", 6),
    "platform/swf/script": ("platform", 7),
    "platform/swf/mp3": ("platform", 7),
    "platform/swf/render": ("platform", 8),
    "platform/swf/player": ("platform", 9),
    "platform/forms": ("platform", 10),
    "platform/projector": ("platform", 11),
    "albix/resources": ("albix", 20),
    "albix/startup": ("albix", 21),
    "albix/compiler": ("albix", 22),
    "albix/ui": ("albix", 23),
    "albix/app": ("albix", 24),
    "reelcast": ("reelcast", 20),
    "sonify": ("sonify", 20),
    "sumkit": ("sumkit", 20),
    "tools": ("tools", 30),
}
SCANNED = ("albix", "platform", "reelcast", "sonify", "sumkit", "tools")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def layer(path):
    for prefix in sorted(LAYERS, key=len, reverse=True):
        if path == prefix or path.startswith(prefix + "/"):
            return prefix
    return None


def allowed(src, dst):
    (src_group, src_floor), (dst_group, dst_floor) = LAYERS[src], LAYERS[dst]
    if dst_floor >= src_floor:
        return False
    # Deliverables stand side by side: each sees platform, none sees another.
    if dst_group != "platform" and src_group != "tools" and dst_group != src_group:
        return False
    return True


def main():
    # --root DIR checks another tree (the script's own tests build small ones).
    root = ROOT
    if len(sys.argv) == 3 and sys.argv[1] == "--root":
        root = os.path.abspath(sys.argv[2])
    against = []
    edges = set()
    unplaced = set()
    for top in SCANNED:
        for folder, dirs, files in os.walk(os.path.join(root, top)):
            dirs.sort()
            for name in sorted(files):
                if not name.endswith((".h", ".cpp", ".c")):
                    continue
                source = os.path.relpath(os.path.join(folder, name), root)
                src_layer = layer(source)
                if src_layer is None:
                    unplaced.add(os.path.dirname(source))
                    continue
                with open(os.path.join(root, source), encoding="utf-8", errors="replace") as f:
                    for number, line in enumerate(f, 1):
                        m = INCLUDE.match(line)
                        if not m:
                            continue
                        dst_layer = layer(m.group(1))
                        if dst_layer is None or dst_layer == src_layer:
                            continue
                        edges.add((src_layer, dst_layer))
                        if not allowed(src_layer, dst_layer):
                            against.append(f"{source}:{number}: {src_layer} includes {m.group(1)}")
    for folder in sorted(unplaced):
        against.append(f"{folder}: a source folder with no layer")
    for a, b in sorted(edges):
        print(f"{a} -> {b}")
    for u in against:
        print("against the layers:", u)
    return 1 if against else 0


if __name__ == "__main__":
    sys.exit(main())
