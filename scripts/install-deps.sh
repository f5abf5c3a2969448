#!/usr/bin/env bash
# Installs what building and testing DRAVSEEK needs and a fresh Debian machine may lack. The fuzz
# build (scripts/fuzz.sh), the benchmark (bench/run.sh) and the package test
# (scripts/package-test.sh) install their own extra tools.
set -euo pipefail
"$(dirname "$0")/apt-install.sh" cmake ninja-build g++ pkg-config libgtest-dev libgmock-dev \
  libvterm-dev libncurses-dev mandoc
