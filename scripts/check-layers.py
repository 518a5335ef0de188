#!/usr/bin/env python3
"""Checks that the source folders include one way, from the bottom up.

Each folder of src/ has a layer. A file may include headers of its own
folder and of folders in lower layers only: never a folder of its own layer
or above, so no two folders can depend on each other, directly or through
others. A folder missing from the table is an error too, so a new folder
gets its place before it gets code.

With --cli PATH it also checks that the command-line tool links no widget
library: it must run on a server without a display.

Usage: check-layers.py SRC_DIR [--cli PATH]
"""
import os
import re
import subprocess
import sys

# Bottom first. Folders on one layer may not include each other.
LAYERS = [
    ["platform"],  # drives, positioned reads, mounts, the destination's file system
    ["ntfs"],      # the on-disk structures, over bytes
    ["formats"],   # files recognised by their own bytes: signatures and walkers
    ["disk"],      # partition tables, labels, letters, disk-list rows, size texts
    ["volume"],    # a volume as one value: its geometry and MFT map
    ["engine"],    # the shared state, the user-interface seam, the result tree
    ["selection"], # ticks and the selection size
    ["extract"],   # directory expansion, the contents writer, the copy
    ["scan", "preview"],  # the scan driver and disk-list reload; tree clicks
    ["search", "carve"],  # lost-partition searches; the search by file type
    ["records"],   # scan records, deleted files, path repair
    ["filter"],    # the result tree's filter: matching, listing folders to search them
    ["app", "cli"],  # the window and its headless twin
]

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"/]+)/[^"]+"', re.MULTILINE)


def layer_of():
    return {folder: rank for rank, folders in enumerate(LAYERS) for folder in folders}


def check_sources(src):
    rank = layer_of()
    problems = []
    for folder in sorted(os.listdir(src)):
        path = os.path.join(src, folder)
        if not os.path.isdir(path):
            continue
        if folder not in rank:
            problems.append(f"src/{folder}/: folder has no layer in scripts/check-layers.py")
            continue
        for root, _, files in os.walk(path):
            for name in sorted(files):
                if not name.endswith((".h", ".cpp")):
                    continue
                file = os.path.join(root, name)
                with open(file, encoding="utf-8") as f:
                    text = f.read()
                for included in INCLUDE.findall(text):
                    if included == folder:
                        continue
                    relative = os.path.relpath(file, os.path.dirname(src))
                    if included not in rank:
                        problems.append(f"{relative}: includes {included}/, which is not a source folder")
                    elif rank[included] >= rank[folder]:
                        problems.append(
                            f"{relative}: {folder}/ includes {included}/, which is not below it")
    return problems


def check_cli(cli):
    try:
        output = subprocess.run(["ldd", cli], capture_output=True, text=True, check=True).stdout
    except (OSError, subprocess.CalledProcessError) as error:
        return [f"{cli}: ldd failed: {error}"]
    if "Widgets" in output:
        return [f"{cli}: links the widget library"]
    return []


def main(argv):
    if len(argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    problems = check_sources(argv[1])
    if len(argv) == 4 and argv[2] == "--cli":
        problems += check_cli(argv[3])
    for problem in problems:
        print(problem, file=sys.stderr)
    if problems:
        print(f"{len(problems)} layering problem(s)", file=sys.stderr)
        return 1
    print("layers hold")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
