#!/usr/bin/env bash
# The project's whole set-up and its two commands:
#   ./dev.sh demo   builds and installs tavrel, writes a sample WRF file and prints diagnostics
#   ./dev.sh test   builds everything and runs all tests (C++ through CTest, Python through pytest)
set -euo pipefail
cd "$(dirname "$0")"
ROOT=$PWD
VENV=$ROOT/.venv
APT_PACKAGES=(g++ make pkg-config libdeflate-dev libicu-dev libtbb-dev libgtest-dev)

log() { printf '== %s\n' "$*"; }

as_root() { if [ "$(id -u)" = 0 ]; then "$@"; else sudo "$@"; fi; }

ensure_apt_packages() {
    local missing=()
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
    done
    if [ ${#missing[@]} -gt 0 ]; then
        log "installing Debian packages: ${missing[*]}"
        as_root apt-get update -qq
        DEBIAN_FRONTEND=noninteractive as_root apt-get install -y -qq "${missing[@]}" >/dev/null
    fi
}

is_python313() { [ -x "$1" ] && "$1" -c 'import sys; sys.exit(sys.version_info[:2] != (3, 13))' 2>/dev/null; }

find_python() {
    local candidates=()
    command -v pyenv >/dev/null 2>&1 && candidates+=("$(pyenv root)"/versions/3.13*/bin/python3.13)
    candidates+=("$HOME"/.pyenv/versions/3.13*/bin/python3.13 /usr/local/bin/python3.13 /usr/bin/python3.13)
    for c in "${candidates[@]}"; do
        if is_python313 "$c"; then echo "$c"; return; fi
    done
    ensure_apt_packages python3.13-dev python3.13-venv
    echo /usr/bin/python3.13
}

ensure_venv() {
    ensure_apt_packages "${APT_PACKAGES[@]}"
    if ! is_python313 "$VENV/bin/python"; then
        local py
        py=$(find_python)
        log "creating .venv with $py"
        rm -rf "$VENV"
        "$py" -m venv "$VENV"
    fi
    local stamp
    stamp="$VENV/.requirements-$(sha256sum requirements-dev.txt | cut -c1-16)"
    if [ ! -f "$stamp" ]; then
        log "installing the Python build and test requirements"
        "$VENV/bin/python" -m pip install -q --disable-pip-version-check -r requirements-dev.txt
        touch "$stamp"
    fi
    export PATH="$VENV/bin:$PATH"
}

install_package() {
    log "building and installing tavrel"
    "$VENV/bin/python" -m pip install -q --disable-pip-version-check --no-build-isolation --no-deps .
}

run_cpp_tests() {
    # The C++ tests (unit and mutation) run under AddressSanitizer and UndefinedBehaviorSanitizer.
    local build=$ROOT/build/cpp-sanitized
    log "building the C++ tests"
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DTAVREL_BUILD_MODULE=OFF -DTAVREL_BUILD_TESTS=ON -DTAVREL_SANITIZE=ON \
        -DTAVREL_TEST_PYTHON="$VENV/bin/python" >/dev/null
    cmake --build "$build" -j "$(nproc)"
    log "running the C++ tests"
    ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
}

run_python_tests() {
    log "running the Python tests"
    "$VENV/bin/python" -m pytest -q tests/python
}

case "${1:-}" in
    test)
        ensure_venv
        install_package
        run_cpp_tests
        run_python_tests
        ;;
    demo)
        ensure_venv
        install_package
        "$VENV/bin/python" -m tavrel.demo "${@:2}"
        ;;
    *)
        echo "usage: ./dev.sh demo | test" >&2
        exit 2
        ;;
esac
