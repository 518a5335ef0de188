#!/usr/bin/env bash
# Builds the program and a demo disk image, then opens the image: in the
# window where a display exists, otherwise with salvagent-cli.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh demo
bash scripts/build.sh Salvagent salvagent-cli
build="${BUILD_DIR:-build}"
image="$build/demo/demo-disk.img"
if [ ! -f "$image" ]; then
  mkdir -p "$build/demo"
  bash scripts/make-demo-image.sh "$image"
fi
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec "$build/Salvagent" "$image"
fi
echo "No display: the disk list of $image as the window would show it:"
"$build/salvagent-cli" --drive "$image" disks
