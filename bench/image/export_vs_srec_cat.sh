#!/usr/bin/env bash
# Times, side by side, a batch export of a 64 KB ZUNMB206 flash image by VaroProgrammer2
# and srec_cat turning the same HEX file into a 64 KB 0xFF-filled binary, and prints the ratio.
#
#   bench/image/export_vs_srec_cat.sh [runs]        (default 20 runs each)
#
# VARO_PROGRAM overrides the program (default build/app/shell/VaroProgrammer2).
set -euo pipefail

top=$(cd "$(dirname "$0")/../.." && pwd)
runs=${1:-20}
program=${VARO_PROGRAM:-$top/build/app/shell/VaroProgrammer2}

command -v srec_cat >/dev/null || { echo "srec_cat not found (Debian package srecord)" >&2; exit 2; }
command -v python3 >/dev/null || { echo "python3 not found" >&2; exit 2; }
[ -x "$program" ] || { echo "$program not built (cmake --build build)" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 "$top/examples/make_examples.py" --bench "$work"
# The runs keep their settings in the work folder, not in the developer's own.
export XDG_CONFIG_HOME=$work/config

# Project: ZUNMB206 (product 10), "Generate flash .bin Image" (operation 10 of its list),
# info structure off, fill 0xFF, 8-bit checksum.
cat > "$work/project.mcp" <<MCP
VaroProgrammer Save File V2.3
10
10
$work/bench_program.hex
$work/bench_motor1.bin
0x4FA0
0
0

0
0

256000
0
1
0

0
MCP

now_ns() { date +%s%N; }

time_runs() { # label, command...
    local label=$1; shift
    local start end
    start=$(now_ns)
    for ((i = 0; i < runs; i++)); do
        "$@" >/dev/null 2>&1 || { echo "$label failed: $*" >&2; exit 1; }
    done
    end=$(now_ns)
    echo $(((end - start) / runs))
}

varo_ns=$(time_runs VaroProgrammer2 env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$program" -a "$work/project.mcp" -x --unattended \
          "--output=$work/varo.bin")
srec_ns=$(time_runs srec_cat srec_cat "$work/bench_program.hex" -Intel -fill 0xFF 0x0000 0x10000 \
          -o "$work/srec.bin" -Binary)

varo_size=$(stat -c %s "$work/varo.bin")
srec_size=$(stat -c %s "$work/srec.bin")
[ "$varo_size" -eq 65536 ] || { echo "batch export wrote $varo_size bytes, expected 65536" >&2; exit 1; }
[ "$srec_size" -eq 65536 ] || { echo "srec_cat wrote $srec_size bytes, expected 65536" >&2; exit 1; }
# The 8051 part of both images must agree (VaroProgrammer2 adds Motor1 and the protection bytes above it).
cmp -n 49152 "$work/varo.bin" "$work/srec.bin" || { echo "the 8051 parts of the images differ" >&2; exit 1; }

awk -v v="$varo_ns" -v s="$srec_ns" -v n="$runs" 'BEGIN {
    printf "runs each:                 %d\n", n
    printf "VaroProgrammer2 export:    %.2f ms per run\n", v / 1e6
    printf "srec_cat to 64 KB binary:  %.2f ms per run\n", s / 1e6
    printf "ratio (VaroProgrammer2 / srec_cat): %.2f (goal: 1.00 or less)\n", v / s
}'
