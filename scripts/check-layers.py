#!/usr/bin/env python3
"""Checks that includes between the program's layers run one way:
app -> ui -> compiler -> startup -> platform, the string table between
startup and platform.
Prints each include that runs back up and exits 1 when there is one."""
import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
LAYERS = {"albix/app": 4, "albix/ui": 3, "albix/compiler": 2, "albix/startup": 1, "albix/resources": 0.5,
          "platform": 0}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def layer(path):
    for prefix, rank in LAYERS.items():
        if path == prefix or path.startswith(prefix + "/"):
            return prefix, rank
    return None, None


def main():
    upward = []
    edges = set()
    for top in ("albix", "platform"):
        for folder, _, files in os.walk(os.path.join(ROOT, top)):
            for name in files:
                if not name.endswith((".h", ".cpp")):
                    continue
                source = os.path.relpath(os.path.join(folder, name), ROOT)
                src_layer, src_rank = layer(source)
                if src_layer is None:
                    continue
                with open(os.path.join(ROOT, source), encoding="utf-8", errors="replace") as f:
                    for number, line in enumerate(f, 1):
                        m = INCLUDE.match(line)
                        if not m:
                            continue
                        dst_layer, dst_rank = layer(m.group(1))
                        if dst_layer is None or dst_layer == src_layer:
                            continue
                        edges.add((src_layer, dst_layer))
                        if dst_rank >= src_rank and src_rank > 0:
                            upward.append(f"{source}:{number}: {src_layer} includes {m.group(1)}")
    for a, b in sorted(edges):
        print(f"{a} -> {b}")
    for u in upward:
        print("against the layers:", u)
    return 1 if upward else 0


if __name__ == "__main__":
    sys.exit(main())
