#!/usr/bin/env bash
# Builds vexa and runs its tests, installing what is needed first.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh
cmake --preset default
cmake --build --preset default
ctest --preset default
