#!/usr/bin/env bash
# Prints the include graph between the rooms (folders) of the library and its programs, one arrow
# a line with its number of includes, and fails on an arrow that does not run down the floors
# below (marked UP: up a floor, or between two rooms of one floor) and on a room without a floor.
# Run by the tests (include_floors).
#   tools/floors.sh
set -euo pipefail
cd "$(dirname "$0")/.."

# Lowest first; the rooms of one line share a floor and include neither each other. korvane is the
# library's top folder: the public header korvane.h and error.h.
floors='
korvane
platform
frame
field_solver
specified_model physical_model
routines
regularisation
methods
runs
entries
map_files
invert gui python
'

if ! grep -rHo --include='*.h' --include='*.cpp' '^#include "[a-z_]*/[^"]*"' korvane map_files invert gui python |
    awk -v floors="$floors" '
        function room(path, parts, n) {
            n = split(path, parts, "/")
            return parts[1] != "korvane" ? parts[1] : n == 2 ? "korvane" : parts[2]
        }
        BEGIN {
            n = split(floors, line, "\n")
            for (i = 1; i <= n; ++i) {
                k = split(line[i], names, " ")
                for (r = 1; r <= k; ++r) floor[names[r]] = i
            }
        }
        {
            split($0, hit, ":#include \"")
            from = room(hit[1])
            to = room(substr(hit[2], 1, length(hit[2]) - 1))
            if (from != to) arrows[from " -> " to]++
        }
        END {
            for (a in arrows) {
                split(a, ends, " -> ")
                bad = !(ends[1] in floor) || !(ends[2] in floor) || floor[ends[1]] <= floor[ends[2]]
                printf "%s%s %d\n", bad ? "UP " : "", a, arrows[a]
                failed += bad
            }
            exit (failed > 0)
        }' | sort -k1,1 -k3,3; then
    echo "floors.sh: an include runs up the floors (UP) or names a room without a floor" >&2
    exit 1
fi
