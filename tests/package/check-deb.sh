#!/usr/bin/env bash
# Checks the Debian package that `cpack -G DEB` made in the build folder,
# unpacked with dpkg-deb into a scratch root.
#   contents  the files and nothing else, the control fields, the menu
#             entry, the icons, the polkit action, salvagent-cli running
#             from the scratch root, the manual pages rendering;
#   launcher  the menu entry's command run on a private Xvfb display that
#             demands its cookie, with pkexec replaced by a stand-in that
#             records its arguments and environment and runs the program
#             with only what pkexec keeps: the window must appear.
# Exits 77 (skipped) when a tool it needs is missing.
# Usage: check-deb.sh contents|launcher BUILD_DIR VERSION SOURCE_DIR
set -euo pipefail
mode=$1 build=$2 version=$3 source=$4

skip() { echo "SKIP: $*"; exit 77; }
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
# expect WHAT ACTUAL EXPECTED
expect() { [ "$2" = "$3" ] || fail "$1: \"$2\", expected \"$3\""; }

command -v dpkg-deb >/dev/null || skip "dpkg-deb is not installed"
command -v python3 >/dev/null || skip "python3 is not installed"
shopt -s nullglob
debs=("$build/salvagent_${version}_"*.deb)
if [ ${#debs[@]} -ne 1 ]; then
  echo "FAIL: ${#debs[@]} files salvagent_${version}_*.deb in $build, expected one (cpack -G DEB)"
  exit 1
fi
deb=${debs[0]}

# The launcher runs the window as an unprivileged user, who must reach the
# scratch root.
scratch=$(mktemp -d /tmp/salvagent-deb.XXXXXX)
chmod 755 "$scratch"
cleanup_pids=()
cleanup() {
  for pid in "${cleanup_pids[@]}"; do kill -- "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT
root=$scratch/root
dpkg-deb -x "$deb" "$root"

program_path=/usr/bin/Salvagent
policy=$root/usr/share/polkit-1/actions/org.salvagent.salvagent.policy

# The policy's exec path, GUI permission and default for an active session.
policy_fields() {
  python3 - "$1" <<'EOF'
import sys
import xml.etree.ElementTree as ET
actions = ET.parse(sys.argv[1]).getroot().findall("action")
print(len(actions))
for action in actions:
    notes = {a.get("key"): (a.text or "").strip() for a in action.findall("annotate")}
    print(notes.get("org.freedesktop.policykit.exec.path", ""))
    print(notes.get("org.freedesktop.policykit.exec.allow_gui", ""))
    print((action.findtext("defaults/allow_active") or "").strip())
EOF
}

check_contents() {
  # Every file the package installs, and nothing else (no test programs,
  # headers or libraries slipping in through an install rule).
  local expected=(
    usr/bin/Salvagent usr/bin/salvagent-cli usr/bin/salvagent-pkexec
    usr/share/applications/salvagent.desktop
    usr/share/man/man1/Salvagent.1.gz usr/share/man/man1/salvagent-cli.1.gz
    usr/share/man/man1/salvagent-pkexec.1.gz
    usr/share/polkit-1/actions/org.salvagent.salvagent.policy)
  local size
  for size in 16 32 48 64 128 256; do
    expected+=("usr/share/icons/hicolor/${size}x${size}/apps/salvagent.png")
  done
  local listed
  listed=$(cd "$root" && find . ! -type d | sed 's|^\./||' | LC_ALL=C sort)
  expect "files in the package" "$listed" "$(printf '%s\n' "${expected[@]}" | LC_ALL=C sort)"
  local program
  for program in Salvagent salvagent-cli salvagent-pkexec; do
    [ -x "$root/usr/bin/$program" ] || fail "usr/bin/$program is not executable"
  done
  # dpkg must install every file as root's.
  local owners
  owners=$(dpkg-deb -c "$deb" | awk '{ print $2 }' | sort -u)
  expect "owners in the package" "$owners" "root/root"

  # Control fields; the Qt libraries come from dpkg-shlibdeps or the list
  # in CMakeLists.txt, pkexec from the launcher's needs.
  expect Package "$(dpkg-deb -f "$deb" Package)" salvagent
  expect Version "$(dpkg-deb -f "$deb" Version)" "$version"
  expect Section "$(dpkg-deb -f "$deb" Section)" utils
  [ -n "$(dpkg-deb -f "$deb" Maintainer)" ] || fail "no Maintainer field"
  local depends
  depends=$(dpkg-deb -f "$deb" Depends)
  case "$depends" in *libqt5widgets5*) ;; *) fail "Depends lacks libqt5widgets5: $depends" ;; esac
  case "$depends" in *"pkexec | policykit-1"*) ;; *) fail "Depends lacks pkexec: $depends" ;; esac
  # Without a font with Chinese glyphs every label is boxes.
  case "$depends" in *fonts-noto-cjk*fonts-wqy-microhei*) ;; *) fail "Depends names no Chinese font: $depends" ;; esac

  # The menu entry.
  local desktop=$root/usr/share/applications/salvagent.desktop
  if command -v desktop-file-validate >/dev/null; then
    # Hints too: two main categories put the entry in two menus.
    local verdict
    verdict=$(desktop-file-validate "$desktop" 2>&1) || fail "desktop-file-validate rejects salvagent.desktop"
    [ -z "$verdict" ] || fail "desktop-file-validate: $verdict"
  else
    echo "note: desktop-file-validate is not installed; only the keys are checked"
  fi
  local key value
  while IFS='|' read -r key value; do
    expect "salvagent.desktop $key" "$(awk -v k="$key" 'index($0, k "=") == 1 { print substr($0, length(k) + 2); exit }' "$desktop")" "$value"
  done <<'EOF'
Type|Application
Name|Salvagent
Name[zh_CN]|岚澄数据恢复软件
Exec|salvagent-pkexec
Icon|salvagent
Terminal|false
Categories|System;Filesystem;
EOF

  # Each icon is a PNG of its size; the 64-pixel one is the window's icon.
  local icon width height
  for size in 16 32 48 64 128 256; do
    icon=$root/usr/share/icons/hicolor/${size}x${size}/apps/salvagent.png
    [ -f "$icon" ] || continue
    # Width and height: big-endian 32-bit numbers at bytes 16 and 20 of the IHDR.
    read -r width height < <(od -An -tu1 -j16 -N8 "$icon" |
      awk '{ print $3 * 256 + $4, $7 * 256 + $8 }')
    expect "icon ${size}x${size} size" "${width}x${height}" "${size}x${size}"
  done
  cmp -s "$root/usr/share/icons/hicolor/64x64/apps/salvagent.png" "$source/resources/salvagent.png" ||
    fail "the 64x64 menu icon is not resources/salvagent.png (run packaging/render-icons.sh)"

  # The polkit action runs the packaged window with the display, after an
  # administrator's password.
  local fields
  if fields=$(policy_fields "$policy" 2>&1); then
    expect "polkit actions" "$(sed -n 1p <<<"$fields")" 1
    expect "polkit exec.path" "$(sed -n 2p <<<"$fields")" "$program_path"
    expect "polkit exec.allow_gui" "$(sed -n 3p <<<"$fields")" true
    expect "polkit allow_active" "$(sed -n 4p <<<"$fields")" auth_admin
  else
    fail "the polkit policy is not well-formed XML: $fields"
  fi

  # salvagent-cli runs from the scratch root.
  local help
  if help=$("$root/usr/bin/salvagent-cli" --help 2>&1); then
    case "$help" in "usage: salvagent-cli "*) ;; *) fail "salvagent-cli --help printed: $help" ;; esac
  else
    fail "salvagent-cli --help failed: $help"
  fi

  # The manual pages render without warnings; salvagent-cli's lists every
  # step of the packaged program, its Chinese text intact; the launcher's
  # name leads to the window's page.
  local page rendered warnings
  for page in Salvagent salvagent-cli; do
    warnings=$(zcat "$root/usr/share/man/man1/$page.1.gz" | LC_ALL=C.UTF-8 groff -k -man -Tutf8 -ww -z 2>&1) ||
      fail "groff cannot render $page(1)"
    expect "groff warnings for $page(1)" "$warnings" ""
  done
  if command -v man >/dev/null; then
    rendered=$(cd "$root/usr/share/man" && LC_ALL=C.UTF-8 MANWIDTH=200 man -l man1/salvagent-cli.1.gz 2>&1)
    local step
    while read -r step; do
      grep -Eq "^ *$step( |\$)" <<<"$rendered" || fail "salvagent-cli(1) does not list the step $step"
    done < <(sed -n 's/^  \([a-z][a-z-]*\).*/\1/p' <<<"$help")
    grep -q "查找已删除的文件" <<<"$rendered" || fail "salvagent-cli(1) lost its Chinese text"
    rendered=$(cd "$root/usr/share/man" && LC_ALL=C.UTF-8 MANWIDTH=200 man -l man1/salvagent-pkexec.1.gz 2>&1)
    grep -q "^ *Salvagent, salvagent-pkexec - " <<<"$rendered" ||
      fail "salvagent-pkexec(1) does not show the window's page: $(head -5 <<<"$rendered")"
  else
    echo "note: man is not installed; the pages are only checked with groff"
  fi
}

# Starts an Xvfb display that admits only clients with the cookie in
# $scratch/x.auth; sets display.
start_display() {
  local cookie
  cookie=$(od -An -tx1 -N16 /dev/urandom | tr -d ' \n')
  # One entry for any address and display number (family 0xffff, empty
  # address and number), so it is written before the number is known.
  : >"$scratch/x.auth"
  echo "ffff 0000  0000  0012 4d49542d4d414749432d434f4f4b49452d31 0010 $cookie" |
    xauth -q -f "$scratch/x.auth" nmerge -
  chmod 644 "$scratch/x.auth"
  Xvfb -displayfd 3 -auth "$scratch/x.auth" -nolisten tcp -screen 0 1024x768x24 \
    3>"$scratch/display" >"$scratch/xvfb.log" 2>&1 &
  cleanup_pids+=($!)
  for _ in $(seq 100); do
    # Xvfb writes the number and a newline in one write once it listens.
    [ -n "$(tr -dc 0-9 <"$scratch/display")" ] && break
    sleep 0.1
  done
  display=:$(tr -dc 0-9 <"$scratch/display")
  [ "$display" != : ] || { echo "FAIL: Xvfb did not start: $(cat "$scratch/xvfb.log")"; exit 1; }
}

# Waits (up to 90 s: a loaded machine starts the window slowly) for the
# window "岚澄数据恢复软件-Salvagent"; prints its id.
# find_window [SEARCH...]: the id of the program's window (the main window,
# whose title ends in "Salvagent", by default).
find_window() {
  local window search=("$@")
  [ ${#search[@]} -gt 0 ] || search=(--name 'Salvagent$')
  for _ in $(seq 450); do
    window=$(DISPLAY=$display XAUTHORITY=$scratch/x.auth xdotool search --onlyvisible "${search[@]}" 2>/dev/null | head -1) || true
    [ -n "$window" ] && { echo "$window"; return 0; }
    sleep 0.2
  done
  return 1
}

check_launcher() {
  local tool
  for tool in Xvfb xauth xdotool setsid; do
    command -v "$tool" >/dev/null || skip "$tool is not installed"
  done
  local as_user=()
  if [ "$(id -u)" = 0 ]; then
    command -v setpriv >/dev/null || skip "setpriv is not installed"
    as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
  fi
  start_display

  # Stands in for pkexec: records its arguments and the caller's DISPLAY and
  # XAUTHORITY, then runs the program with only what pkexec keeps of the
  # environment (the action allows a GUI), HOME being the target user's.
  mkdir -m 755 "$scratch/bin"
  mkdir -m 777 "$scratch/target-home" "$scratch/user-home" "$scratch/log"
  cat >"$scratch/bin/pkexec" <<EOF
#!/bin/sh
# Without a polkit agent pkexec cannot ask for the password.
if [ -e "$scratch/log/no-agent" ]; then
  echo "Error executing command as another user: No authentication agent found." >&2
  exit 127
fi
{ for a in "\$@"; do printf 'arg=%s\n' "\$a"; done
  printf 'DISPLAY=%s\nXAUTHORITY=%s\n' "\${DISPLAY-unset}" "\${XAUTHORITY-unset}"; } >"$scratch/log/pkexec"
[ "\$1" = --disable-internal-agent ] && shift
set -- PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME="$scratch/target-home" "\$@"
[ -n "\${XAUTHORITY+x}" ] && set -- XAUTHORITY="\$XAUTHORITY" "\$@"
[ -n "\${DISPLAY+x}" ] && set -- DISPLAY="\$DISPLAY" "\$@"
exec env -i "\$@"
EOF
  chmod 755 "$scratch/bin/pkexec"
  # The launcher's argument, with a space to see it passed whole.
  local image="$scratch/disk one.img"
  truncate -s 1M "$image"
  chmod 644 "$image"

  # Cases: who runs the menu's command | its XAUTHORITY ("-": unset, the
  # cookie in the user's ~/.Xauthority instead).
  local who xauthority
  while IFS='|' read -r who xauthority; do
    echo "case: $who, XAUTHORITY $xauthority"
    local runner=()
    if [ "$who" = user ]; then
      runner=("${as_user[@]}")
    elif [ "$(id -u)" != 0 ]; then
      echo "note: not root, the case is left out"
      continue
    fi
    rm -f "$scratch/log/pkexec" "$scratch/user-home/.Xauthority"
    local environment=(PATH="$scratch/bin:/usr/bin:/bin" HOME="$scratch/user-home" DISPLAY="$display")
    if [ "$xauthority" = - ]; then
      cp "$scratch/x.auth" "$scratch/user-home/.Xauthority"
      chmod 644 "$scratch/user-home/.Xauthority"
    else
      environment+=(XAUTHORITY="$scratch/x.auth")
    fi
    setsid "${runner[@]}" env -i "${environment[@]}" "$root/usr/bin/salvagent-pkexec" "$image" \
      >"$scratch/launcher.log" 2>&1 &
    local group=$!
    cleanup_pids+=("-$group")
    local window pid=
    if window=$(find_window); then
      expect "window title" "$(DISPLAY=$display XAUTHORITY=$scratch/x.auth xdotool getwindowname "$window")" \
        "岚澄数据恢复软件-Salvagent"
      # The window belongs to the packaged program, run by the expected user.
      pid=$(DISPLAY=$display XAUTHORITY=$scratch/x.auth xdotool getwindowpid "$window")
      expect "program behind the window" "$(readlink "/proc/$pid/exe")" "$root$program_path"
      local uid
      uid=$(id -u)
      if [ "$who" = user ] && [ ${#as_user[@]} -gt 0 ]; then uid=65534; fi
      expect "user of the window" "$(stat -c %u "/proc/$pid")" "$uid"
    else
      fail "no window appeared; launcher output: $(cat "$scratch/launcher.log")"
    fi
    if [ "$who" = root ]; then
      [ ! -e "$scratch/log/pkexec" ] || fail "root was sent through pkexec: $(cat "$scratch/log/pkexec")"
    elif [ -e "$scratch/log/pkexec" ]; then
      local expected_xauthority=$scratch/x.auth
      [ "$xauthority" = - ] && expected_xauthority=$scratch/user-home/.Xauthority
      # pkexec runs exactly the program the polkit action names.
      expect "pkexec call" "$(cat "$scratch/log/pkexec")" "$(printf '%s\n' \
        arg=--disable-internal-agent "arg=$root$(policy_fields "$policy" | sed -n 2p)" "arg=$image" \
        "DISPLAY=$display" "XAUTHORITY=$expected_xauthority")"
    else
      fail "pkexec was not called; launcher output: $(cat "$scratch/launcher.log")"
    fi
    # Close the window: end the launcher's session, and wait for the
    # program to be gone so the next case cannot see its window.
    kill -- "-$group" 2>/dev/null || true
    wait "$group" 2>/dev/null || true
    if [ -n "$pid" ]; then
      for _ in $(seq 100); do
        [ -e "/proc/$pid" ] || break
        sleep 0.1
      done
    fi
    [ -z "$pid" ] || kill -KILL "$pid" 2>/dev/null || true
  done <<'EOF'
user|set
user|-
root|set
EOF

  # No polkit agent: the menu entry shows a box that says what is missing
  # instead of nothing.
  if [ ${#as_user[@]} -gt 0 ]; then
    echo "case: user, no polkit agent"
    touch "$scratch/log/no-agent"
    setsid "${as_user[@]}" env -i PATH="$scratch/bin:/usr/bin:/bin" HOME="$scratch/user-home" DISPLAY="$display" \
      XAUTHORITY="$scratch/x.auth" "$root/usr/bin/salvagent-pkexec" >"$scratch/launcher.log" 2>&1 &
    local group=$!
    cleanup_pids+=("-$group")
    local box
    if box=$(find_window --class Salvagent); then
      expect "box title" "$(DISPLAY=$display XAUTHORITY=$scratch/x.auth xdotool getwindowname "$box")" \
        "无法以管理员身份启动"
    else
      fail "no box said that no polkit agent runs; launcher output: $(cat "$scratch/launcher.log")"
    fi
    kill -- "-$group" 2>/dev/null || true
    wait "$group" 2>/dev/null || true
    rm -f "$scratch/log/no-agent"
  fi
}

case "$mode" in
  contents) check_contents ;;
  launcher) check_launcher ;;
  *) echo "usage: check-deb.sh contents|launcher BUILD_DIR VERSION SOURCE_DIR" >&2; exit 2 ;;
esac
if [ "$failures" -ne 0 ]; then
  echo "$failures failures"
  exit 1
fi
echo "ok"
