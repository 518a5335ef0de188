#!/usr/bin/env python3
"""Checks that the source folders include one way, from the bottom up.

Each folder of src/ has a layer, a line of src/layers.txt (which the build
reads too, for its libraries). A file may include headers of its own
folder and of folders in lower layers only: never a folder of its own layer
or above, so no two folders can depend on each other, directly or through
others. A folder missing from the table is an error too, so a new folder
gets its place before it gets code.

With --cli PATH it also checks that the command-line tool links no widget
library: it must run on a server without a display.

With --stamp FILE it writes FILE when the layers hold: the build runs it
so, and builds nothing while an include goes the wrong way.

Usage: check-layers.py SRC_DIR [--cli PATH] [--stamp FILE]
"""
import os
import re
import subprocess
import sys


def read_layers(src):
    """The layers of src/layers.txt, bottom first: per line, its groups as
    (library, [folder, ...])."""
    layers = []
    with open(os.path.join(src, "layers.txt"), encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.split("#", 1)[0].strip()
            if not line:
                continue
            groups = []
            for group in line.split("|"):
                library, sep, folders = group.partition(":")
                if not sep or not library.strip() or not folders.split():
                    raise SystemExit(f"src/layers.txt:{number}: expected 'library: folder ...'")
                groups.append((library.strip(), folders.split()))
            layers.append(groups)
    return layers


INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"/]+)/[^"]+"', re.MULTILINE)


def layer_of(layers):
    return {folder: rank for rank, groups in enumerate(layers) for _, folders in groups for folder in folders}


def check_sources(src):
    rank = layer_of(read_layers(src))
    problems = []
    for folder in sorted(os.listdir(src)):
        path = os.path.join(src, folder)
        if not os.path.isdir(path):
            continue
        if folder not in rank:
            problems.append(f"src/{folder}/: folder has no layer in src/layers.txt")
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
    options = dict(zip(argv[2::2], argv[3::2]))
    problems = check_sources(argv[1])
    if "--cli" in options:
        problems += check_cli(options["--cli"])
    for problem in problems:
        print(problem, file=sys.stderr)
    if problems:
        print(f"{len(problems)} layering problem(s)", file=sys.stderr)
        return 1
    if "--stamp" in options:
        with open(options["--stamp"], "w", encoding="utf-8") as f:
            f.write("layers hold\n")
    print("layers hold")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
