#!/usr/bin/env bash
# Mutation run of the whole program: damaged volumes through salvagent-cli.
#
#   run.sh [--seed N] [--count N | --minutes M] [--cli PATH] [--work DIR]
#          [--jobs N] [--timeout S] [--rss-mb N]
#   run.sh --replay IMAGE [--cli PATH] [--work DIR]
#   run.sh --prepare [--work DIR]
#
# Builds the clean disk once (make-volume.sh, kept in the work folder until
# the script changes; --prepare builds only that, and needs no CLI),
# checks that the clean disk passes, then writes
# mutants of it (mutate.py) and runs on each, one after another,
#
#   scan 0 open-all tree
#   scan 0 tick '#0' size
#   scan 0 tick '#0' copy DEST
#   scan 0 deleted '#0' tree
#   scan 0 deleted '#0' tick '#1' tick '#2' copy DEST
#   scan 0 save-record DEST/scan.dscn open-record DEST/scan.dscn tree
#
# (the deleted files of the volume, the copy of their two rows, and a scan
# record saved and opened again, which finds the deleted files once more)
#
# through an AddressSanitizer + UndefinedBehaviorSanitizer build of
# salvagent-cli. Each command runs under a limit of CPU time (other load on
# the machine does not count; four times as much wall time backs it up), a
# resident-memory limit (ASan's hard_rss_limit_mb, and a watchdog that
# kills past it), a file-size limit (no file of the volume comes near it)
# and a watchdog on the bytes written into DEST. Several mutants run at
# once (--jobs), each worker in its own folder. A mutant is a finding when
# a command
#
#   sanitizer      prints a sanitizer report
#   timeout        runs out of CPU time (or of wall time)
#   memory         passes the memory limit, or an allocation fails
#   file-size      writes a file or output beyond the file-size limit, or
#                  more than the limit into DEST altogether
#   crash          dies of a signal without a report
#   outside-write  changes anything outside DEST: DEST's siblings in its
#                  private folder, the private HOME, XDG folders and TMPDIR,
#                  the worker's folder, the canaries of the work folder
#   image-changed  the mutant's sha256 differs after the commands
#   read-on        a copied file (either copy) holds more bytes of data
#                  than any file of the clean volume maps, after
#                  mutations that left the
#                  runs, records and index entries readable (the "data
#                  bound" of mutate.py): its sizes made the copy read on
#
# A non-zero exit without any of these is no finding: refusing a damaged
# volume is fine. A finding keeps the mutant, what was changed and the
# command logs in WORK/findings/KIND-SEED-INDEX/ and prints a one-line
# reproduction command. The run ends with totals; it exits 1 when there
# was a finding, 2 when the set-up or the clean disk fails.
#
# Defaults: seed 1, 30 mutants, two jobs: the short round, about a minute
# on two otherwise idle cores (more when commands run into the limits).
# --minutes M runs mutants until M minutes are up. The CLI defaults to
# build-sanitize/salvagent-cli (scripts/test.sh builds it), the work folder to build-mutation/, the CPU
# time limit (--timeout) to 15 s, or four times the slowest clean command
# where that is more.
set -euo pipefail
export LC_ALL=C.UTF-8
export PATH="$PATH:/usr/sbin:/sbin"

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)

seed=1
count=30
minutes=
cli="$root/build-sanitize/salvagent-cli"
work="$root/build-mutation"
jobs=2
limit=
rss_mb=1024
replay=
prepare=
batch=4
fsize_mb=512
data_bound=

usage() { sed -n '3,7p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2; }
while (($#)); do
    case $1 in
    --seed) seed=${2:?}; shift 2 ;;
    --count) count=${2:?}; minutes=; shift 2 ;;
    --minutes) minutes=${2:?}; shift 2 ;;
    --cli) cli=${2:?}; shift 2 ;;
    --work) work=${2:?}; shift 2 ;;
    --jobs) jobs=${2:?}; shift 2 ;;
    --timeout) limit=${2:?}; shift 2 ;;
    --rss-mb) rss_mb=${2:?}; shift 2 ;;
    --replay) replay=${2:?}; shift 2 ;;
    --prepare) prepare=1; shift ;;
    -h|--help) usage ;;
    *) echo "run.sh: unknown argument $1" >&2; usage ;;
    esac
done
[[ -n $prepare || -x $cli ]] || { echo "run.sh: no salvagent-cli at $cli (see fuzz/README.md)" >&2; exit 2; }
for tool in python3 prlimit timeout sha256sum du; do
    command -v "$tool" >/dev/null || { echo "run.sh: $tool is needed" >&2; exit 2; }
done
[[ -n $prepare ]] || cli=$(cd "$(dirname "$cli")" && pwd)/$(basename "$cli")
mkdir -p "$work"
work=$(cd "$work" && pwd)
[[ -z $replay ]] || replay=$(cd "$(dirname "$replay")" && pwd)/$(basename "$replay")
clean="$work/clean.img"
findings="$work/findings"
started=$(date +%s)

# One run at a time per work folder; a replay may run beside it.
if [[ -z $replay ]]; then
    exec 8>"$work/.lock"
    flock -n 8 || { echo "run.sh: another run is using $work" >&2; exit 2; }
fi

# The commands run on every image, as NAME:STEPS; DEST is the worker's
# destination folder, made empty before each command.
plans=("open-all:scan 0 open-all tree"
    "size:scan 0 tick #0 size"
    "copy:scan 0 tick #0 copy DEST"
    "deleted:scan 0 deleted #0 tree"
    "deleted-copy:scan 0 deleted #0 tick #1 tick #2 copy DEST"
    "record:scan 0 save-record DEST/scan.dscn open-record DEST/scan.dscn tree")

# ---- the clean disk, built once per version of make-volume.sh --------------
stamp=$(sha256sum "$here/make-volume.sh" | cut -d' ' -f1)
if [[ -z $replay ]] && [[ ! -f $clean || ! -f $work/clean.stamp || $(cat "$work/clean.stamp") != "$stamp" ]]; then
    echo "run.sh: building the clean disk"
    # Findings of an older disk do not replay on the new one.
    rm -rf "$clean" "$work/clean.stamp" "$findings"
    bash "$here/make-volume.sh" "$clean" >/dev/null
    echo "$stamp" >"$work/clean.stamp"
fi
[[ -z $prepare ]] || exit 0

# Canaries of the work folder: nothing may touch them. A replay leaves them
# as they are, for a run it may be running beside.
[[ -n $replay ]] || rm -rf "$work/canary"
mkdir -p "$work/canary/folder" "$findings"
[[ -f $work/canary/file ]] || printf 'canary\n' >"$work/canary/file"
[[ -f $work/canary/folder/file ]] || printf 'canary in a folder\n' >"$work/canary/folder/file"

# ---- one command, watched ------------------------------------------------------
# A private world for one worker: DEST inside a private folder with
# siblings, HOME, XDG folders and TMPDIR of its own.
setup_worker() {
    local w=$1
    rm -rf "$w"
    mkdir -p "$w/jail/dest" "$w/jail/sibling" "$w/home/.local/share" "$w/home/.config" "$w/home/.cache" \
        "$w/tmp" "$w/runtime" "$w/mutants" "$w/logs"
    chmod 700 "$w/runtime"
    printf 'next to DEST\n' >"$w/jail/canary"
    printf 'inside a sibling of DEST\n' >"$w/jail/sibling/canary"
    : >"$w/results"
}

# Everything a command may not change, one line per file. Folders are
# listed without their times: a temporary file made and removed again
# (the file icons do that) changes only the time of its folder.
snapshot() {
    local w=$1
    local places=("$w/jail" "$w/home" "$w/tmp" "$w/runtime" "$w/mutants" "$work/canary")
    [[ ! -f $clean ]] || places+=("$clean")
    {
        find "${places[@]}" \
            -path "$w/jail/dest" -prune -o -type d -printf '%p\td\t%m\n' -o -printf '%p\t%y\t%s\t%T@\t%m\n'
        # A replay beside the run adds its own folder.
        local entry
        for entry in "$work"/* "$work"/.[!.]*; do
            [[ ! -e $entry || ${entry##*/} == replay ]] || printf 'work: %s\n' "${entry##*/}"
        done
        printf 'worker: %s\n' "$(cd "$w" && ls -A)"
    } | LC_ALL=C sort
}

asan_options() {
    echo "detect_leaks=0:halt_on_error=1:abort_on_error=0:hard_rss_limit_mb=$rss_mb:allocator_may_return_null=1:handle_abort=1:detect_stack_use_after_return=0"
}

# The first file in DEST that holds more than BOUND bytes of data (holes
# and zeros aside).
read_on() {
    local dest=$1 bound=$2 blocks file data
    while IFS=$'\t' read -r -d '' blocks file; do
        ((blocks * 512 > bound)) || continue
        data=$(tr -d '\0' <"$file" | wc -c)
        if ((data > bound)); then
            echo "${file#"$dest"/} holds $data bytes of data; no file of the clean volume maps more than $bound"
            return
        fi
    done < <(find "$dest" -type f -printf '%b\t%p\0')
}

# Runs the CLI on IMAGE with the given steps; prints the finding kind (or
# "ok") and leaves out/err/finding in $w/logs/NAME.*
run_command() {
    local w=$1 image=$2 name=$3
    shift 3
    local logs="$w/logs" dest="$w/jail/dest"
    rm -rf "$dest"
    mkdir "$dest"
    local steps=("$@")
    steps=("${steps[@]//DEST/$dest}")
    snapshot "$w" >"$logs/$name.before"
    local env=(env -i PATH="$PATH" HOME="$w/home" XDG_DATA_HOME="$w/home/.local/share"
        XDG_CONFIG_HOME="$w/home/.config" XDG_CACHE_HOME="$w/home/.cache" XDG_RUNTIME_DIR="$w/runtime"
        TMPDIR="$w/tmp" LC_ALL=C.UTF-8 QT_QPA_PLATFORM=offscreen
        ASAN_OPTIONS="$(asan_options)" UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1)
    local limits=(prlimit --fsize=$((fsize_mb << 20)) --cpu="$limit:$((limit + 5))" timeout -k 5 $((limit * 4)))
    printf '%q ' "${env[@]}" "${limits[@]}" \
        "$cli" --drive "$image" "${steps[@]}" >"$logs/$name.command"
    echo >>"$logs/$name.command"
    rm -f "$logs/$name.killed"

    # prlimit sets the limits and becomes timeout, which leads a process
    # group of its own with the CLI as its child.
    "${env[@]}" "${limits[@]}" \
        "$cli" --drive "$image" "${steps[@]}" >"$logs/$name.out" 2>"$logs/$name.err" &
    local pid=$! rc=0 tick=0 kids kid key value rss used peak=0 queue
    local watch_kb=$(((rss_mb + 512) * 1024)) dest_kb=$((fsize_mb * 1024))
    while kill -0 "$pid" 2>/dev/null; do
        # Resident memory of everything below timeout.
        rss=0
        queue=("$pid")
        while ((${#queue[@]})); do
            kid=${queue[0]}
            queue=("${queue[@]:1}")
            kids=
            read -r kids 2>/dev/null <"/proc/$kid/task/$kid/children" || true
            # shellcheck disable=SC2206
            queue+=($kids)
            [[ $kid != "$pid" ]] || continue
            while read -r key value _; do
                [[ $key == VmRSS: ]] && rss=$((rss + value))
            done 2>/dev/null <"/proc/$kid/status" || true
        done
        ((rss <= peak)) || peak=$rss
        if ((rss > watch_kb)); then
            printf 'memory\tresident memory reached %s MiB\n' $((rss >> 10)) >"$logs/$name.killed"
            kill -KILL -- "-$pid" 2>/dev/null || kill -KILL "$pid" 2>/dev/null || true
            break
        fi
        if ((++tick % 10 == 0)); then
            used=$(du -sk "$dest" 2>/dev/null | cut -f1) || used=0
            if ((${used:-0} > dest_kb)); then
                printf 'file-size\t%s KiB written into DEST\n' "$used" >"$logs/$name.killed"
                kill -KILL -- "-$pid" 2>/dev/null || kill -KILL "$pid" 2>/dev/null || true
                break
            fi
        fi
        read -r -t 0.1 -u "$sleeper" _ || true
    done
    wait "$pid" || rc=$?
    snapshot "$w" >"$logs/$name.after"

    local kind=ok detail=
    local err="$logs/$name.err"
    if [[ -f $logs/$name.killed ]]; then
        IFS=$'\t' read -r kind detail <"$logs/$name.killed"
    elif grep -qE 'hard rss limit exhausted|out of memory|allocation-size-too-big|requested allocation size|malloc limit|std::bad_alloc|failed to allocate' "$err"; then
        kind=memory
        detail=$(grep -m1 -oE '(rss limit|out of memory|allocation-size-too-big|requested allocation size|malloc limit|bad_alloc|failed to allocate).*' "$err" || true)
    elif grep -qE 'ERROR: (AddressSanitizer|LeakSanitizer|UndefinedBehaviorSanitizer)|runtime error:' "$err"; then
        kind=sanitizer
        detail=$(grep -m1 -E 'ERROR: |runtime error:' "$err")
        # Where: the first frame in the program's own sources.
        local frame
        frame=$(grep -m1 -E '^ +#[0-9]+ .* in .*/src/' "$err" | sed -E 's/^ +#[0-9]+ 0x[0-9a-f]+ in //') || true
        [[ -z $frame ]] || detail="$detail @ $frame"
    elif ((rc == 124 || rc == 137 || rc == 128 + 24)); then
        kind=timeout
        detail="over ${limit}s of CPU time"
        ((rc != 124)) || detail="over $((limit * 4))s"
        detail="$detail, resident memory up to $((peak >> 10)) MiB"
        if [[ $name == *copy ]]; then
            detail="$detail; DEST then held $(find "$dest" 2>/dev/null | awk -F/ -v base="$dest" '
                { if (NF > deepest) deepest = NF }
                END { printf "%d entries, %d levels deep", NR - 1, deepest - split(base, parts, "/") }')"
        fi
    elif ((rc == 128 + 25)); then
        kind="file-size"
        detail="a file or the output went past ${fsize_mb} MiB"
    elif ((rc > 128)); then
        kind=crash
        detail="signal $((rc - 128))"
    elif ! cmp -s "$logs/$name.before" "$logs/$name.after"; then
        kind=outside-write
        detail=$(diff "$logs/$name.before" "$logs/$name.after" | grep -m3 '^[<>]' | tr '\n' ' ')
    elif [[ $name == *copy && -n $data_bound ]]; then
        detail=$(read_on "$dest" "$data_bound")
        [[ -z $detail ]] || kind=read-on
    fi
    printf '%s\n' "$detail" >"$logs/$name.finding"
    echo "$kind"
}

# The commands of $plans on one image; prints "KIND COMMAND-COUNT STEP" for
# the first finding, or "ok N -".
run_image() {
    local w=$1 image=$2
    local before after kind n=0
    data_bound=
    if [[ -f ${image%.img}.txt ]]; then
        data_bound=$(sed -n 's/^data bound: \([0-9][0-9]*\)$/\1/p' "${image%.img}.txt")
    fi
    before=$(sha256sum "$image" | cut -d' ' -f1)
    local plan name
    for plan in "${plans[@]}"; do
        n=$((n + 1))
        name=${plan%%:*}
        # shellcheck disable=SC2206
        local steps=(${plan#*:})
        kind=$(run_command "$w" "$image" "$name" "${steps[@]}")
        if [[ $kind != ok ]]; then
            echo "$kind $n $name"
            return
        fi
    done
    after=$(sha256sum "$image" | cut -d' ' -f1)
    if [[ $before != "$after" ]]; then
        printf 'sha256 %s -> %s\n' "$before" "$after" >"$w/logs/$name.finding"
        echo "image-changed $n $name"
        return
    fi
    echo "ok $n -"
}

reproduce_line() {
    echo "$here/run.sh --cli $cli --work $work --timeout $limit --replay $1"
}

# Keeps a finding: the mutant, its description, the logs.
keep_finding() {
    local w=$1 image=$2 label=$3 kind=$4 step=$5
    local dir="$findings/$kind-$label"
    rm -rf "$dir"
    mkdir -p "$dir"
    mv "$image" "$dir/mutant.img"
    [[ ! -f ${image%.img}.txt ]] || mv "${image%.img}.txt" "$dir/mutant.txt"
    local f
    for f in "$w/logs/$step".*; do
        [[ $f == *.before || $f == *.after ]] || cp "$f" "$dir/"
    done
    diff "$w/logs/$step.before" "$w/logs/$step.after" >"$dir/$step.outside" 2>/dev/null || true
    # Tail only: a runaway output can be large.
    [[ ! -f $dir/$step.out ]] || { tail -c 65536 "$dir/$step.out" >"$dir/$step.out.tail"; rm "$dir/$step.out"; }
    reproduce_line "$dir/mutant.img" >"$dir/reproduce"
    echo "$dir"
}

worker() {
    local id=$1
    local w="$work/w$id"
    setup_worker "$w"
    local deadline=
    [[ -z $minutes ]] || deadline=$((started + minutes * 60))
    local b=$id first n index image result kind cmds step dir detail next_report=$(($(date +%s) + 600))
    while :; do
        first=$((b * batch))
        if [[ -n $deadline ]]; then
            (($(date +%s) < deadline)) || break
            n=$batch
        else
            ((first < count)) || break
            n=$((count - first < batch ? count - first : batch))
        fi
        if ! python3 "$here/mutate.py" "$clean" --seed "$seed" --first "$first" --count "$n" --out "$w/mutants" \
            >/dev/null 2>"$w/mutate.err"; then
            echo "run.sh: mutate.py failed on mutants $seed:$first..$((first + n - 1)):" >&2
            cat "$w/mutate.err" >&2
            : >"$w/broken"
            return
        fi
        for ((index = first; index < first + n; index++)); do
            if [[ -n $deadline ]] && (($(date +%s) >= deadline)); then
                rm -f "$w/mutants"/*
                break 2
            fi
            image="$w/mutants/mutant-$seed-$index.img"
            result=$(run_image "$w" "$image")
            read -r kind cmds step <<<"$result"
            if [[ $kind == ok ]]; then
                rm -f "$image" "${image%.img}.txt"
            else
                detail=$(cat "$w/logs/$step.finding" 2>/dev/null || true)
                dir=$(keep_finding "$w" "$image" "$seed-$index" "$kind" "$step")
                printf 'FINDING %s: mutant %s:%s, %s: %s\n  %s\n' "$kind" "$seed" "$index" "$step" \
                    "${detail:0:300}" "$(cat "$dir/reproduce")"
            fi
            echo "$index $cmds $kind" >>"$w/results"
            if ((id == 0 && $(date +%s) >= next_report)); then
                next_report=$(($(date +%s) + 600))
                cat "$work"/w*/results | awk -v t=$(($(date +%s) - started)) '
                    { n++; if ($3 != "ok") f++ } END { printf "progress: %d mutants, %d findings, %d min\n", n, f, t / 60 }'
            fi
        done
        b=$((b + jobs))
    done
}

exec {sleeper}<> <(:)

# ---- replay of one image ---------------------------------------------------------
if [[ -n $replay ]]; then
    limit=${limit:-60}
    w="$work/replay"
    setup_worker "$w"
    result=$(run_image "$w" "$replay")
    read -r kind cmds step <<<"$result"
    if [[ $kind == ok ]]; then
        echo "replay: no finding in $cmds commands"
        exit 0
    fi
    echo "replay: $kind in $step: $(cat "$w/logs/$step.finding")"
    echo "command: $(cat "$w/logs/$step.command")"
    echo "logs: $w/logs/$step.err"
    exit 1
fi

# ---- the clean disk must pass; slow clean commands raise the time limit ------------
w="$work/clean-check"
setup_worker "$w"
data_bound=$(python3 "$here/mutate.py" "$clean" --bound)
limit_given=$limit
limit=${limit:-300}
slowest=0
for plan in "${plans[@]}"; do
    t1=$(date +%s%N)
    # shellcheck disable=SC2086
    kind=$(run_command "$w" "$clean" "${plan%%:*}" ${plan#*:})
    ms=$((($(date +%s%N) - t1) / 1000000))
    ((ms > slowest)) && slowest=$ms
    if [[ $kind != ok ]]; then
        echo "run.sh: the clean disk fails: $kind in ${plan%%:*}: $(cat "$w/logs/${plan%%:*}.finding")" >&2
        echo "  logs: $w/logs/" >&2
        exit 2
    fi
done
if [[ -z $limit_given ]]; then
    # CPU time does not depend on the load, so the limit is fixed; only a
    # machine on which the clean commands already take long gets more.
    limit=$((slowest * 4 / 1000))
    ((limit >= 15)) || limit=15
fi
amount="$count mutants"
[[ -z $minutes ]] || amount="$minutes minutes"
echo "run.sh: clean disk passes (slowest command $((slowest / 1000)).$((slowest % 1000 / 100)) s); seed $seed," \
    "$amount, $jobs jobs, CPU time limit ${limit}s, memory ${rss_mb} MiB"

# ---- the mutants -------------------------------------------------------------------------
rm -rf "$work"/w[0-9]*
mutants_started=$(date +%s)
pids=()
for ((j = 0; j < jobs; j++)); do
    worker "$j" &
    pids+=($!)
done
trap 'kill "${pids[@]}" 2>/dev/null; exit 130' INT TERM
for p in "${pids[@]}"; do
    wait "$p" || true
done

now=$(date +%s)
cat "$work"/w*/results | awk -v elapsed=$((now - started)) -v mutating=$((now - mutants_started)) '
    { mutants++; commands += $2; if ($3 != "ok") { found[$3]++; total++ } }
    END {
        printf "mutants: %d, commands: %d, elapsed: %d s (%d s on mutants: %.1f mutants per minute)\n",
            mutants, commands, elapsed, mutating, mutating ? mutants * 60 / mutating : 0
        if (!total) { print "findings: none"; exit }
        line = ""
        for (k in found) line = line sprintf("%s%s %d", line ? ", " : "", k, found[k])
        print "findings: " total " (" line ")"
    }' | tee "$work/summary.txt"
if compgen -G "$work/w*/broken" >/dev/null; then
    exit 2
fi
if grep -q '^findings: none' "$work/summary.txt"; then
    exit 0
fi
echo "findings are kept in $findings"
exit 1
