#!/usr/bin/env bash
# Builds the Debian package, checks it with lintian (any error, warning or pedantic fault fails),
# installs it, runs the installed program once on the sample list it installs, and removes the
# package again. Needs root or sudo; reads nothing from its own standard input.
# Leaves the machine without the dravseek package, even if it was installed before.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=$root/build/package

step() { echo "package-test: $*"; }
fail() { echo "package-test: FAILED: $*" >&2; exit 1; }

sudo=""
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || fail "not root and sudo is not installed"
  sudo="sudo"
fi
export DEBIAN_FRONTEND=noninteractive

installed_by_us=0
work=""
cleanup() {
  [ -z "$work" ] || rm -rf "$work"
  if [ "$installed_by_us" -eq 1 ]; then
    $sudo dpkg --remove dravseek >/dev/null 2>&1 </dev/null || true
  fi
}
trap cleanup EXIT

is_installed() {
  dpkg-query -W -f='${Status}' dravseek 2>/dev/null | grep -q "install ok installed"
}

step "installing the build tools"
scripts/install-deps.sh </dev/null
# The package checker, and dpkg-shlibdeps and file for the versioned dependencies.
scripts/apt-install.sh lintian dpkg-dev file </dev/null

step "building in $build"
generator=()
command -v ninja >/dev/null && generator=(-G Ninja)
cmake -S . -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF
cmake --build "$build" -j6
[ -f "$build/CPackConfig.cmake" ] ||
  fail "no $build/CPackConfig.cmake: CMakeLists.txt must include cmake/packaging.cmake"

step "making the package"
rm -f "$build"/dravseek_*.deb
(cd "$build" && cpack -G DEB)
debs=("$build"/dravseek_*.deb)
[ -f "${debs[0]}" ] || fail "cpack made no dravseek_*.deb in $build"
[ ${#debs[@]} -eq 1 ] || fail "more than one package in $build: ${debs[*]}"
deb=${debs[0]}
dpkg-deb --info "$deb"
contents=$(dpkg-deb --contents "$deb")
grep -q ' \./usr/bin/dravseek$' <<<"$contents" || fail "$deb holds no /usr/bin/dravseek"
grep -Eq ' \./usr/share/man/man1/dravseek\.1(\.gz)?$' <<<"$contents" ||
  fail "$deb holds no manual page in /usr/share/man/man1"
grep -q ' \./usr/share/doc/dravseek/DSEEK2_1\.DOC$' <<<"$contents" || fail "$deb holds no user's guide DSEEK2_1.DOC"
grep -q ' \./usr/share/doc/dravseek/examples/DRAV0494\.NAM$' <<<"$contents" || fail "$deb holds no sample list to try"
depends=$(dpkg-deb --field "$deb" Depends)
grep -q 'libtinfo' <<<"$depends" || fail "the package does not depend on libtinfo (Depends: $depends)"

step "lintian --pedantic $deb"
# --fail-on: lintian's exit status tells; its output is shown either way. Informational tags
# (the program's own spelling "SCANING", for one) are not faults, save those that find
# something strip could still take out of the binary.
if ! lint=$(lintian --pedantic --fail-on error,warning,pedantic --display-info "$deb" 2>&1); then
  fail "lintian finds errors, warnings or pedantic faults in $deb:
$lint"
fi
! grep -Eq 'binary-has-unneeded-section|unstripped-binary' <<<"$lint" ||
  fail "lintian finds what the binary need not hold in $deb:
$lint"
[ -z "$lint" ] || echo "$lint"

if is_installed; then
  step "dravseek is installed already; it is replaced now and removed at the end"
fi
step "installing $deb"
installed_by_us=1
if command -v apt-get >/dev/null; then
  $sudo apt-get install -y -qq "$deb" </dev/null
else
  $sudo dpkg --install "$deb" </dev/null
fi
is_installed || fail "dpkg does not list dravseek as installed after installing $deb"

binary=$(dpkg-query -L dravseek | grep '/bin/dravseek$') || fail "the installed package lists no binary"
hash -r
found=$(command -v dravseek) || fail "dravseek is not found in PATH ($PATH)"
[ "$found" = "$binary" ] || fail "PATH finds $found before the installed $binary"
step "command -v dravseek: $found"
sections=$(readelf -S --wide "$binary") || fail "readelf -S $binary: $sections"
! grep -Eq ' \.(z?debug_[a-z_]*|symtab) ' <<<"$sections" ||
  fail "$binary keeps debug information or a symbol table: $(grep -Eo '\.(z?debug_[a-z_]*|symtab)' <<<"$sections" | tr '\n' ' ')"
version=$(dravseek --version </dev/null) || fail "dravseek --version ended with status $?"
version=${version%%$'\n'*}
[ "$version" = "dravseek $(dpkg-deb --field "$deb" Version)" ] ||
  fail "dravseek --version says \"$version\"; the package is version $(dpkg-deb --field "$deb" Version)"
step "dravseek --version: $version"

page=$(dpkg-query -L dravseek | grep -E '/man1/dravseek\.1(\.gz)?$' || true)
if [ -n "$page" ] && [ -f "$page" ]; then
  if man --version 2>/dev/null | grep -q "^man "; then
    where=$(man -w dravseek 2>&1) || fail "man -w dravseek: $where"
    [ "$where" = "$page" ] || fail "man -w dravseek gives $where, not the installed $page"
    step "man -w dravseek: $where"
    warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "man --warnings on $page: $warnings"
  else
    step "man-db is not installed; $page exists"
  fi
  if command -v mandoc >/dev/null; then
    lint=$(zcat -f "$page" | mandoc -T lint -W warning 2>&1) || fail "mandoc -T lint on $page: $lint"
    step "mandoc -T lint: clean"
  fi
elif grep -hsq '^path-exclude.*/usr/share/man' /etc/dpkg/dpkg.cfg.d/*; then
  step "this system's dpkg leaves manual pages out (path-exclude); not checking the page"
else
  fail "the manual page of the package is not installed"
fi

step "running the installed program on the sample list, as the manual page's first example does"
work=$(mktemp -d)
cp /usr/share/doc/dravseek/examples/DRAV0494.NAM "$work/" || fail "the package installed no sample list"
status=0
(cd "$work" && printf '0494\r\n1\r\nkettle\r\nN\r\n' |
  env -u DRAVSEEK_PRINTER timeout 60 dravseek >screen.txt 2>stderr.txt) || status=$?
[ "$status" -eq 0 ] || fail "dravseek ended with status $status (124: it did not end within 60 s);
standard output: $(cat -v "$work/screen.txt")
standard error: $(cat -v "$work/stderr.txt")"
[ -f "$work/RESULTS.TXT" ] || fail "no RESULTS.TXT after the run; screen: $(cat -v "$work/screen.txt")"
grep -aq 'RESULTS FROM' "$work/RESULTS.TXT" ||
  fail "RESULTS.TXT holds no RESULTS FROM: $(cat -v "$work/RESULTS.TXT")"

# The whole file, byte for byte: heading, the word's block with every sample line that holds
# kettle in any case (the sample's own lines already end in CR LF), and the form-feed line.
{
  printf '###-###-####   ------------BBS NAME----------- -BBS PROG.-INFO-SINCE-\r\n'
  printf '\v\r\nRESULTS FROM kettle\r\n\v\r\n'
  LC_ALL=C grep -ai 'kettle' sample/DRAV0494.NAM
  printf '\f\r\n'
} >"$work/expected.txt"
cmp -s "$work/expected.txt" "$work/RESULTS.TXT" ||
  fail "RESULTS.TXT differs from what the sample gives;
expected: $(cat -v "$work/expected.txt")
found:    $(cat -v "$work/RESULTS.TXT")"
for temporary in TEMPLIST.DAT A.INF; do
  [ ! -e "$work/$temporary" ] || fail "$temporary is still there after a normal end"
done

step "removing the package"
if command -v apt-get >/dev/null; then
  $sudo apt-get remove -y -qq dravseek </dev/null
else
  $sudo dpkg --remove dravseek </dev/null
fi
installed_by_us=0
! is_installed || fail "dpkg still lists dravseek as installed after removing it"
[ ! -e "$binary" ] || fail "$binary is still there after removing the package"
[ -z "$page" ] || [ ! -e "$page" ] || fail "$page is still there after removing the package"
hash -r
if found=$(command -v dravseek); then
  [ "$found" != "$binary" ] || fail "PATH still finds $binary"
  step "note: another dravseek stays in PATH at $found"
fi

step "passed"
