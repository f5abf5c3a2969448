#!/usr/bin/env bash
# Benchmark of DRAVSEEK against what a user would do instead (grep, one word at a time) and
# against ripgrep the same way (rg -iF), and against the cost of reading the list at all (cat),
# on synthetic lists of fictional boards.
# Checks every RESULTS.TXT against grep before it times anything; exits 1 if a check fails.
#
#   bench/run.sh [--sizes 1e4,1e6[,1e7]] [--words 1,10,50,rare,dense] [--dir DIR] [--bin DRAVSEEK]
#                [--before DRAVSEEK] [--gen GENERATOR] [--seed N] [--runs N] [--warmup N]
#                [--pty-words N] [--pty-runs N] [--no-pty] [--keep]
#
# See bench/README.md for what each figure means.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/.." && pwd)
sizes=1e4,1e6
wordsets=1,10,50,rare
before=""
dir=""
bin="$repo/build/default/dravseek"
gen=""
seed=1994
runs=5
warmup=1
pty_words=10
pty_runs=3
pty=1
keep=0

usage() { sed -n '2,11p' "$0" | sed 's/^# \{0,1\}//'; exit 2; }
while [ $# -gt 0 ]; do
  case "$1" in
    --sizes) sizes=$2; shift 2 ;;
    --words) wordsets=$2; shift 2 ;;
    --dir) dir=$2; shift 2 ;;
    --bin) bin=$2; shift 2 ;;
    --before) before=$2; shift 2 ;;
    --gen) gen=$2; shift 2 ;;
    --seed) seed=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --warmup) warmup=$2; shift 2 ;;
    --pty-words) pty_words=$2; shift 2 ;;
    --pty-runs) pty_runs=$2; shift 2 ;;
    --no-pty) pty=0; shift ;;
    --keep) keep=1; shift ;;
    -h|--help) usage ;;
    *) echo "unknown argument: $1" >&2; usage ;;
  esac
done

# The benchmark's own tools; the program's build needs only scripts/install-deps.sh.
"$here/install-tools.sh" </dev/null
for tool in hyperfine python3 grep rg /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "missing: $tool (bench/install-tools.sh)" >&2; exit 2; }
done
[ -x "$bin" ] || { echo "no program at $bin: build it (cmake --preset default && cmake --build --preset default) or pass --bin" >&2; exit 2; }
bin=$(cd "$(dirname "$bin")" && pwd)/$(basename "$bin")
if [ -n "$before" ]; then
  [ -x "$before" ] || { echo "no program at $before" >&2; exit 2; }
  before=$(cd "$(dirname "$before")" && pwd)/$(basename "$before")
fi

# The lists are large: they go into the given directory, or a temporary one removed at the end.
if [ -z "$dir" ]; then
  dir=$(mktemp -d "${TMPDIR:-/tmp}/dravseek-bench.XXXXXX")
  [ "$keep" -eq 1 ] || trap 'rm -rf "$dir"' EXIT
fi
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)
case "$dir/" in "$repo"/*) echo "refusing to write lists inside the repository: $dir" >&2; exit 2 ;; esac

if [ -z "$gen" ]; then
  gen="$dir/gen_dravlist"
  if [ ! -x "$gen" ] || [ "$here/gen_dravlist.cpp" -nt "$gen" ]; then
    "${CXX:-c++}" -O2 -std=c++20 -o "$gen" "$here/gen_dravlist.cpp"
  fi
fi

median() { # FILE.json NAME: median seconds of the named command
  python3 -c 'import json,sys; r=[x for x in json.load(open(sys.argv[1]))["results"] if x["command"]==sys.argv[2]]; print(r[0]["median"])' "$1" "$2"
}

failed=0
summary="$dir/summary.txt"
memory="$dir/memory.txt"
ptyout="$dir/pty-all.txt"
: >"$summary"; : >"$memory"; : >"$ptyout"

IFS=, read -r -a size_list <<<"$sizes"
IFS=, read -r -a word_list <<<"$wordsets"
for size in "${size_list[@]}"; do
  lines=$(printf '%.0f' "$size")
  d="$dir/n$lines"
  mkdir -p "$d"
  stamp="$lines $seed $(cksum <"$here/gen_dravlist.cpp")"
  if [ ! -f "$d/stamp" ] || [ "$(cat "$d/stamp")" != "$stamp" ]; then
    echo "== generating $lines lines (seed $seed) into $d"
    rm -f "$d/stamp"
    "$gen" "$lines" "$seed" "$d/DRAV0494.NAM" "$d/allwords.txt"
    echo "$stamp" >"$d/stamp"
  fi
  list="$d/DRAV0494.NAM"

  # The largest list takes minutes per run: fewer runs there.
  r=$runs; w=$warmup
  if [ "$lines" -ge 10000000 ]; then r=$(( runs < 3 ? runs : 3 )); w=0; fi
  [ "$r" -ge 2 ] || r=2

  for k in "${word_list[@]}"; do
    # "rare": 50 words that each match fewer than one line in a thousand; "dense": 10 words that
    # match every line.
    case "$k" in
      rare) cp "$here/rarewords.txt" "$d/words$k.txt" ;;
      dense) cp "$here/densewords.txt" "$d/words$k.txt" ;;
      *) head -n "$k" "$d/allwords.txt" >"$d/words$k.txt" ;;
    esac
    count=$(wc -l <"$d/words$k.txt")
    { printf '0494\r\n%s\r\n' "$count"; sed 's/$/\r/' "$d/words$k.txt"; printf 'N\r\n'; } >"$d/answers$k.txt"

    echo "== $lines lines, $k words: one checked run"
    rm -f "$d/RESULTS.TXT"
    status=0
    (cd "$d" && /usr/bin/time -f '%M' -o "$d/rss$k.txt" "$bin" <"answers$k.txt" >/dev/null) || status=$?
    if [ "$status" -ne 0 ]; then
      echo "CHECK FAILED: exit status $status"; failed=1
    elif ! python3 "$here/check_results.py" "$d/RESULTS.TXT" "$list" "$d/words$k.txt"; then
      failed=1
    fi
    printf '%-10s %5s words  %8s KB\n' "$lines" "$k" "$(tail -n 1 "$d/rss$k.txt")" >>"$memory"

    echo "== $lines lines, $k words: timing ($w warmup, $r runs)"
    extra=()
    [ -z "$before" ] || extra=(-n before "cd '$d' && '$before' <answers$k.txt >/dev/null")
    hyperfine --style basic --warmup "$w" --runs "$r" --export-json "$d/times$k.json" \
      -n dravseek "cd '$d' && '$bin' <answers$k.txt >/dev/null" "${extra[@]}" \
      -n grep "cd '$d' && : >grep.out && while IFS= read -r w; do LC_ALL=C grep -iF -- \"\$w\" DRAV0494.NAM >>grep.out || :; done <words$k.txt" \
      -n rg "cd '$d' && : >rg.out && while IFS= read -r w; do rg -iF -- \"\$w\" DRAV0494.NAM >>rg.out || :; done <words$k.txt" \
      -n rg-f "cd '$d' && rg -iF -f words$k.txt DRAV0494.NAM >rgf.out || :" \
      -n cat "cd '$d' && for i in \$(seq $count); do cat DRAV0494.NAM >/dev/null; done" ||
      { echo "TIMING FAILED"; failed=1; continue; }
    p=$(median "$d/times$k.json" dravseek)
    g=$(median "$d/times$k.json" grep)
    q=$(median "$d/times$k.json" rg)
    c=$(median "$d/times$k.json" cat)
    f=$(median "$d/times$k.json" rg-f)
    b=""
    [ -z "$before" ] || b=$(median "$d/times$k.json" before)
    awk -v n="$lines" -v k="$k" -v m="$count" -v p="$p" -v g="$g" -v q="$q" -v c="$c" -v f="$f" -v b="$b" \
      'BEGIN { printf "%-10s %5s words  %10.2f %10.2f %10.2f %10.2f %12.0f %8s %8.3f %8.3f", n, k, p / g, p / q, p / f, p / c, n * m / p,
               b == "" ? "-" : sprintf("%.2f", p / b), p, q; if (b != "") printf " %8.3f", b; printf "\n" }' >>"$summary"
    rm -f "$d/grep.out" "$d/rg.out" "$d/rgf.out"
  done

  if [ "$pty" -eq 1 ]; then
    k=$pty_words
    [ "$lines" -lt 10000000 ] || k=1
    head -n "$k" "$d/allwords.txt" >"$d/ptywords.txt"
    echo "== $lines lines, $k words: pseudo-terminal"
    python3 "$here/pty_drive.py" --bin "$bin" --dir "$d" --words "$d/ptywords.txt" \
      --runs "$pty_runs" --lines "$lines" >"$d/pty.txt" || failed=1
    cat "$d/pty.txt"
    { echo "$lines lines:"; cat "$d/pty.txt"; } >>"$ptyout"
  fi
  if [ "$keep" -eq 0 ] && [ "$lines" -ge 10000000 ]; then rm -f "$d/RESULTS.TXT"; fi
done

echo
echo "== medians: dravseek / grep -iF loop, / rg -iF loop, / one rg -iF -f pass, / cat floor; list lines scanned per second;"
echo "   dravseek / --before program; seconds of dravseek, of the rg loop and of the --before program"
printf '%-10s %11s  %10s %10s %10s %10s %12s %8s %8s %8s %8s\n' lines words prog/grep prog/rg prog/rg-f prog/cat lines/s prog/bef prog_s rg_s before_s
cat "$summary"
echo
echo "== peak memory of dravseek (max RSS)"
cat "$memory"
if [ "$pty" -eq 1 ]; then echo; echo "== pseudo-terminal"; cat "$ptyout"; fi
echo
if [ "$failed" -ne 0 ]; then echo "RESULT: a check FAILED (see above)"; exit 1; fi
echo "RESULT: every RESULTS.TXT equals grep's lines, word for word"
