#!/usr/bin/env bash
# Takes the screenshots of README.md from the real window: Salvagent runs on
# the demo disk under a virtual X server (Xvfb, 1280 x 900) with a window
# manager (openbox) and is driven with xdotool as a person would use it.
#
#   01-disk-list.png     the disk list after start-up
#   02-result-tree.png   the first volume scanned, two of its folders opened
#   03-picture.png       a picture previewed (a click on 图片/photo.jpg)
#   04-text.png          a GBK text previewed (a click on 文档/说明.txt)
#   05-copy.png          the copy window after the volume was ticked and copied
#   06-filter.png        the volume unticked, then the filter bar: "*.txt"
#                        typed (Ctrl+F, Enter) finds the texts of every
#                        folder, opened or not, and "勾选全部匹配项" ticks them
#
# usage: scripts/screenshots.sh [OUT_DIR]    (default docs/screenshots)
#
# Builds Salvagent into build/ (or $BUILD_DIR) and makes the demo disk there
# when it is missing, as scripts/demo.sh does (needs root). The program runs
# with settings and preview files of its own in a temporary folder, on the
# display $SCREENSHOT_DISPLAY (default :73), which must be free.
set -euo pipefail
cd "$(dirname "$0")/.."
export LC_ALL=C.UTF-8

out=${1:-docs/screenshots}
build="${BUILD_DIR:-build}"
display=${SCREENSHOT_DISPLAY:-:73}
screen_size=1280x900

# ---- tools --------------------------------------------------------------
need=()
command -v Xvfb >/dev/null || need+=(xvfb)
command -v openbox >/dev/null || need+=(openbox)
command -v xdotool >/dev/null || need+=(xdotool)
command -v xwininfo >/dev/null || need+=(x11-utils)
command -v import >/dev/null || need+=(imagemagick)
# The window is in Chinese: a font with Chinese characters.
fc-list :lang=zh 2>/dev/null | grep -q . || need+=(fonts-droid-fallback)
if ((${#need[@]})); then
    echo "screenshots: installing ${need[*]}" >&2
    export DEBIAN_FRONTEND=noninteractive
    apt-get install -y -q "${need[@]}" </dev/null \
        || { apt-get update -q </dev/null && apt-get install -y -q "${need[@]}" </dev/null; }
fi

echo "Building Salvagent..."
log=$(mktemp)
bash scripts/build.sh Salvagent >"$log" 2>&1 || { cat "$log"; rm -f "$log"; exit 1; }
rm -f "$log"
image="$build/demo/demo-disk.img"
if [ ! -f "$image" ] || [ scripts/make-demo-image.sh -nt "$image" ]; then
    mkdir -p "$build/demo"
    bash scripts/make-demo-image.sh "$image" >/dev/null
fi

# ---- the virtual display --------------------------------------------------
work=$(mktemp -d "${TMPDIR:-/tmp}/salvagent-shots.XXXXXX")
# The copy's destination, named the same on every run: the copy window shows it.
recovered="${TMPDIR:-/tmp}/salvagent-screenshots/recovered"
rm -rf "$(dirname "$recovered")"
mkdir -p "$recovered"
pids=()
cleanup() {
    local status=$?
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
        kill "${pids[i]}" 2>/dev/null || true
    done
    rm -rf "$work" "$(dirname "$recovered")"
    exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

export DISPLAY=$display
Xvfb "$display" -screen 0 "${screen_size}x24" -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 50); do xdotool getdisplaygeometry >/dev/null 2>&1 && break; sleep 0.1; done
xdotool getdisplaygeometry >/dev/null || { cat "$work/xvfb.log" >&2; exit 1; }
openbox >"$work/openbox.log" 2>&1 &
pids+=($!)
for _ in $(seq 50); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break; sleep 0.1; done

# ---- what the steps below use --------------------------------------------
# The window whose title matches REGEX, once it is shown (20 s at most).
# A window can go while it is looked at (the copy window is made anew when
# the copy ends): only one that is still there counts.
window() {
    local id
    for _ in $(seq 100); do
        # No such window yet: the search fails, and the loop waits on.
        id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1 || true)
        if [ -n "$id" ] && xwininfo -id "$id" >/dev/null 2>&1; then
            echo "$id"
            return
        fi
        sleep 0.2
    done
    echo "screenshots: no window \"$1\" appeared" >&2
    exit 1
}

# The frame of WINDOW on the screen, as "LEFT TOP RIGHT BOTTOM".
frame_of() {
    local info x y w h extents
    info=$(xwininfo -id "$1")
    x=$(awk '/Absolute upper-left X/ { print $NF }' <<<"$info")
    y=$(awk '/Absolute upper-left Y/ { print $NF }' <<<"$info")
    w=$(awk '/Width:/ { print $NF }' <<<"$info")
    h=$(awk '/Height:/ { print $NF }' <<<"$info")
    # left, right, top, bottom
    extents=$(xprop -id "$1" _NET_FRAME_EXTENTS | grep -o '[0-9, ]*$' | tr -d ' ')
    IFS=, read -r l r t b <<<"${extents:-0,0,0,0}"
    echo "$((x - l)) $((y - t)) $((x + w + r)) $((y + h + b))"
}

# Saves the part of the screen that shows the WINDOWS (frames included) as
# OUT_DIR/NAME.
shot() {
    local name=$1 left=100000 top=100000 right=0 bottom=0 l t r b
    shift
    sleep 0.8 # the last repaints
    for w in "$@"; do
        read -r l t r b < <(frame_of "$w")
        ((l < left)) && left=$l
        ((t < top)) && top=$t
        ((r > right)) && right=$r
        ((b > bottom)) && bottom=$b
    done
    ((left < 0)) && left=0
    ((top < 0)) && top=0
    import -window root "$work/screen.png"
    convert "$work/screen.png" -crop "$((right - left))x$((bottom - top))+$left+$top" +repage \
        -strip "$out/$name"
    echo "$out/$name"
}

# Window-relative height of the middle of the selected row of the result
# tree, found by the selection's colour along one column of pixels.
selected_row_y() {
    xdotool mousemove --window "$main" 5 5 # no hover on the rows
    import -window "$main" "$work/main.png"
    convert "$work/main.png" -crop "1x$(identify -format %h "$work/main.png")+$tree_probe_x+0" txt:- \
        | awk -F'[(),:]+' 'NR > 1 && $4 < 100 && $5 > 110 && $5 < 175 && $6 > 170 && $6 < 235 {
                             if (first == "") first = $2; last = $2 }
                           END { if (first == "") exit 1; print int((first + last) / 2) }'
}

# Moves the tree's selection by KEY (Up, Down) COUNT times (the main window
# is the active one).
press() {
    xdotool key --repeat "$2" --delay 60 "$1"
    sleep 0.2
}

# Clicks (once or twice) the selected row of the tree, on its name.
click_selected() {
    local y
    y=$(selected_row_y) || { echo "screenshots: no selected row in the tree" >&2; exit 1; }
    xdotool mousemove --window "$main" "$tree_name_x" "$y" click --repeat "$1" --delay 120 1
    sleep 1
}

# ---- the window, step by step -------------------------------------------------
mkdir -p "$out"
XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" XDG_RUNTIME_DIR="$work/runtime" \
    "$build/Salvagent" "$image" >"$work/salvagent.log" 2>&1 &
app=$!
pids+=("$app")
main=$(window '^岚澄数据恢复软件-Salvagent$')
# Places in the main window (780 x 580 on this screen, its first start):
# the first disk-list row, the tree's names and an empty part of the tree,
# the button "保存文件".
first_disk_row=(131 90)
tree_name_x=150
tree_probe_x=450
tree_empty=(300 420)
save_button=(686 186)
shot 01-disk-list.png "$main"

# Double-click on the first partition (the NTFS volume "数据盘") scans it.
xdotool mousemove --window "$main" "${first_disk_row[@]}" click --repeat 2 --delay 120 1
sleep 3
# The volume row is the first of the tree; open it, then its folders 图片
# (row 3) and 文档 (row 4 below 图片's two files): a double-click lists a
# folder.
xdotool mousemove --window "$main" "${tree_empty[@]}" click 1
xdotool key Home Right
press Down 2
click_selected 2
press Down 3
click_selected 2
shot 02-result-tree.png "$main"

# A click on photo.jpg (two rows up from 文档) previews it.
press Up 2
click_selected 1
preview=$(window '^photo\.jpg$')
shot 03-picture.png "$main" "$preview"

# A click on 说明.txt, the last row of 文档.
xdotool windowactivate --sync "$main"
press Down 5
click_selected 1
window '^说明\.txt$' >/dev/null
shot 04-text.png "$main" "$preview"

# Tick the volume (Space on its row), "保存文件", OK to the warning, the
# destination folder typed into Qt's folder dialog.
xdotool windowactivate --sync "$main"
xdotool key Home space
xdotool mousemove --window "$main" "${save_button[@]}" click 1
window '^重要提示' >/dev/null
xdotool key Return
window '^保存数据' >/dev/null
sleep 0.5
xdotool type --delay 20 "$recovered"
xdotool key Return
window '^复制文件进度窗口$' >/dev/null
# The copy has ended when no more files come; its window then stays, made
# anew, with the completion line.
written=-1
while [ "$written" != "$(find "$recovered" -type f | wc -l)" ]; do
    written=$(find "$recovered" -type f | wc -l)
    sleep 1
done
copy=$(window '^复制文件进度窗口$')
shot 05-copy.png "$main" "$copy"

xdotool windowactivate --sync "$copy" key alt+F4
sleep 0.5

# The volume unticked (Space on its row); then the filter: Ctrl+F to its
# name field, "*.txt" typed and entered (every folder is listed and
# searched), and "勾选全部匹配项" (three Tabs on from the field) ticks the
# matches.
xdotool windowactivate --sync "$main"
xdotool mousemove --window "$main" "${tree_empty[@]}" click 1
xdotool key Home space
xdotool key ctrl+f
xdotool type --delay 40 '*.txt'
xdotool key Return
sleep 2
xdotool key --delay 80 Tab Tab Tab space
shot 06-filter.png "$main"

# Closing the main window ends the program.
xdotool windowactivate --sync "$main" key alt+F4
for _ in $(seq 50); do kill -0 "$app" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$app" 2>/dev/null; then
    echo "screenshots: Salvagent still runs after its main window was closed" >&2
    exit 1
fi
echo "Recovered $(find "$recovered" -type f | wc -l) files; screenshots in $out"
