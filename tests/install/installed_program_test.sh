#!/usr/bin/env bash
# `cmake --install --strip` of a build tree into a fresh prefix: the program, its manual page,
# the user's guide, the sample list, the copyright file and the changelog are where a user and
# dpkg look for them, the guide and the sample list where the manual page says; the installed
# program holds no debug information, no symbol table and no compiler notes, still runs (on the
# sample list, as the manual page's first example), and carries the hardening of the build (a
# position-independent executable, read-only relocations bound at start, stack protection and,
# in an optimised build without sanitizers, the fortified library calls).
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
for file in "$program" "$prefix/share/doc/dravseek/copyright" "$prefix/share/doc/dravseek/DSEEK2_1.DOC" \
  "$prefix/share/doc/dravseek/examples/DRAV0494.NAM"; do
  [ -f "$file" ] || fail "not installed: ${file#"$prefix"/}; installed: $(cd "$prefix" && find . -type f)"
done
ls "$prefix"/share/man/man1/dravseek.1* >/dev/null 2>&1 || fail "no manual page in share/man/man1"
ls "$prefix"/share/doc/dravseek/changelog* >/dev/null 2>&1 || fail "no changelog in share/doc/dravseek"

sections=$(readelf -S --wide "$program")
kept=$(grep -Eo ' \.(z?debug_[a-z_]*|symtab|comment) ' <<<"$sections" | tr -d ' ' | tr '\n' ' ' || true)
[ -z "$kept" ] || fail "the installed program keeps $kept"

# The files the manual page names under the package's documentation folder, found under this
# prefix: the guide and the sample list among them.
page=$(zcat -f "$prefix"/share/man/man1/dravseek.1*)
named=$(grep -o '/usr/share/doc/dravseek/[A-Za-z0-9_./]*[A-Za-z0-9_]' <<<"$page" | sort -u)
for file in DSEEK2_1.DOC DRAV0494.NAM; do
  grep -q "/$file\$" <<<"$named" || fail "the manual page names no place for $file; it names: $named"
done
while read -r path; do
  [ -f "$prefix/share/${path#/usr/share/}" ] || fail "the manual page names $path; under the prefix there is no ${path#/usr/}"
done <<<"$named"
cmp -s "$prefix/share/doc/dravseek/examples/DRAV0494.NAM" "$(dirname "$0")/../../sample/DRAV0494.NAM" ||
  fail "the installed sample list is not the source's"

# The first try the manual page shows: the sample list copied to an empty directory and searched.
try=$prefix/try
mkdir "$try"
cp "$prefix/share/doc/dravseek/examples/DRAV0494.NAM" "$try/"
(cd "$try" && printf '0494\r\n1\r\nkettle\r\nN\r\n' | env -u DRAVSEEK_PRINTER "$program" >/dev/null 2>&1) ||
  fail "the installed program did not search the sample list (status $?)"
grep -aq 'RESULTS FROM kettle' "$try/RESULTS.TXT" || fail "RESULTS.TXT of the sample list holds no block for kettle"
[ "$(grep -aci kettle "$try/RESULTS.TXT")" -gt 1 ] || fail "RESULTS.TXT of the sample list holds no board with kettle"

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
