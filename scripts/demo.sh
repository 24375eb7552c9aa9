#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds qlxbuild and runs it on the bundled sample; the
# dictionary (.qlx) and its data archive (.qld) are left in samples/out/.
# Usage: bash scripts/demo.sh [--no-install]   (--no-install skips the package installation)
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "${1:-}" != "--no-install" ]; then
  bash scripts/install-deps.sh
fi
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$(nproc)" --target qlxbuild
mkdir -p samples/out
echo "== qlxbuild sample.cfg (in samples/)"
(cd samples && ../build/cli/qlxbuild --no-progress sample.cfg)
echo "== Output folder: $(pwd)/samples/out"
ls -l samples/out
