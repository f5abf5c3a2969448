#!/usr/bin/env bash
# Builds the libFuzzer targets and runs each for a bounded time (FUZZ_SECONDS, default 60) over
# its kept corpus in tests/fuzz/corpus/<target>. New inputs go to a scratch folder; with --keep
# they are merged into the kept corpus (minimised) afterwards. A target may work in a folder of
# its own, so the fuzzer is told where a crashing input goes.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-60}
keep=0
[ "${1:-}" = "--keep" ] && keep=1

# Only the fuzz build needs clang and its fuzzer runtime.
scripts/apt-install.sh clang libclang-rt-14-dev </dev/null
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
status=0
for target in build/fuzz/tests/fuzz/*_fuzz; do
  name=$(basename "$target")
  kept=tests/fuzz/corpus/$name
  mkdir -p "$kept" "$scratch/$name"
  echo "== $name: ${seconds}s"
  if ! (cd "$scratch" && "$OLDPWD/$target" -max_total_time="$seconds" -rss_limit_mb=2048 \
          -artifact_prefix="$scratch/" -print_final_stats=1 "$scratch/$name" "$OLDPWD/$kept" 2>"$scratch/$name.log"); then
    status=1
    tail -n 40 "$scratch/$name.log"
    echo "== $name FAILED: the crashing input is kept in tests/fuzz/crashes/"
    mkdir -p tests/fuzz/crashes
    cp "$scratch"/crash-* "$scratch"/leak-* "$scratch"/timeout-* tests/fuzz/crashes/ 2>/dev/null || true
  else
    grep -E 'stat::number_of_executed_units|stat::new_units_added' "$scratch/$name.log" || true
  fi
  if [ "$keep" = 1 ]; then
    "$target" -merge=1 "$kept" "$scratch/$name" >/dev/null 2>&1 || true
  fi
done
exit $status
