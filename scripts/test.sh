#!/usr/bin/env bash
# Installs what the tests need, builds everything and runs every test: the
# fuzz corpora replayed under AddressSanitizer and UndefinedBehaviorSanitizer,
# then the unit and image tests through CTest.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh test
bash scripts/build.sh
if [ -x fuzz/replay.sh ]; then
  bash fuzz/replay.sh
fi
cd "${BUILD_DIR:-build}"
ctest --output-on-failure -j"$(nproc)" --timeout 1200
