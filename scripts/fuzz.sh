#!/usr/bin/env bash
# Fuzzes the settings reader and the render of what it reads, the picture decoders, the
# job file reader and the recovery copy's reader, for a bounded time.
#
#   scripts/fuzz.sh [seconds]     (default 60, shared by the four targets)
#
# Builds fuzz_settings, fuzz_picture, fuzz_jobs and fuzz_recovery with clang,
# AddressSanitizer and UndefinedBehaviorSanitizer in build-fuzz and runs each on its
# working corpus, fuzz-corpus-work/<target>/corpus: the seeds of fuzz/corpus/settings,
# fuzz/corpus/picture, fuzz/corpus/jobs and fuzz/corpus/recovery and what earlier runs
# found, kept from run to run. fuzz_picture runs for a third of the seconds, fuzz_jobs for
# a sixth, fuzz_recovery for a twelfth, fuzz_settings for the rest (each at least 1 s). Exits
# non-zero on any finding: a crash, a sanitizer report, a leak, an input that runs
# longer than its limit or takes more memory than its target may. The input behind a
# finding is kept in fuzz-corpus-work/<target>/artifacts.
#
# After a run without findings the working corpus is cut down to the inputs that add
# coverage (libFuzzer's -merge=1), so that it stays small as it carries over. To keep
# what it found for good, copy the few small inputs worth it into fuzz/corpus.
#
# The picture decoders promise to decode or refuse any file within 300 MiB and about a
# second, and run under those limits: no allocation above 300 MiB, 700 MiB resident
# (the sanitizers' shadow and quarantine on top of the 300), 3 s an input (for the
# sanitizers' slowdown on a shared machine).
#
# Settings inputs may be up to 1 MiB from the start (no length ramp): every field and a
# text of a megabyte, though a load accepts files up to 8 MiB (kMaxSettingsFileSize), so
# that a run stays quick; slow inputs (long texts) are picked less often than quick ones. Picture inputs grow up to 64 KiB, enough for every kind of header and a
# few rows; slow ones (pictures that claim the largest sizes) are picked less often too.
# Job inputs grow up to 64 KiB: many short records, quoting across chunk edges.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
if ! [[ "$seconds" =~ ^[1-9][0-9]*$ ]]; then
    echo "usage: $0 [seconds]   (a whole number above 0, default 60)" >&2
    exit 2
fi

build=build-fuzz
# A build folder configured with another compiler cannot be switched to clang.
if [[ -f "$build/CMakeCache.txt" ]] && ! grep -q '^CMAKE_CXX_COMPILER:[A-Z]*=.*clang++' "$build/CMakeCache.txt"; then
    rm -rf "$build"
fi
CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DLUMIVEX_SANITIZE=address,undefined -DLUMIVEX_FUZZ=ON \
    -DLUMIVEX_BUILD_APP=OFF -DLUMIVEX_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target fuzz_settings fuzz_picture fuzz_jobs fuzz_recovery

picture_seconds=$((seconds / 3 > 0 ? seconds / 3 : 1))
jobs_seconds=$((seconds / 6 > 0 ? seconds / 6 : 1))
recovery_seconds=$((seconds / 12 > 0 ? seconds / 12 : 1))
settings_seconds=$((seconds - picture_seconds - jobs_seconds - recovery_seconds > 0 ? seconds - picture_seconds - jobs_seconds - recovery_seconds : 1))

work=fuzz-corpus-work
export ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

# fuzz <target> <corpus folder> <seconds> [libFuzzer options...]
fuzz() {
    local target=$1 corpus=$2 time=$3
    shift 3
    local dir="$work/$target"
    rm -rf "$dir/artifacts"
    mkdir -p "$dir/corpus" "$dir/artifacts"
    cp "fuzz/corpus/$corpus"/* "$dir/corpus/"
    local status=0
    "$build/bin/$target" -max_total_time="$time" -timeout=10 -rss_limit_mb=2048 \
        -entropic_scale_per_exec_time=1 -print_final_stats=1 "$@" \
        -artifact_prefix="$dir/artifacts/" \
        "$dir/corpus" 2>&1 | tee "$dir/fuzz.log" || status=$?
    if [[ $status -ne 0 ]] || compgen -G "$dir/artifacts/*" >/dev/null; then
        echo "$target found a fault (exit $status); inputs in $dir/artifacts:" >&2
        ls -l "$dir/artifacts" >&2
        return 1
    fi
    rm -rf "$dir/kept"
    mkdir -p "$dir/kept"
    if "$build/bin/$target" -merge=1 "$@" "$dir/kept" "$dir/corpus" >"$dir/merge.log" 2>&1; then
        rm -rf "$dir/corpus"
        mv "$dir/kept" "$dir/corpus"
    else
        echo "$target: the working corpus could not be cut down, see $dir/merge.log" >&2
    fi
    local runs
    runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$dir/fuzz.log" | grep -o '[0-9]*$' || true)
    echo "$target: no findings in ${time} s, ${runs:-?} inputs run"
}

status=0
fuzz fuzz_settings settings "$settings_seconds" -max_len=1048576 -len_control=0 || status=1
fuzz fuzz_picture picture "$picture_seconds" -max_len=65536 \
    -malloc_limit_mb=300 -rss_limit_mb=700 -timeout=3 || status=1
fuzz fuzz_jobs jobs "$jobs_seconds" -max_len=65536 || status=1
fuzz fuzz_recovery recovery "$recovery_seconds" -max_len=65536 || status=1
exit $status
