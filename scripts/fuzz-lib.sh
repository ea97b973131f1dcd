# Shared by scripts/fuzz.sh and scripts/fuzz-campaign.sh (sourced, not run): the fuzzing build
# tree and one run of one target.
#
# The sourcing script sets top (the source tree) and name (its name for messages).
# FUZZ_BUILD_DIR overrides build-fuzz/, the tree configured with clang and FUZZING=ON.

fuzz_build=${FUZZ_BUILD_DIR:-$top/build-fuzz}

say() { printf '%s\n' "$*"; }
fail() {
    printf '%s: %s\n' "$name" "$*" >&2
    exit 1
}

# The targets: one per fuzz/targets/<target>.cpp, in name order.
fuzz_targets() {
    local f
    for f in "$top"/fuzz/targets/*.cpp; do
        basename "$f" .cpp
    done
}

# Configures (once) and builds every target; the normal build tree is not touched.
build_fuzz_targets() {
    command -v clang++ >/dev/null || fail "clang++ is missing (scripts/install-deps.sh installs it)"
    if [ ! -f "$fuzz_build/CMakeCache.txt" ]; then
        CC=clang CXX=clang++ cmake -S "$top" -B "$fuzz_build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
            -DFUZZING=ON -DBUILD_TESTING=OFF >/dev/null
    fi
    cmake --build "$fuzz_build" -j"$(nproc)" --target fuzz_targets >"$fuzz_build/build.log" 2>&1 || {
        tail -n 40 "$fuzz_build/build.log" >&2
        fail "building the fuzz targets failed"
    }
}

# run_target TARGET SECONDS WORKDIR [libFuzzer options]: fuzzes TARGET for SECONDS over WORKDIR
# (new inputs are written there) and the repository corpus (only read). Output goes to
# WORKDIR.log, inputs that fail to WORKDIR.findings/. Returns the fuzzer's exit status.
run_target() {
    local target=$1 seconds=$2 work=$3
    shift 3
    local corpus=$top/fuzz/corpus/$target dict=$top/fuzz/dict/$target.dict
    local options=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
                   -artifact_prefix="$work.findings/")
    [ -f "$dict" ] && options+=(-dict="$dict")
    mkdir -p "$work" "$work.findings" "$corpus"
    "$fuzz_build/fuzz/$target" "${options[@]}" "$@" "$work" "$corpus" >"$work.log" 2>&1
}

# Figures of a finished run from its log: executions, coverage (edges), features, exec/s.
run_figures() {
    local log=$1
    awk '
        /^stat::number_of_executed_units:/ { execs = $2 }
        /^stat::average_exec_per_sec:/ { rate = $2 }
        /^#[0-9]+\t/ && / cov: / {
            for (i = 1; i <= NF; i++) {
                if ($i == "cov:") cov = $(i + 1)
                if ($i == "ft:") ft = $(i + 1)
            }
        }
        END { printf "%s %s %s %s\n", execs + 0, cov + 0, ft + 0, rate + 0 }
    ' "$log"
}
