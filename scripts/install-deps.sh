#!/usr/bin/env bash
# Installs what building, testing and the demo need, from Debian's packages.
# Usage: scripts/install-deps.sh [build|test|demo]
set -euo pipefail

packages=(cmake make g++ pkg-config python3 qtbase5-dev qt5-image-formats-plugins qttranslations5-l10n libgtest-dev help2man zlib1g-dev)
case "${1:-build}" in
  test) packages+=(ntfs-3g sleuthkit exfatprogs exfat-fuse dosfstools fdisk gdisk imagemagick clang clang-format clang-tidy testdisk libclang-rt-14-dev util-linux
    attr dpkg-dev file desktop-file-utils man-db xvfb xauth xdotool forensics-samples-multiple) ;;
  demo) packages+=(ntfs-3g exfatprogs dosfstools fdisk imagemagick util-linux python3) ;;
esac

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "install-deps: missing packages: ${missing[*]} (run as root to install them)" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get install -y -q "${missing[@]}" </dev/null || { apt-get update -q </dev/null && apt-get install -y -q "${missing[@]}" </dev/null; }
