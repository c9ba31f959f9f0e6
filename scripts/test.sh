#!/usr/bin/env bash
# Builds and runs every test: a warnings-as-errors build, then the same suite under
# AddressSanitizer with UndefinedBehaviorSanitizer, then under ThreadSanitizer.
# Tests that need root or network namespaces run when started as root and skip otherwise.
# Usage: scripts/test.sh [plain|asan|tsan]...   (default: all three)
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

jobs=$(nproc)
variants=("$@")
[ ${#variants[@]} -eq 0 ] && variants=(plain asan tsan)

run_variant() {
    local name=$1 sanitize=$2 dir=build-$1
    echo "=== $name build ==="
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORDALIS_WERROR=ON \
        -DORDALIS_SANITIZE="$sanitize" -DORDALIS_BUILD_BENCH=$([ "$name" = plain ] && echo ON || echo OFF) >/dev/null
    cmake --build "$dir" -j "$jobs"
    echo "=== $name tests ==="
    (cd "$dir" && ctest --output-on-failure --timeout 600 -j "$jobs")
}

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export LSAN_OPTIONS="suppressions=$(pwd)/scripts/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$(pwd)/scripts/tsan.supp"

for variant in "${variants[@]}"; do
    case $variant in
        plain) run_variant plain "" ;;
        asan) run_variant asan "address,undefined" ;;
        tsan) run_variant tsan "thread" ;;
        *) echo "unknown variant: $variant (plain, asan or tsan)" >&2; exit 1 ;;
    esac
done
