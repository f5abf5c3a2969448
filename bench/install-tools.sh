#!/usr/bin/env bash
# Installs what only the benchmark needs: hyperfine for the timings, ripgrep beside grep, python3
# for the checks and the pseudo-terminal driver, and /usr/bin/time for the peak memory.
set -euo pipefail
"$(dirname "$0")/../scripts/apt-install.sh" hyperfine ripgrep python3 time
