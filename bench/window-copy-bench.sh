#!/usr/bin/env bash
# Copy speed of the window against salvagent-cli on the same disk image:
# a ticked NTFS volume of FILES small files (TOTAL_MIB MiB in all, in
# folders of 1000, sizes spread around the mean as in copy-bench.sh),
#
#   cli     salvagent-cli --drive IMG scan 0 tick '#0' copy DIR
#   window  Salvagent IMG on a virtual display (Xvfb + openbox), driven with
#           xdotool as a person would: the partition row of the disk list
#           double-clicked (the scan), the volume row's check box clicked
#           until it shows its tick, "保存文件", Enter on "重要提示！！！",
#           DIR typed into the folder dialog and Enter. Timed from that
#           Enter to the copy's last step, which closes the progress
#           window "复制文件进度窗口" and shows it once more: the window
#           manager withdraws it, and `xprop -spy` on it reports the moment
#           (no polling that would take the processor from the copy).
#
# The window is scanned once and copies RUNS times (its progress window
# closed in between, as a person would); each of its copies follows one of
# salvagent-cli, so a load on the machine falls on both alike. Each starts
# with the earlier copies written out (sync) and reads the image from the
# page cache (read again before each copy). Reported: the median seconds
# of each, the ratio window/cli, the processor time of each (and of the X
# server for the window), the peak memory (GNU time; VmHWM of the window
# after its last copy, scan included), the files written, and whether the
# last copies of the two hold the same files and bytes (sha256 of every
# file). Per run, on standard error: the same and the number of times each
# program waited (voluntary context switches; the window's include its
# round trips to the X server).
#
# Goal: the window at most 1.3x the time of salvagent-cli.
#
# Screenshots of the window's steps: WORKDIR/window-shots/NN-step.png.
# PROFILE=1 adds one more window copy, not timed, recorded with
# `perf record --call-graph dwarf`: processor samples into
# WORKDIR/window-copy.perf (reports window-copy.perf.txt, flat, and
# window-copy.perf-callers.txt), and every switch away from the processor
# (where the program waits) into window-copy-waits.perf (report
# window-copy-waits.perf.txt).
#
# usage: bench/window-copy-bench.sh [WORKDIR] [FILES] [TOTAL_MIB] [RUNS]
#   WORKDIR    default bench/work (git-ignored); the image is built there once
#   FILES      default 100000
#   TOTAL_MIB  default FILES / 50 (a mean of about 20 KiB a file)
#   RUNS       default 5
# Environment: SALVAGENT_CLI (default build/salvagent-cli), SALVAGENT_WINDOW
# (default: Salvagent next to salvagent-cli), BENCH_DISPLAY (default :57).
# The clicks assume the window's layout at 1000x700 (disk row, save
# button); ROW_X/ROW_Y and SAVE_X/SAVE_Y move them. The volume's check box
# is found on the screenshot.
# Needs root (ntfs-3g mount), mkntfs, sfdisk, GNU time, python3, Xvfb,
# openbox, xdotool, xprop, xdpyinfo, ImageMagick (import, convert), and
# perf for PROFILE=1.
set -euo pipefail
source "$(dirname "$0")/common.sh"

work=${1:-$here/bench/work}
files=${2:-100000}
total_mib=${3:-$((files / 50 > 0 ? files / 50 : 1))}
runs=${4:-5}
window_program=${SALVAGENT_WINDOW:-$(dirname "$cli")/Salvagent}
display=${BENCH_DISPLAY:-:57}
profile=${PROFILE:-0}

[[ -x $window_program ]] || { echo "no Salvagent at $window_program (set SALVAGENT_WINDOW)" >&2; exit 1; }
for tool in Xvfb openbox xdotool xprop xdpyinfo import convert python3 mkntfs ntfs-3g sfdisk; do
    command -v "$tool" >/dev/null || { echo "$tool is needed" >&2; exit 1; }
done
if [[ $profile == 1 ]] && ! command -v perf >/dev/null; then
    echo "perf is needed for PROFILE=1" >&2
    exit 1
fi
[[ -e /tmp/.X11-unix/X${display#:} ]] && { echo "display $display is in use (set BENCH_DISPLAY)" >&2; exit 1; }

mkdir -p "$work"
work=$(cd "$work" && pwd)
image="$work/window-copy-$files-$total_mib.img"
shots="$work/window-shots"
out_cli="$work/out-window-bench-cli"
out_window="$work/out-window-bench-window"

# --- the disk image -------------------------------------------------------

build_image() {
    # The data, one MFT record per file, index blocks, slack.
    ntfs_disk "$image" $((total_mib * 12 / 10 + files / 256 + 256)) CopyBench fill_sized "$files" "$total_mib"
}

[[ -f $image ]] || { echo "building $image (once) ..." >&2; build_image; }
cat "$image" >/dev/null # into the page cache

fresh() { rm -rf "$1" && mkdir -p "$1"; }
count_files() { find "$1" -type f | wc -l; }
# The sha256 of every file under DIR, by path relative to DIR, sorted.
sums() { (cd "$1" && find . -type f -print0 | sort -z | xargs -0 sha256sum); }
now() { echo "$EPOCHREALTIME"; }
seconds_between() { python3 -c "print('%.2f' % ($2 - $1))"; }
median() { printf '%s\n' "$@" | sort -n | sed -n "$((($# + 1) / 2))p"; }

# Before each copy: the earlier copies on the disk (no copy waits for
# another's writeback) and the image back in the page cache (the copies
# written since may have pushed parts of it out).
settle() {
    sync
    cat "$image" >/dev/null
}

# cli_copy: one timed copy of salvagent-cli into $out_cli; prints
# "seconds peak-KiB cpu-seconds waits" (waits: voluntary context switches).
cli_copy() {
    fresh "$out_cli"
    settle
    /usr/bin/time -f '%e %M %U %S %w' -o "$work/window-bench-cli.time" \
        "$cli" --drive "$image" scan 0 tick '#0' copy "$out_cli" \
        >"$work/window-bench-cli.out" 2>"$work/window-bench-cli.err"
    awk '{ printf "%s %s %.2f %s\n", $1, $2, $3 + $4, $5 }' "$work/window-bench-cli.time"
}

# --- the window: display, window manager, program ---------------------------

export DISPLAY=$display
pids=()
stop_started() {
    local i
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
        kill "${pids[i]}" 2>/dev/null || true
        wait "${pids[i]}" 2>/dev/null || true
    done
    pids=()
}
trap stop_started EXIT

fresh "$shots"
shot_number=0
last_shot=
# shot NAME: the whole screen into $shots/NN-NAME.png ($last_shot).
shot() {
    shot_number=$((shot_number + 1))
    last_shot=$(printf '%s/%02d-%s.png' "$shots" "$shot_number" "$1")
    timeout 30 import -window root "$last_shot" 2>/dev/null || true
}

# wait_for SECONDS COMMAND...: runs COMMAND every 0.1 s until it succeeds;
# fails after SECONDS.
wait_for() {
    local limit=$1
    shift
    local end=$((SECONDS + limit))
    until "$@" >/dev/null 2>&1; do
        ((SECONDS < end)) || return 1
        sleep 0.1
    done
}

# visible_window TITLE: the id of a visible window of that exact title.
visible_window() { xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -1; }
has_window() { [[ -n $(visible_window "$1") ]]; }
no_window() { [[ -z $(visible_window "$1") ]]; }

fail() {
    shot failure
    echo "window run: $1 (screenshots in $shots)" >&2
    exit 1
}

# click X Y [COUNT]: COUNT (default 1) clicks of the left button at X,Y of
# the screen.
click() {
    xdotool mousemove --sync "$1" "$2"
    sleep 0.2
    xdotool click --repeat "${3:-1}" --delay 80 1
}

# check_box SHOT: "X Y STATE" of the check box on the first row of the
# result tree (the dark square left of the volume's icon), STATE one of
# unchecked, partial (filled) and checked (a tick mark); fails when there
# is no such box.
check_box() {
    python3 - "$1" <<'EOF'
import subprocess, sys
X, Y, W, H = 26, 70, 200, 70  # the first rows of the tree, left part
raw = subprocess.run(["convert", sys.argv[1], "-crop", "%dx%d+%d+%d" % (W, H, X, Y), "+repage",
                      "-depth", "8", "rgb:-"], capture_output=True, check=True).stdout
def dark(i, j, limit=0x18):
    return max(raw[(j * W + i) * 3:(j * W + i) * 3 + 3]) <= limit
black = []
for j in range(H):
    row = [i for i in range(W) if dark(i, j)]
    if len(row) < 40:  # not the header's or the frame's line
        black += [(i, j) for i in row]
if not black:
    sys.exit(1)
x0, x1 = min(p[0] for p in black), max(p[0] for p in black)
y0, y1 = min(p[1] for p in black), max(p[1] for p in black)
if not (8 <= x1 - x0 <= 24 and 8 <= y1 - y0 <= 24):
    sys.exit(1)
inner = [(i, j) for j in range(y0 + 2, y1 - 1) for i in range(x0 + 2, x1 - 1)]
lit = sum(1 for i, j in inner if not dark(i, j, 0x30))
state = "unchecked" if lit <= 3 else "partial" if lit >= len(inner) * 0.6 else "checked"
print(X + (x0 + x1) // 2, Y + (y0 + y1) // 2, state)
EOF
}

Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >"$work/window-bench-xvfb.log" 2>&1 &
xvfb_pid=$!
pids+=("$xvfb_pid")
wait_for 20 xdpyinfo || fail "Xvfb did not start"
openbox >"$work/window-bench-openbox.log" 2>&1 &
pids+=($!)
wait_for 20 sh -c 'xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id"' || fail "openbox did not start"

main_title="岚澄数据恢复软件-Salvagent"
"$window_program" "$image" >"$work/window-bench-window.out" 2>"$work/window-bench-window.err" &
window_pid=$!
pids+=("$window_pid")
wait_for 30 has_window "$main_title" || fail "the main window did not appear"
main=$(visible_window "$main_title")
# A known place and size, so the rows and buttons are where the clicks go.
xdotool windowmove --sync "$main" 0 0
xdotool windowsize --sync "$main" 1000 700
xdotool windowactivate --sync "$main" 2>/dev/null || true
sleep 1
shot disk-list

# The scan: a double click on the first row of the disk list, the image's
# partition; it ends on the result page with the volume's row.
click "${ROW_X:-200}" "${ROW_Y:-85}" 2
scan_started=$SECONDS
box=
while ((SECONDS - scan_started < 3600)); do
    if no_window "扫描进度"; then
        shot scanned
        box=$(check_box "$last_shot") && break
        rm -f "$last_shot"
        shot_number=$((shot_number - 1))
    fi
    sleep 0.5
done
[[ -n $box ]] || fail "no check box on the result page"
scan_seconds=$((SECONDS - scan_started))

# A click on the volume row's box makes it partly ticked, a second one
# (not a double click) ticks it.
read -r box_x box_y box_state <<<"$box"
for ((i = 0; i < 3; i++)); do
    [[ $box_state == checked ]] && break
    click "$box_x" "$box_y"
    sleep 0.8
    shot tick
    read -r box_x box_y box_state < <(check_box "$last_shot")
done
[[ $box_state == checked ]] || fail "the volume row could not be ticked (its box is $box_state)"

progress_title="复制文件进度窗口"
folder_title="保存数据---直接将数据保到正在恢复的盘,会破坏数据,请将数据保存到其它盘."
done_boxes="复制未完成|部分文件可能已损坏|无法写入目标文件夹"
# CPU ticks of the window program so far.
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$window_pid/stat"; }
# waits PID: voluntary context switches of PID's threads so far.
waits() { cat /proc/"$1"/task/*/status | awk '/^voluntary_ctxt_switches:/ { n += $2 } END { print n }'; }
# cpu_seconds PID: user and system time of PID so far.
cpu_seconds() { awk -v hz="$(getconf CLK_TCK)" '{ printf "%.2f\n", ($14 + $15) / hz }' "/proc/$1/stat"; }

# window_copy LABEL: "保存文件" to the end of the copy into $out_window;
# sets copy_seconds. With a second argument "perf", the copy is recorded.
window_copy() {
    local label=$1 record=${2:-}
    click "${SAVE_X:-933}" "${SAVE_Y:-140}"
    wait_for 600 has_window "重要提示！！！" || fail "no warning box after 保存文件"
    [[ $label == 1 ]] && shot warning
    xdotool windowactivate --sync "$(visible_window "重要提示！！！")" 2>/dev/null || true
    xdotool key Return
    # The ticked rows are measured before the folder dialog.
    wait_for 3600 has_window "$folder_title" || fail "no folder dialog"
    fresh "$out_window"
    settle
    xdotool windowactivate --sync "$(visible_window "$folder_title")" 2>/dev/null || true
    sleep 0.5
    # The dialog's "Directory" field has the focus: the folder replaces its text.
    xdotool key ctrl+a
    xdotool type --delay 20 "$out_window"
    sleep 0.8
    [[ $label == 1 ]] && shot folder-typed

    # Timed: from the chosen folder to the end of the copy.
    local started perf_pids=() cpu_before xvfb_before waits_before
    cpu_before=$(cpu_seconds "$window_pid")
    waits_before=$(waits "$window_pid")
    xvfb_before=$(cpu_seconds "$xvfb_pid")
    started=$(now)
    xdotool key Return
    if [[ $record == perf ]]; then
        # On the processor (cpu-clock samples) and off it (every switch
        # away: where the program waits).
        perf record -F 499 --call-graph dwarf,16384 -o "$work/window-copy.perf" -p "$window_pid" \
            >"$work/window-copy.perf.log" 2>&1 &
        perf_pids+=($!)
        perf record -e sched:sched_switch -c 1 --call-graph dwarf,16384 -o "$work/window-copy-waits.perf" \
            -p "$window_pid" >"$work/window-copy-waits.perf.log" 2>&1 &
        perf_pids+=($!)
    fi
    # An Enter taken by the name completer's list leaves the dialog open.
    if ! wait_for 3 no_window "$folder_title"; then
        started=$(now)
        xdotool key Return
    fi
    wait_for 60 has_window "$progress_title" || fail "no copy progress window"
    # The end: the copy closes its progress window (and shows it once more),
    # so the window manager withdraws it and its WM_STATE goes for a moment;
    # `xprop -spy` reports that as it happens.
    local progress spy_fd line ended=
    progress=$(visible_window "$progress_title")
    rm -f "$work/window-bench-spy"
    mkfifo "$work/window-bench-spy"
    xprop -spy -id "$progress" WM_STATE >"$work/window-bench-spy" 2>&1 &
    local spy_pid=$!
    exec {spy_fd}<"$work/window-bench-spy"
    # Its first lines: the state now. Then the change at the end. Every few
    # seconds without one, a copy that wrote every file and left the
    # program idle counts as ended too (in case the end came before the
    # watch; the time is then a few seconds long).
    # The first run shows the copy on one screenshot (a short pause of the
    # display while it is taken).
    [[ $label == 1 ]] && { sleep 1; shot copying-after-1s; }
    local ticks last_ticks=-1 waited=0 rc
    while ((waited < 36000)); do
        rc=0
        IFS= read -r -t 3 -u "$spy_fd" line || rc=$?
        if ((rc == 0)); then
            [[ $line == *"not found"* || $line == *rror* ]] && { ended=$(now); break; }
            continue
        fi
        ((rc > 128)) || { ended=$(now); break; } # the window went altogether
        waited=$((waited + 3))
        ticks=$(cpu_ticks)
        if ((ticks == last_ticks)) && (($(count_files "$out_window") >= files)); then
            echo "run $label: the end of the copy was told by the files written and an idle program" >&2
            ended=$(now)
            break
        fi
        last_ticks=$ticks
    done
    exec {spy_fd}<&-
    kill "$spy_pid" 2>/dev/null || true
    wait "$spy_pid" 2>/dev/null || true
    rm -f "$work/window-bench-spy"
    [[ -n $ended ]] || fail "the copy did not end"
    copy_seconds=$(seconds_between "$started" "$ended")
    copy_cpu=$(seconds_between "$cpu_before" "$(cpu_seconds "$window_pid")")
    copy_xvfb=$(seconds_between "$xvfb_before" "$(cpu_seconds "$xvfb_pid")")
    copy_waits=$(($(waits "$window_pid") - waits_before))
    if ((${#perf_pids[@]})); then
        kill -INT "${perf_pids[@]}"
        wait "${perf_pids[@]}" || true
    fi
    sleep 0.3
    shot "copied-$label"
    # Closed as a person would: a message box first, then the window.
    local id
    while id=$(xdotool search --onlyvisible --name "^($done_boxes)\$" 2>/dev/null | head -1) && [[ -n $id ]]; do
        xdotool windowactivate --sync "$id" 2>/dev/null || true
        xdotool key Return
        sleep 0.5
    done
    # Alt+F4 (openbox's "Close", the close button's message) on the
    # progress window, once it is surely the active one.
    id=$(visible_window "$progress_title")
    if [[ -n $id ]]; then
        xdotool windowactivate --sync "$id" 2>/dev/null || true
        [[ $(xdotool getactivewindow) == "$id" ]] || fail "the progress window cannot be made active to close it"
        xdotool key alt+F4
    fi
    wait_for 20 no_window "$progress_title" || fail "the progress window stays"
    xdotool windowactivate --sync "$main" 2>/dev/null || true
    sleep 0.5
}

# --- the runs ---------------------------------------------------------------

cli_times=() window_times=() cli_cpus=() window_cpus=() xvfb_cpus=()
cli_peak=0 cli_files=0 window_files=0
for ((run = 1; run <= runs; run++)); do
    read -r seconds kib cpu cli_waits < <(cli_copy)
    cli_times+=("$seconds")
    cli_cpus+=("$cpu")
    ((kib > cli_peak)) && cli_peak=$kib
    cli_files=$(count_files "$out_cli")
    window_copy "$run"
    window_times+=("$copy_seconds")
    window_cpus+=("$copy_cpu")
    xvfb_cpus+=("$copy_xvfb")
    window_files=$(count_files "$out_window")
    echo "run $run: salvagent-cli ${seconds}s (cpu ${cpu}s, $cli_waits waits, $cli_files files)," \
        "window ${copy_seconds}s (cpu ${copy_cpu}s, X server ${copy_xvfb}s, $copy_waits waits, $window_files files)" >&2
    ((cli_files == window_files)) || fail "the window wrote $window_files files, salvagent-cli $cli_files"
done
window_kib=$(awk '/^VmHWM:/ { print $2 }' "/proc/$window_pid/status")

# The last copies: the same files and bytes?
sums "$out_cli" >"$work/window-bench-cli.sha256"
sums "$out_window" >"$work/window-bench-window.sha256"
same=$(cmp -s "$work/window-bench-cli.sha256" "$work/window-bench-window.sha256" && echo yes || echo NO)

if [[ $profile == 1 ]]; then
    echo "one more window copy, recorded with perf ..." >&2
    window_copy perf perf
    echo "recorded copy: ${copy_seconds}s (cpu ${copy_cpu}s, X server ${copy_xvfb}s)" >&2
fi
stop_started
trap - EXIT
if [[ $profile == 1 ]]; then
    perf report -i "$work/window-copy.perf" --no-children --percent-limit 0.3 --stdio -g none \
        >"$work/window-copy.perf.txt" 2>/dev/null || true
    perf report -i "$work/window-copy.perf" --children --percent-limit 2 --stdio -g caller,0.5,callee \
        >"$work/window-copy.perf-callers.txt" 2>/dev/null || true
    perf report -i "$work/window-copy-waits.perf" --no-children --sort sym --stdio -G \
        >"$work/window-copy-waits.perf.txt" 2>/dev/null || true
fi

cli_median=$(median "${cli_times[@]}")
window_median=$(median "${window_times[@]}")
cat <<EOF
window copy benchmark on $image
  a ticked volume of $files files, $total_mib MiB; median of $runs runs (each: ${cli_times[*]} / ${window_times[*]})
    salvagent-cli copy   ${cli_median}s  cpu $(median "${cli_cpus[@]}")s  peak $cli_peak KiB  files written $cli_files
    Salvagent (window)   ${window_median}s  cpu $(median "${window_cpus[@]}")s (X server $(median "${xvfb_cpus[@]}")s)  peak $window_kib KiB  files written $window_files
      (from the chosen folder to the copy's end; the scan before, about ${scan_seconds}s, not counted;
       the window's peak includes its scan)
    time ratio window/cli: $(ratio "$window_median" "$cli_median")   (goal <= 1.3)
    same files and bytes in the last copies (sha256 of each): $same
  screenshots: $shots
EOF
