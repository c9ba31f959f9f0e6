#!/usr/bin/env bash
# Builds and runs every test: a warnings-as-errors build configured as the Debian package is
# built (its tests include making and checking the package from that very tree), then the same
# suite under AddressSanitizer with UndefinedBehaviorSanitizer, then the tests that start
# threads under ThreadSanitizer. Tests that need root or network namespaces run when started as
# root (and must: one that cannot fails) and skip otherwise. Then each fuzz target runs
# briefly; the format of every C++ file is checked first.
# While one pass runs its tests, the next pass builds beside it at idle priority, on the CPU
# time that the tests leave unused (they wait on timers, the network and other processes).
# Usage: scripts/test.sh [format|plain|asan|tsan|fuzz]...   (default: all five)
# At the end each step's time is printed; ORDALIS_TEST_SERIAL=1 builds nothing beside tests.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
source scripts/package-flags.sh

jobs=$(nproc)
variants=("$@")
[ ${#variants[@]} -eq 0 ] && variants=(format plain asan tsan fuzz)
for variant in "${variants[@]}"; do
    case $variant in
        format | plain | asan | tsan | fuzz) ;;
        *) echo "unknown variant: $variant (plain, asan, tsan, fuzz or format)" >&2; exit 1 ;;
    esac
done

# As root the tests that need root, network namespaces or the lab must run: one that cannot
# fails instead of skipping, so a green run means the real-network tests ran.
if [ "$(id -u)" -eq 0 ]; then
    export ORDALIS_REQUIRE_LAB=${ORDALIS_REQUIRE_LAB:-1}
fi

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export LSAN_OPTIONS="suppressions=$(pwd)/scripts/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$(pwd)/scripts/tsan.supp"

steps=()
step_started=0
begin_step() {
    echo "=== $1 ==="
    step_started=$SECONDS
}
end_step() {
    steps+=("$(printf '%-34s %5d s' "$1" $((SECONDS - step_started)))")
}

# Every C++ file is in the repository's .clang-format style.
check_format() {
    local unformatted
    unformatted=$(git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run 2>&1 | grep -o '^[^:]*:[0-9]*' | cut -d: -f1 | sort -u || true)
    if [ -n "$unformatted" ]; then
        echo "these files are not in the .clang-format style (run clang-format -i on them):" >&2
        echo "$unformatted" >&2
        return 1
    fi
}

configure() {
    case $1 in
        plain)
            package_configure build-plain -DORDALIS_WERROR=ON -DORDALIS_BUILD_TESTS=ON \
                -DORDALIS_BUILD_BENCH=ON >/dev/null
            ;;
        asan | tsan)
            local sanitize=address,undefined
            [ "$1" = tsan ] && sanitize=thread
            cmake -S . -B "build-$1" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
                -DORDALIS_WERROR=ON -DORDALIS_SANITIZE="$sanitize" -DORDALIS_BUILD_BENCH=OFF \
                -DORDALIS_PACKAGE_TREE=OFF >/dev/null
            ;;
    esac
}

# Builds one pass: build NAME [PREFIX...], where PREFIX is a command that runs the build (the
# background build passes one that lowers its priority).
build() {
    local name=$1
    shift
    if [ "$name" = fuzz ]; then
        "$@" bash scripts/fuzz.sh --build-only
    else
        configure "$name"
        "$@" cmake --build "build-$name" -j "$jobs"
    fi
}

# The build of the next pass, started in the background while this pass's tests run.
background_name=""
background_pid=""
background_log=""
background_started=0
start_background_build() {
    background_name=$1
    background_log=$(mktemp)
    background_started=$SECONDS
    echo "=== $1 build starts beside the tests (idle priority; output at its end) ==="
    build "$1" chrt --idle 0 nice -n 19 >"$background_log" 2>&1 &
    background_pid=$!
}
wait_background_build() {
    [ -n "$background_pid" ] || return 0
    local status=0
    echo "=== $background_name build (begun beside the previous tests) ==="
    wait "$background_pid" || status=$?
    # Ninja's progress lines are left out: the build's warnings and errors are what matters.
    grep -v '^\[[0-9]*/[0-9]*\] ' "$background_log" || true
    rm -f "$background_log"
    steps+=("$(printf '%-34s %5d s' "$background_name build (from its start)" \
        $((SECONDS - background_started)))")
    background_pid=""
    if [ "$status" -ne 0 ]; then
        echo "the $background_name build failed (exit $status)" >&2
        exit "$status"
    fi
}
# A failed step ends the run: the build beside it goes too, with every process it started.
kill_tree() {
    local child
    for child in $(pgrep -P "$1" || true); do
        kill_tree "$child"
    done
    kill "$1" 2>/dev/null || true
}
trap '[ -n "$background_pid" ] && kill_tree "$background_pid"; true' EXIT

run_tests() {
    local name=$1
    (cd "build-$name" && ctest --output-on-failure --timeout 600 -j "$jobs")
}

# The passes that build something, in the order given.
builds=()
for variant in "${variants[@]}"; do
    [ "$variant" != format ] && builds+=("$variant")
done
next_build() {
    local i
    for i in "${!builds[@]}"; do
        if [ "${builds[$i]}" = "$1" ] && [ $((i + 1)) -lt ${#builds[@]} ]; then
            echo "${builds[$((i + 1))]}"
            return
        fi
    done
}

for variant in "${variants[@]}"; do
    if [ "$variant" = format ]; then
        begin_step "format"
        check_format
        end_step "format"
        continue
    fi
    if [ "$background_name" = "$variant" ]; then
        wait_background_build
    else
        begin_step "$variant build"
        build "$variant"
        end_step "$variant build"
    fi
    background_name=""
    next=$(next_build "$variant")
    if [ -n "$next" ] && [ "${ORDALIS_TEST_SERIAL:-0}" != 1 ]; then
        start_background_build "$next"
    fi
    if [ "$variant" = fuzz ]; then
        begin_step "fuzz runs, ${ORDALIS_FUZZ_SECONDS:-10} s each"
        bash scripts/fuzz.sh "${ORDALIS_FUZZ_SECONDS:-10}"
        end_step "fuzz runs"
    else
        begin_step "$variant tests"
        run_tests "$variant"
        end_step "$variant tests"
    fi
done

echo "=== times ==="
printf '%s\n' "${steps[@]}"
printf '%-34s %5d s\n' "total" "$SECONDS"
