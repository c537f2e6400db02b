#!/usr/bin/env bash
# Builds the extension module into a private build directory and lays out an importable
# package beside it, so that several people can work in one tree at once:
#   tools/dev-module.sh build/mine && PYTHONPATH=build/mine/pkg .venv/bin/python -m pytest tests/python
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:?usage: tools/dev-module.sh BUILD_DIR}
export PATH="$PWD/.venv/bin:$PATH"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTAVREL_BUILD_MODULE=ON \
    -DTAVREL_BUILD_TESTS=OFF -DPython_EXECUTABLE="$PWD/.venv/bin/python" >/dev/null
cmake --build "$build" --target _tavrel
mkdir -p "$build/pkg/tavrel"
for f in python/tavrel/*.py; do ln -sf "$PWD/$f" "$build/pkg/tavrel/"; done
ln -sf "$PWD/$build"/src/_tavrel*.so "$build/pkg/tavrel/"
