#!/usr/bin/env bash
# Runs one libFuzzer target for a bounded time on a copy of its committed
# corpus (new inputs it finds stay out of the source tree).
set -euo pipefail
target=$1 corpus=$2 seconds=${3:-30}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -r "$corpus"/. "$work"/
"$target" -max_total_time="$seconds" -max_len=200000 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$work/" "$work" 2>&1 | tail -n 15
