#!/usr/bin/env bash
# Builds the libFuzzer targets (fuzz/, clang with AddressSanitizer and UBSan, core libraries
# only: no Qt part is built) in build-fuzz and runs each for SECONDS (default 30) on a scratch
# copy of its seed corpus, so the corpus in the repository never grows. Prints each target's
# executions and coverage; fails when any target crashes, leaks, times out or breaks one of
# its checks. A crashing input is kept in build-fuzz/fuzz-artifacts/TARGET/.
#   scripts/fuzz.sh [SECONDS]
#   scripts/fuzz.sh --build-only     (builds the targets and runs none)
# ORDALIS_FUZZ_TARGETS="fuzz_base64 fuzz_smtp_reply" runs only those targets.
# ORDALIS_FUZZ_RUNS=1000000 runs each target for that many executions instead of SECONDS.
set -euo pipefail

build_only=0
if [ "${1:-}" = --build-only ]; then
    build_only=1
    shift
fi
seconds=${1:-30}
if ! [[ "$seconds" =~ ^[0-9]+$ ]] || [ "$seconds" -lt 1 ]; then
    echo "usage: scripts/fuzz.sh [SECONDS]" >&2
    exit 2
fi
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build-fuzz

for tool in clang clang++ cmake ninja; do
    if ! command -v "$tool" >/dev/null; then
        echo "fuzz: $tool is missing: install the Debian packages clang, libclang-rt-14-dev, cmake and ninja-build" >&2
        exit 1
    fi
done

started=$SECONDS
# Optimised for speed of execution; line tables are all that a crash's stack needs, and they
# build faster than full debugging information.
optimise="-O2 -gline-tables-only -DNDEBUG"
CC=clang CXX=clang++ nice -n 10 cmake -S "$root" -B "$build" -G Ninja \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="$optimise" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$optimise" \
    -DORDALIS_FUZZ=ON -DORDALIS_BUILD_TESTS=OFF -DORDALIS_BUILD_BENCH=OFF \
    -DORDALIS_WERROR=OFF -DORDALIS_SANITIZE= -DCMAKE_DISABLE_PRECOMPILE_HEADERS=ON >/dev/null
nice -n 10 cmake --build "$build" --target fuzz_targets
built=$SECONDS
[ "$build_only" = 1 ] && exit 0

if [ -n "${ORDALIS_FUZZ_TARGETS:-}" ]; then
    read -r -a targets <<<"$ORDALIS_FUZZ_TARGETS"
else
    targets=()
    for source in "$root"/fuzz/fuzz_*.cpp; do
        targets+=("$(basename "$source" .cpp)")
    done
fi

# The corpora and the targets' own files (kept by a crash) go to one scratch folder, in memory
# where /dev/shm exists.
if [ -d /dev/shm ]; then
    scratch=$(mktemp -d -p /dev/shm ordalis-fuzz-run.XXXXXX)
else
    scratch=$(mktemp -d)
fi
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/files"
export ORDALIS_FUZZ_SCRATCH=$scratch/files
# Leaks are checked; a smaller quarantine and shorter allocation stacks keep SQLite's many
# allocations cheap.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:quarantine_size_mb=16:malloc_context_size=8}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

failed=()
summary=()
for target in "${targets[@]}"; do
    binary=$build/fuzz/$target
    if [ ! -x "$binary" ]; then
        echo "fuzz: $binary was not built" >&2
        failed+=("$target")
        continue
    fi
    corpus=$scratch/$target
    mkdir -p "$corpus"
    if [ -d "$root/fuzz/corpus/$target" ]; then
        cp -R "$root/fuzz/corpus/$target/." "$corpus/"
    fi
    artifacts=$build/fuzz-artifacts/$target
    mkdir -p "$artifacts"
    # The stored-scan reader bounds the memory a scan file takes: whole files get 512 MB.
    rss_limit=2048
    if [ "$target" = fuzz_scan_database ]; then
        rss_limit=512
    fi
    options=(-print_final_stats=1 -timeout=20 -rss_limit_mb=$rss_limit -artifact_prefix="$artifacts/")
    if [ -n "${ORDALIS_FUZZ_RUNS:-}" ]; then
        options+=(-runs="$ORDALIS_FUZZ_RUNS")
    else
        options+=(-max_total_time="$seconds")
    fi
    if [ -f "$root/fuzz/$target.dict" ]; then
        options+=(-dict="$root/fuzz/$target.dict")
    fi
    log=$scratch/$target.log
    echo "fuzz: $target for ${seconds}s"
    status=0
    nice -n 10 "$binary" "${options[@]}" "$corpus" >"$log" 2>&1 || status=$?
    # A run that crashes while loading its corpus prints neither figure.
    executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1 || true)
    coverage=$({ grep -o 'cov: [0-9]*' "$log" || true; } | tail -n 1 | sed 's/cov: //')
    features=$({ grep -o 'ft: [0-9]*' "$log" || true; } | tail -n 1 | sed 's/ft: //')
    line=$(printf '%-24s %12s executions  cov %6s  ft %6s' "$target" "${executions:-?}" \
        "${coverage:-?}" "${features:-?}")
    if [ "$status" -ne 0 ]; then
        line+="  FAILED (exit $status)"
        failed+=("$target")
        echo "fuzz: $target failed; the end of its log:" >&2
        tail -n 60 "$log" >&2
        echo "fuzz: crashing inputs are in $artifacts" >&2
    fi
    summary+=("$line")
done

echo
each=${seconds}s
[ -n "${ORDALIS_FUZZ_RUNS:-}" ] && each="$ORDALIS_FUZZ_RUNS runs"
echo "fuzz: $each per target; build $((built - started))s, runs $((SECONDS - built))s"
printf '%s\n' "${summary[@]}"
echo "fuzz: $((${#targets[@]} - ${#failed[@]})) passed, ${#failed[@]} failed"
if [ ${#failed[@]} -ne 0 ]; then
    echo "fuzz: failed: ${failed[*]}" >&2
    exit 1
fi
