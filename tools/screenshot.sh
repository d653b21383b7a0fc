#!/bin/sh
# Drives one whole inversion through the workbench under a virtual X server and saves the
# finished run (the object and its reconstruction side by side) to docs/screenshot.png.
#
#   tools/screenshot.sh [path/to/gui]      (default: build/dev/gui/gui)
#
# Needs xvfb, xdotool and ImageMagick. Runs itself again under xvfb-run when it has no display.
set -eu

cd "$(dirname "$0")/.."
GUI=${1:-build/dev/gui/gui}
OUT=docs/screenshot.png

if [ -z "${KORVANE_SCREENSHOT_XVFB:-}" ]; then
    KORVANE_SCREENSHOT_XVFB=1 exec xvfb-run -a -s "-screen 0 1600x1000x24" "$0" "$GUI"
fi

export QT_QPA_PLATFORM=xcb
runtime=$(mktemp -d)
export XDG_RUNTIME_DIR="$runtime"

"$GUI" > "$runtime/gui.log" 2>&1 &
gui_pid=$!
trap 'kill "$gui_pid" 2>/dev/null || true; rm -rf "$runtime"' EXIT

# Waits for a window of the workbench whose title is $1; prints its id.
wait_window() {
    for _ in $(seq 1 "${2:-100}"); do
        if id=$(xdotool search --all --pid "$gui_pid" --name "^$1\$" 2>/dev/null | head -n 1) &&
            [ -n "$id" ]; then
            echo "$id"
            return 0
        fi
        sleep 0.2
    done
    echo "no window \"$1\" appeared" >&2
    return 1
}

# Without a window manager the window has no frame: its origin is its client area.
main=$(wait_window Korvane)
sleep 1
eval "$(xdotool getwindowgeometry --shell "$main")"

click() { xdotool mousemove --window "$main" "$1" "$2" click 1; }

# Replaces the text of the panel field at height $1 (the panel starts at x = 300).
type_field() {
    click 450 "$1"
    xdotool key ctrl+a
    xdotool type --delay 20 "$2"
}

n=6
type_field 150 "$n"
click 450 230
sleep 0.5

# The mesh square in the view (x from 600 to the right edge): side = min(w - 100, h - 100),
# centred.
view_w=$((WIDTH - 600))
side=$((view_w - 100 < HEIGHT - 100 ? view_w - 100 : HEIGHT - 100))
x0=$((600 + (view_w - side) / 2))
y0=$(((HEIGHT - side) / 2))

# Gives cell ($1, $2) the permittivity $3 through the "Config" dialog.
edit_cell() {
    xdotool mousemove --window "$main" $((x0 + (2 * $1 + 1) * side / (2 * n))) \
        $((y0 + (2 * $2 + 1) * side / (2 * n))) click --repeat 2 --delay 80 1
    config=$(wait_window Config)
    # The dialog opens with OK focused; two tabs reach the field and select its text.
    xdotool windowfocus --sync "$config"
    xdotool key Tab Tab
    xdotool type --delay 20 "$3"
    xdotool key Return
    sleep 0.3
}

edit_cell 2 1 3
edit_cell 3 1 3
edit_cell 2 2 2.5
edit_cell 3 2 2.5
edit_cell 2 3 2
edit_cell 3 4 1.5

type_field 190 300
click 450 270

wait_window Image 1500 > /dev/null
sleep 1.5
import -window root "$OUT"
xdotool key Escape || true
echo "saved $OUT"
