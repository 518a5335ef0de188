#!/usr/bin/env bash
# Installs what the tests need, builds everything and runs every test:
# the unit and image tests through CTest, then the fuzz corpora replayed
# under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh test
bash scripts/build.sh
(cd "${BUILD_DIR:-build}" && ctest --output-on-failure -j"$(nproc)" --timeout 1200)
if [ -x fuzz/replay.sh ]; then
  bash fuzz/replay.sh
fi
