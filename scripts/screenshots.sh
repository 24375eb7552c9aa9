#!/usr/bin/env bash
# Screenshots of qlxconvert under Xvfb with a window manager (openbox), and of a message box
# through Qt's own VNC platform, where Xvfb shows modal boxes solid black. See
# docs/screenshots.md. Usage: scripts/screenshots.sh BUILD_DIR OUT_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
out=$(mkdir -p "$2" && cd "$2" && pwd)
here=$(cd "$(dirname "$0")/.." && pwd)
tools="$here/scripts/screenshot_tools.py"
app="$build/gui/qlxconvert"
work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# The sample project in a folder of its own: the dialog builds it from its settings file.
cp -r "$here/samples/." "$work/"
mkdir -p "$work/out"
cd "$work"

# A display nobody else uses; Xvfb writes its number when ready.
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 2>"$work/xvfb.log" &
pids+=($!)
for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(cat "$work/display")"
openbox >"$work/openbox.log" 2>&1 &
pids+=($!)
sleep 1
export QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 -p "$XDG_RUNTIME_DIR"

shot() {  # shot NAME: the whole screen as OUT_DIR/NAME.png
  xwd -root -silent >"$work/screen.xwd"
  python3 "$tools" xwd2png "$work/screen.xwd" "$out/$1.png"
}
run() {  # run SECONDS NAME ARGS...: starts qlxconvert, waits, takes the shot, ends it
  local wait=$1 name=$2
  shift 2
  "$app" "$@" >"$work/$name.log" 2>&1 &
  local pid=$!
  sleep "$wait"
  shot "$name"
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}

# The main dialog builds the sample (a settings file as argument starts the build) and offers
# the preview in a notice beside it.
run 8 main-dialog sample.cfg
# The preview: the welcome page, a word, and a word that is not there.
run 4 preview-welcome --preview out/eng-fra.qlx
run 4 preview-word --preview out/eng-fra.qlx bubble
run 4 preview-did-you-mean --preview out/eng-fra.qlx bookshelf

# A message box: a picture renamed to .qlx. Under Xvfb the box may come up black, so it is
# taken both ways: on the X screen, and from Qt's VNC platform through a VNC connection.
cp "$here/gui/qlxconvert.svg" not-a-dictionary.qlx
run 4 message-box-xvfb --preview not-a-dictionary.qlx
port=$((5900 + $(cat "$work/display") % 1000 + 100))
QT_QPA_PLATFORM="vnc:size=640x400:port=$port" "$app" --preview not-a-dictionary.qlx \
  >"$work/vnc.log" 2>&1 &
vnc=$!
pids+=($vnc)
sleep 4
python3 "$tools" vnc2png "127.0.0.1:$port" "$out/message-box-vnc.png"
kill "$vnc" 2>/dev/null || true
ls -l "$out"
