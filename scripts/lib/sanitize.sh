# SPDX-License-Identifier: GPL-3.0-or-later
# Licensed under the GNU General Public License, version 3 or later; see LICENSE.
# shellcheck shell=bash
# The memory and input safety checks of scripts/test: the suite again under
# ASan and UBSan in build-asan/, and the libFuzzer targets for a bounded run
# from the committed seeds. Sourced after setup.sh; defines things only.
#
# A long fuzz run of one target, by hand (stop it with Ctrl+C; an input that
# fails is kept as build-asan/fuzz-crashes/crash-*):
#   scripts/fuzz settings 3600      (or any of SONVARO_FUZZ_TARGETS)

SONVARO_ASAN_BUILD="$SONVARO_ROOT/build-asan"

# clang with its sanitizer and libFuzzer run-time libraries (Debian 12).
SONVARO_SANITIZER_PACKAGES=(
    clang
    libclang-rt-14-dev
)

# Every target, by the name scripts/fuzz takes and its seeds' folder.
SONVARO_FUZZ_TARGETS=(settings tokenizer lockfile proclocks devices bus commandline message)

# Inputs per target in scripts/test: a few seconds each on a slow machine.
# The command lines go through QCommandLineParser, a hundred times slower
# an input than the plain readers.
SONVARO_FUZZ_RUNS=${SONVARO_FUZZ_RUNS:-500000}
SONVARO_FUZZ_SLOW_RUNS=${SONVARO_FUZZ_SLOW_RUNS:-50000}

sonvaro_sanitizer_build()
{
    if ! command -v clang++ >/dev/null 2>&1; then
        sonvaro_log "No clang++: skipping the sanitizer build and the fuzzers. Install: ${SONVARO_SANITIZER_PACKAGES[*]}"
        return 2
    fi
    if [[ ! -f $SONVARO_ASAN_BUILD/CMakeCache.txt ]]; then
        CC=clang CXX=clang++ cmake -S "$SONVARO_ROOT" -B "$SONVARO_ASAN_BUILD" \
            -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSONVARO_SANITIZE=ON -DSONVARO_FUZZ=ON ||
            return 1
    fi
    cmake --build "$SONVARO_ASAN_BUILD" --parallel "$(sonvaro_jobs)"
}

sonvaro_sanitizer_suite()
{
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1 \
        UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        QT_QPA_PLATFORM=offscreen \
        ctest --test-dir "$SONVARO_ASAN_BUILD" --output-on-failure --no-tests=error \
        --parallel "$(sonvaro_jobs)"
}

# sonvaro_fuzz TARGET RUNS|SECONDS [seconds]: new inputs go to a temporary
# directory; the committed seeds are only read.
sonvaro_fuzz()
{
    local name=$1 amount=$2 unit=${3:-runs} program seeds work status=0
    case $name in
    settings) program=fuzz_settings_reader ;;
    tokenizer) program=fuzz_sim_tokenizer ;;
    lockfile) program=fuzz_lock_file ;;
    proclocks) program=fuzz_proc_locks ;;
    devices) program=fuzz_device_choices ;;
    bus) program=fuzz_bus_arguments ;;
    commandline) program=fuzz_command_lines ;;
    message) program=fuzz_remote_message ;;
    *) sonvaro_log "No fuzz target '$name' (${SONVARO_FUZZ_TARGETS[*]})"; return 2 ;;
    esac
    seeds="$SONVARO_ROOT/fuzz/corpus/$name"
    work=$(mktemp -d) || return 1
    local limit=(-runs="$amount") max_len=512
    # Past its limit a message is refused whole; the fuzzer tries that too.
    [[ $name == message ]] && max_len=$((512 + 64))
    [[ $unit == seconds ]] && limit=(-max_total_time="$amount")
    mkdir -p "$SONVARO_ASAN_BUILD/fuzz-crashes" || return 1
    "$SONVARO_ASAN_BUILD/fuzz/$program" "${limit[@]}" -max_len="$max_len" -seed=1 \
        -artifact_prefix="$SONVARO_ASAN_BUILD/fuzz-crashes/" \
        -print_final_stats=1 "$work" "$seeds" || status=$?
    rm -rf -- "$work"
    return "$status"
}

sonvaro_sanitizer_checks()
{
    local built=0
    sonvaro_sanitizer_build || built=$?
    ((built == 2)) && return 0
    ((built == 0)) || { sonvaro_log "Sanitizer build failed."; return 1; }
    sonvaro_sanitizer_suite || { sonvaro_log "The suite failed under ASan/UBSan."; return 1; }
    local target
    for target in "${SONVARO_FUZZ_TARGETS[@]}"; do
        local runs=$SONVARO_FUZZ_RUNS
        [[ $target == commandline ]] && runs=$SONVARO_FUZZ_SLOW_RUNS
        sonvaro_fuzz "$target" "$runs" 2>"$SONVARO_ASAN_BUILD/fuzz-$target.log" || {
            tail -n 40 "$SONVARO_ASAN_BUILD/fuzz-$target.log" >&2
            sonvaro_log "Fuzzing the $target target failed; see $SONVARO_ASAN_BUILD/fuzz-$target.log"
            return 1
        }
        grep -E '^(Done|stat::number_of_executed_units)' "$SONVARO_ASAN_BUILD/fuzz-$target.log" >&2 || true
    done
}
