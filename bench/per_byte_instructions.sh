#!/bin/sh
# Instructions per byte of the port layer's send path on each driver of the
# emulated PC, counted by callgrind in the same run as the reference (a byte
# appended to a buffer and a flag tested, one write at the end).
# Usage: bench/per_byte_instructions.sh [BENCH_PORT_SEND] [ROUNDS]
set -eu
bench=${1:-build/bench/bench_port_send}
rounds=${2:-20}
command -v valgrind >/dev/null || { echo "valgrind is needed" >&2; exit 2; }
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
ref=0
for driver in reference fossil uart; do
  bytes=$(valgrind --tool=callgrind --callgrind-out-file="$out/$driver" \
            --toggle-collect='*SendCountedRound*' "$bench" --count "$driver" "$rounds" 2>"$out/$driver.log") || {
    cat "$out/$driver.log" >&2
    exit 1
  }
  ir=$(sed -n 's/^summary: *\([0-9]*\).*/\1/p' "$out/$driver")
  per=$(awk -v ir="$ir" -v b="$bytes" 'BEGIN { printf "%.1f", ir / b }')
  if [ "$driver" = reference ]; then
    ref=$per
    printf '%-10s %8s instructions a byte (%s bytes)\n' "$driver" "$per" "$bytes"
  else
    printf '%-10s %8s instructions a byte (%s bytes), %s x the reference\n' "$driver" "$per" "$bytes" \
      "$(awk -v p="$per" -v r="$ref" 'BEGIN { printf "%.1f", p / r }')"
  fi
done
