#!/usr/bin/env bash
# Writes the seeds of the fuzz targets that the project's writers make: small data files of every
# log type, whole and damaged (block_framing, midtable_reader, loader_reader), decoded block
# bodies of every type (record_layout, rows), and account files of every version (account_file).
# The hand-made seeds in fuzz/corpus/ stay as they are.
#
#   scripts/fuzz-seeds.sh        (BUILD_DIR overrides build/, which must hold tools/lsgen/lsgen)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$top/build}
lsgen=$build/tools/lsgen/lsgen
corpus=$top/fuzz/corpus
[ -x "$lsgen" ] || { echo "fuzz-seeds: $lsgen is missing; build the tools first" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

accountgen=$build/tools/accountgen/accountgen
[ -x "$accountgen" ] || { echo "fuzz-seeds: $accountgen is missing; build the tools first" >&2; exit 1; }

# store NAME [lsgen options]: one small store; its data files are copied as NAME_<type>.dat.
store() {
    local name=$1 f type
    shift
    "$lsgen" --out "$work/$name" --first-day 20120330 --blocks 2 --records 3 --foreign 0.2 "$@" >/dev/null
    for f in $(find "$work/$name" -name '*.dat' | sort); do
        type=$(basename "$(dirname "$(dirname "$f")")")
        for target in block_framing midtable_reader loader_reader; do
            mkdir -p "$corpus/$target"
            cp "$f" "$corpus/$target/lsgen_${name}_$type.dat"
        done
    done
}

store whole --types ATFQWIS --compressed 0.5 --seed 1
store bad_crc --types AF --bad-crc 1 --seed 2
store bad_header --types T --bad-header 1 --seed 3
store past_end --types W --past-end 1 --compressed 0 --seed 4
store raw_size --types I --raw-size 1 --compressed 1 --seed 5
store half_written --types S --half-written --seed 6

# A stored single-block file is header (28 bytes), block header (32 bytes), then the body.
mkdir -p "$corpus/record_layout" "$corpus/rows"
for type in A T F Q W I S; do
    "$lsgen" --out "$work/body_$type" --types "$type" --blocks 1 --records 3 --compressed 0 --foreign 0.3 \
        --seed 7 >/dev/null
    f=$(find "$work/body_$type" -name '*.dat')
    tail -c +61 "$f" >"$corpus/record_layout/lsgen_body_$type"
    cp "$corpus/record_layout/lsgen_body_$type" "$corpus/rows/lsgen_body_$type"
done

mkdir -p "$corpus/account_file"
for version in 4096 8192 12288 12800 13056; do
    "$accountgen" --out "$corpus/account_file/accountgen_$version.dat" --version "$version" --seed 3 \
        acct1 second-account >/dev/null
done
du -sh "$corpus"/block_framing "$corpus"/midtable_reader "$corpus"/loader_reader "$corpus"/record_layout \
    "$corpus"/rows "$corpus"/account_file
