#!/usr/bin/env bash
# Builds the libFuzzer targets of tests/fuzz with clang++-14 and runs each for a bounded time.
#   tools/fuzz.sh [SECONDS]      default 30 seconds per target
# Environment: KORVANE_BUILD, a configured build directory whose gui_widgets and korvane targets
# the progress-reader target links (default build/dev; built here if needed); FUZZ_OUT, where the
# programs and the working corpora go (default build/fuzz).
# A crashing input is copied to tests/fuzz/corpus/<target>/ as a regression input (the normal
# test run replays that directory); the script then fails.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-30}
build=${KORVANE_BUILD:-build/dev}
out=${FUZZ_OUT:-build/fuzz}
cxx=${CXX_FUZZ:-clang++-14}
mkdir -p "$out"

[ -f "$build/build.ninja" ] || [ -f "$build/Makefile" ] || cmake --preset dev -B "$build" >/dev/null
cmake --build "$build" --target gui_widgets korvane >/dev/null

flags=(-std=c++20 -g -O1 -fPIC -fno-omit-frame-pointer -fsanitize=fuzzer,address,undefined
       -fno-sanitize-recover=all -I. $(pkg-config --cflags Qt6Widgets Qt6Charts))
libs=($(pkg-config --libs Qt6Widgets Qt6Charts))

# Number texts: the parsing module alone, built beside the main dialog's module below.
"$cxx" "${flags[@]}" gui/numbertext.cpp tests/fuzz/numbertext_fuzz.cpp "${libs[@]}" \
    -o "$out/numbertext_fuzz" &
numbertext_build=$!

# The progress-file reader lives in the main dialog's module: that module is compiled with the
# fuzzer's instrumentation, the rest of the workbench comes from the build's library without it.
widgets=$(find "$build/gui" -name libgui_widgets.a | head -n 1)
korvane_lib=$(find "$build/korvane" -name 'libkorvane.so' | head -n 1)
others=($(find "$build" -path '*/CMakeFiles' -prune -o -name 'lib*.a' -print |
    grep -v -e libgui_widgets.a -e libkorvane_internal.a))
cp "$widgets" "$out/libgui_widgets_rest.a"
ar d "$out/libgui_widgets_rest.a" guidlg.cpp.o
"$cxx" "${flags[@]}" -c gui/guidlg.cpp -o "$out/guidlg.o"
"$cxx" "${flags[@]}" tests/fuzz/progress_reader_fuzz.cpp "$out/guidlg.o" \
    -Wl,--start-group "$out/libgui_widgets_rest.a" "${others[@]}" -Wl,--end-group \
    "$korvane_lib" -Wl,-rpath,"$(cd "$(dirname "$korvane_lib")" && pwd)" "${libs[@]}" \
    -o "$out/progress_reader_fuzz"
wait "$numbertext_build"

status=0
# The targets fuzz side by side, one a core; each one's outcome is reported after both end.
targets=(progress_reader numbertext)
pids=()
for target in "${targets[@]}"; do
    work="$out/corpus/$target"
    mkdir -p "$work" "$out/crashes/$target"
    "$out/${target}_fuzz" -max_total_time="$seconds" -max_len=4096 -timeout=10 \
        -artifact_prefix="$out/crashes/$target/" "$work" "tests/fuzz/corpus/$target" \
        2> "$out/$target.log" &
    pids+=($!)
done
for k in "${!targets[@]}"; do
    target=${targets[$k]}
    echo "== $target: $seconds s"
    if ! wait "${pids[$k]}"; then
        status=1
        tail -n 40 "$out/$target.log"
        for crash in "$out/crashes/$target"/*; do
            [ -f "$crash" ] && cp "$crash" "tests/fuzz/corpus/$target/" &&
                echo "kept as a regression input: tests/fuzz/corpus/$target/$(basename "$crash")"
        done
    else
        grep -E '^(#[0-9]+ +DONE|Done)' "$out/$target.log" | tail -n 1 || true
    fi
done
exit $status
