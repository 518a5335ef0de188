#!/usr/bin/env bash
# Configures and builds into build/ (or $BUILD_DIR). Arguments name the
# targets to build; without any, everything is built; --configure only
# configures. SALVAGENT_WERROR=ON
# makes every compiler warning an error.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${BUILD_DIR:-build}"
# compile_commands.json is for clang-tidy (scripts/tidy.sh).
options=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_EXPORT_COMPILE_COMMANDS=ON)
[[ -n ${SALVAGENT_WERROR:-} ]] && options+=("-DSALVAGENT_WERROR=$SALVAGENT_WERROR")
cmake -S . -B "$build" "${options[@]}" >/dev/null
[[ ${1:-} != --configure ]] || exit 0
targets=()
for t in "$@"; do targets+=(--target "$t"); done
cmake --build "$build" -j"$(nproc)" "${targets[@]}"
