#!/bin/sh
# Drives one whole inversion through the workbench under a virtual X server with a window manager
# and saves the main window and the finished run's result view, side by side, to
# docs/screenshot.png. The run is Gauss-Newton on the 16 x 16 object of docs/example-16.txt.
#
#   tools/screenshot.sh [path/to/gui]      (default: build/dev/gui/gui)
#
# KORVANE_SCREENSHOT_METHOD=search runs the search (300 generations) instead.
# Needs xvfb, openbox, xdotool and ImageMagick. Runs itself again under xvfb-run when it has no
# display of its own.
set -eu

cd "$(dirname "$0")/.."
GUI=${1:-build/dev/gui/gui}
MAP=docs/example-16.txt
OUT=docs/screenshot.png
METHOD=${KORVANE_SCREENSHOT_METHOD:-gauss-newton}

if [ -z "${KORVANE_SCREENSHOT_XVFB:-}" ]; then
    KORVANE_SCREENSHOT_XVFB=1 exec xvfb-run -a -s "-screen 0 2560x1100x24" "$0" "$GUI"
fi

export QT_QPA_PLATFORM=xcb
runtime=$(mktemp -d)
export XDG_RUNTIME_DIR="$runtime"

openbox > "$runtime/openbox.log" 2>&1 &
wm_pid=$!
sleep 1
"$GUI" "$MAP" > "$runtime/gui.log" 2>&1 &
gui_pid=$!
trap 'kill "$gui_pid" "$wm_pid" 2>/dev/null || true; rm -rf "$runtime"' EXIT

# Waits for a shown window of the workbench whose title is $1; prints its id.
wait_window() {
    for _ in $(seq 1 "${2:-100}"); do
        if id=$(xdotool search --onlyvisible --all --pid "$gui_pid" --name "^$1\$" 2>/dev/null |
            head -n 1) && [ -n "$id" ]; then
            echo "$id"
            return 0
        fi
        sleep 0.2
    done
    echo "no window \"$1\" appeared" >&2
    return 1
}

# The main window at the top left, a little smaller than it opens, its title bar on the screen;
# its client area's origin is the origin of the coordinates below.
main=$(wait_window Korvane)
xdotool windowsize --sync "$main" 1180 720
xdotool windowmove --sync "$main" 4 30
sleep 0.5

click() { xdotool mousemove --window "$main" "$1" "$2" click 1; }

# Replaces the text of the panel field at height $1 (the panel starts at x = 300).
type_field() {
    click 450 "$1"
    xdotool key ctrl+a
    xdotool type --delay 20 "$2"
}

# "Method" stands under the "Run" button: the second entry is Gauss-Newton.
if [ "$METHOD" = gauss-newton ]; then
    click 470 310
    sleep 0.3
    xdotool key Down Return
    type_field 190 100
else
    type_field 190 300
fi
sleep 0.3
click 450 270

image=$(wait_window Image 3000)
sleep 0.5
# The result view beside the main window, frames and all.
eval "$(xdotool getwindowgeometry --shell "$main")"
xdotool windowmove --sync "$image" $((WIDTH + 16)) 30
sleep 1.5
import -window root "$runtime/root.png"
convert "$runtime/root.png" -trim +repage "$OUT"
xdotool key --window "$image" Escape || true
echo "saved $OUT"
