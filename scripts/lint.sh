#!/usr/bin/env bash
# Checks src and tests against .clang-format (any difference fails) and .clang-tidy (any finding
# fails), and exits non-zero on either. clang-tidy reads the compile commands of the default
# build, configured here when they are missing; the fuzz targets, which only the fuzz build
# compiles, are checked with the include folders every library sees. Files are checked
# LINT_JOBS at a time (at most 8, the default).
#
# scripts/lint.sh                   check everything
# scripts/lint.sh FILE...           check only these files (paths from the top of the tree)
# scripts/lint.sh --format [FILE...]  rewrite the files in the clang-format style, check nothing
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${LINT_BUILD_DIR:-$root/build/default}
jobs=${LINT_JOBS:-8}
[ "$jobs" -le 8 ] || jobs=8
export CLANG_FORMAT=${CLANG_FORMAT:-clang-format}
export CLANG_TIDY=${CLANG_TIDY:-clang-tidy}

format=0
if [ "${1:-}" = --format ]; then
  format=1
  shift
fi
if [ $# -gt 0 ]; then
  files=("$@")
else
  mapfile -t files < <(git ls-files 'src/*.cpp' 'src/*.h' 'tests/*.cpp' 'tests/*.h' 'bench/*.cpp')
fi

if [ "$format" -eq 1 ]; then
  printf '%s\0' "${files[@]}" | xargs -0 -n 16 -P "$jobs" "$CLANG_FORMAT" -i --style=file
  exit 0
fi

status=0
# One file at a time, so that each difference is shown whole, as a diff to apply.
echo "== clang-format: ${#files[@]} files"
unformatted=0
for f in "${files[@]}"; do
  "$CLANG_FORMAT" --dry-run -Werror --style=file "$f" 2>/dev/null && continue
  unformatted=$((unformatted + 1))
  "$CLANG_FORMAT" --style=file "$f" | diff -u --label "$f" --label "$f (formatted)" "$f" - || true
done
if [ "$unformatted" -gt 0 ]; then
  echo "$unformatted files differ from .clang-format; scripts/lint.sh --format FILE... rewrites them" >&2
  status=1
fi

if [ ! -f "$build/compile_commands.json" ]; then
  if [ -n "${LINT_BUILD_DIR:-}" ]; then
    echo "no compile commands in $build" >&2
    exit 1
  fi
  cmake --preset default >/dev/null
fi

# Sources the build compiles are checked with their own commands; the rest (the fuzz targets)
# with the include folders of every layer and of the tests.
# CMake writes each entry's "file" on a line of its own.
mapfile -t compiled < <(sed -n 's/^ *"file": "\(.*\)",\{0,1\}$/\1/p' "$build/compile_commands.json")
declare -A known=()
for f in "${compiled[@]}"; do known[$f]=1; done
sources=()
for f in "${files[@]}"; do
  case $f in
    # A probe that must not compile: the layers' test proves that it does not.
    tests/layers/console_includes_dialog.cpp) ;;
    *.cpp) sources+=("$root/$f") ;;
  esac
done
fallback=(-std=c++20 "-I$root/tests")
for dir in "$build"/layers/*/own "$build"/layers/*/public; do
  [ -d "$dir" ] && fallback+=("-I$dir")
done
export LINT_BUILD="$build" LINT_FALLBACK="${fallback[*]}"
# shellcheck disable=SC2317 # called through xargs
tidyOne() {
  local out
  if [ -n "${LINT_KNOWN:-}" ]; then
    out=$("$CLANG_TIDY" --quiet --warnings-as-errors='*' -p "$LINT_BUILD" "$1" 2>&1) && return 0
  else
    # shellcheck disable=SC2086 # the flags are split on purpose
    out=$("$CLANG_TIDY" --quiet --warnings-as-errors='*' "$1" -- $LINT_FALLBACK 2>&1) && return 0
  fi
  printf '%s\n' "$out" | grep -vE '^[0-9]+ warnings?( and [0-9]+ errors?)? generated\.$' >&2
  return 1
}
export -f tidyOne
withCommands=()
without=()
for f in "${sources[@]}"; do
  if [ -n "${known[$f]:-}" ]; then withCommands+=("$f"); else without+=("$f"); fi
done
echo "== clang-tidy: ${#withCommands[@]} files with their build commands, ${#without[@]} without"
# shellcheck disable=SC2016 # $1 is tidyOne's, expanded by the inner shell
if [ ${#withCommands[@]} -gt 0 ]; then
  printf '%s\0' "${withCommands[@]}" |
    LINT_KNOWN=1 xargs -0 -n 1 -P "$jobs" bash -c 'tidyOne "$1"' _ || status=1
fi
# shellcheck disable=SC2016 # as above
if [ ${#without[@]} -gt 0 ]; then
  printf '%s\0' "${without[@]}" | xargs -0 -n 1 -P "$jobs" bash -c 'tidyOne "$1"' _ || status=1
fi

[ "$status" -eq 0 ] && echo "== lint: clean" || echo "== lint: FAILED" >&2
exit "$status"
