#!/usr/bin/env bash
# Installs what building and testing DRAVSEEK needs and a fresh Debian machine may lack. The fuzz
# build (scripts/fuzz.sh), the benchmark (bench/run.sh) and the package test
# (scripts/package-test.sh) install their own extra tools.
#
# clang-format and clang-tidy are for scripts/lint.sh, which CI runs over src and tests.
#
# The print scheduler's client library links the program; the scheduler itself (cups-daemon) is
# there for the tests, which start private ones of their own and never use the machine's. Its
# install must neither start the machine's scheduler nor fail where no service can start (a
# container): while it is installed, services are held back as Debian's policy-rc.d allows,
# unless the machine has a policy of its own already.
#
# The scan searches the blocks of a long list for its rarer words with Hyperscan's literal sets
# where Debian has the library (x86-64); elsewhere the build leaves it out, and every word has
# its own pair filter.
set -euo pipefail
here=$(dirname "$0")
literalSet=()
[ "$(dpkg --print-architecture)" != amd64 ] || literalSet=(libhyperscan-dev)
"$here/apt-install.sh" cmake ninja-build g++ pkg-config libgtest-dev libgmock-dev \
  libvterm-dev libncurses-dev mandoc libcups2-dev cups-client clang-format clang-tidy \
  "${literalSet[@]}"

if ! dpkg-query -W -f='${Status}' cups-daemon 2>/dev/null | grep -q "install ok installed"; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  policy=/usr/sbin/policy-rc.d
  ours=0
  if [ ! -e "$policy" ]; then
    printf '#!/bin/sh\n# Held back while dravseek'"'"'s install-deps.sh installs the print scheduler.\nexit 101\n' |
      $sudo tee "$policy" >/dev/null
    $sudo chmod 755 "$policy"
    ours=1
  fi
  status=0
  "$here/apt-install.sh" cups-daemon || status=$?
  [ "$ours" -eq 0 ] || $sudo rm -f "$policy"
  exit "$status"
fi
