#!/usr/bin/env bash
# Builds the program and takes the README's pictures of its screens anew, into docs/pictures.
# The test pictures_up_to_date fails while the kept pictures differ from what the program shows.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset default >/dev/null
cmake --build --preset default --target make_pictures
mkdir -p docs/pictures
build/default/tests/e2e/pictures/make_pictures docs/pictures
git status --short docs/pictures 2>/dev/null || true
