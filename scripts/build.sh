#!/usr/bin/env bash
# Configures and builds into build/ (or $BUILD_DIR). Arguments name the
# targets to build; without any, everything is built; --configure only
# configures. SALVAGENT_WERROR=ON makes every compiler warning an error.
# DEBUG_INFO=lines keeps only line tables (-g1: backtraces name files and
# lines, a debugger shows no variables), which builds in a third less
# time; the build folder keeps that until it is configured otherwise.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${BUILD_DIR:-build}"
# compile_commands.json is for clang-tidy (scripts/tidy.sh).
options=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_EXPORT_COMPILE_COMMANDS=ON)
[[ -n ${SALVAGENT_WERROR:-} ]] && options+=("-DSALVAGENT_WERROR=$SALVAGENT_WERROR")
[[ ${DEBUG_INFO:-} == lines ]] && options+=("-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG")
cmake -S . -B "$build" "${options[@]}" >/dev/null
[[ ${1:-} != --configure ]] || exit 0
targets=()
for t in "$@"; do targets+=(--target "$t"); done
cmake --build "$build" -j"$(nproc)" "${targets[@]}"
