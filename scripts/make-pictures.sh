#!/usr/bin/env bash
# Builds the program and takes the README's pictures of its screens anew, into docs/pictures.
# The test pictures_up_to_date fails until pictures that differ from the program are replaced.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j6 --target make_pictures
mkdir -p docs/pictures
build/tests/e2e/pictures/make_pictures docs/pictures
git status --short docs/pictures 2>/dev/null || true
