#!/usr/bin/env bash
# `cmake --install --strip` of a build tree into a fresh prefix: the program, its manual page,
# the user's guide, the copyright file and the changelog are where a user and dpkg look for
# them; the installed program holds no debug information and no symbol table, still runs, and
# carries the hardening of the build (a position-independent executable, read-only relocations
# bound at start, stack protection and, in an optimised build without sanitizers, the fortified
# library calls).
#
#   installed_program_test.sh BUILD_DIR fortified|plain
set -euo pipefail
build=$1
fortify=$2

prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
fail() { echo "FAILED: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" --strip >"$prefix.log" 2>&1 ||
  fail "cmake --install --strip: $(cat "$prefix.log")"
rm -f "$prefix.log"

program=$prefix/bin/dravseek
for file in "$program" "$prefix/share/doc/dravseek/copyright" "$prefix/share/doc/dravseek/DSEEK2_1.DOC"; do
  [ -f "$file" ] || fail "not installed: ${file#"$prefix"/}; installed: $(cd "$prefix" && find . -type f)"
done
ls "$prefix"/share/man/man1/dravseek.1* >/dev/null 2>&1 || fail "no manual page in share/man/man1"
ls "$prefix"/share/doc/dravseek/changelog* >/dev/null 2>&1 || fail "no changelog in share/doc/dravseek"

sections=$(readelf -S --wide "$program")
kept=$(grep -Eo ' \.(z?debug_[a-z_]*|symtab) ' <<<"$sections" | tr -d ' ' | tr '\n' ' ' || true)
[ -z "$kept" ] || fail "the installed program keeps $kept"

version=$("$program" --version </dev/null) || fail "the installed program's --version ended with $?"
[[ "${version%%$'\n'*}" =~ ^dravseek\ [0-9]+\.[0-9]+\.[0-9]+$ ]] || fail "--version says \"$version\""

readelf -h "$program" | grep -Eq 'Type: +DYN' || fail "not a position-independent executable"
readelf -l --wide "$program" | grep -q 'GNU_RELRO' || fail "no read-only relocations (relro)"
readelf -d "$program" | grep -Eq 'BIND_NOW|Flags:.* NOW' || fail "symbols are not bound at start (now)"
symbols=$(readelf --dyn-syms --wide "$program")
grep -q '__stack_chk_fail' <<<"$symbols" || fail "no stack protection (__stack_chk_fail)"
if [ "$fortify" = fortified ]; then
  grep -Eq '__[a-z_]+_chk(@|$| )' <<<"$symbols" || fail "no fortified library call (__*_chk)"
fi
echo "installed, stripped and hardened: $program"
