#!/usr/bin/env bash
# Builds and runs every test: a warnings-as-errors build, then the same suite under
# AddressSanitizer with UndefinedBehaviorSanitizer, then under ThreadSanitizer.
# Tests that need root or network namespaces run when started as root (and must: one that
# cannot fails) and skip otherwise. Then each fuzz target runs briefly, and the format of every
# C++ file is checked first.
# Usage: scripts/test.sh [format|plain|asan|tsan|fuzz]...   (default: all five)
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

jobs=$(nproc)
variants=("$@")
[ ${#variants[@]} -eq 0 ] && variants=(format plain asan tsan fuzz)

# As root the tests that need root, network namespaces or the lab must run: one that cannot
# fails instead of skipping, so a green run means the real-network tests ran.
if [ "$(id -u)" -eq 0 ]; then
    export ORDALIS_REQUIRE_LAB=${ORDALIS_REQUIRE_LAB:-1}
fi

# Every C++ file is in the repository's .clang-format style.
check_format() {
    echo "=== format ==="
    local unformatted
    unformatted=$(git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run 2>&1 | grep -o '^[^:]*:[0-9]*' | cut -d: -f1 | sort -u || true)
    if [ -n "$unformatted" ]; then
        echo "these files are not in the .clang-format style (run clang-format -i on them):" >&2
        echo "$unformatted" >&2
        return 1
    fi
}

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
        fuzz)
            echo "=== fuzz targets, ${ORDALIS_FUZZ_SECONDS:-10} s each ==="
            bash scripts/fuzz.sh "${ORDALIS_FUZZ_SECONDS:-10}"
            ;;
        format) check_format ;;
        *) echo "unknown variant: $variant (plain, asan, tsan, fuzz or format)" >&2; exit 1 ;;
    esac
done
