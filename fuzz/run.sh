#!/usr/bin/env bash
# Fuzzes the facpoly program (reader, factorizer, report) with AFL++ under
# AddressSanitizer + UndefinedBehaviorSanitizer.
#
#   fuzz/run.sh [SECONDS [JOBS]]          defaults: 1800 seconds, 6 processes
#   fuzz/run.sh 0                         only the summary and afl-cmin
#
# Builds build/fuzz with afl-clang-fast, then runs JOBS afl-fuzz processes for
# SECONDS seconds on "facpoly N FILE".  Each corpus subdirectory fuzz/corpus/N
# holds seeds for the variable count N; FUZZCOUNTS (default "12 70 4 130")
# lists the counts to fuzz with.  The other notations are fuzzed as
# "facpoly --format=F FILE" from fuzz/formats/F, for each F in FUZZFORMATS
# (default "anf monomials bits").  Process i takes the i-th entry of the
# counts followed by the formats, in turn (7 processes cover all by default).
# All processes share one sync directory, so each also tries the others' finds
# (a find of one count is just another input for the next).  A second run
# resumes where the first stopped.  At the end it lists crashes and hangs, the
# executions done, and minimises: afl-cmin per count into fuzz/out/cmin/N,
# then one cover over all counts (fuzz/merge.py) into fuzz/out/merged/N, whose
# files are copied into fuzz/corpus/N to be committed; each format is
# minimised on its own, into fuzz/formats/F.
#
# Needs Debian's afl++ and clang (installed with apt-get when missing); the
# build takes AFL++'s LLVM mode, since Debian's GCC plugin does not load
# ("incompatible versions").  afl-cmin refuses to work under /tmp or
# /var/tmp: there the minimising is skipped with a note, and so is any count
# whose afl-cmin fails.  Typical use:
#   nohup fuzz/run.sh 1800 6 > fuzz/out.log 2>&1 &
set -euo pipefail
shopt -s nullglob  # an empty queue or a failed afl-cmin leaves no files to copy
cd "$(dirname "$0")/.."

seconds=${1:-1800}
jobs=${2:-6}
read -r -a counts <<< "${FUZZCOUNTS:-12 70 4 130}"
read -r -a formats <<< "${FUZZFORMATS-anf monomials bits}"
entries=("${counts[@]}" "${formats[@]}")
build=build/fuzz
out=fuzz/out
sync=$out/sync

need=()
command -v afl-fuzz >/dev/null || need+=(afl++)
command -v clang >/dev/null || need+=(clang)
if [ ${#need[@]} -gt 0 ]; then
  apt-get update
  DEBIAN_FRONTEND=noninteractive apt-get install -y "${need[@]}"
fi

export AFL_CC_COMPILER=LLVM
CC=afl-clang-fast CXX=afl-clang-fast++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DFACPOLY_SANITIZE=ON -DFACPOLY_TESTS=OFF > /dev/null
cmake --build "$build" -j"$jobs" --target facpoly > /dev/null
program=$build/facpoly

# The sanitizers must abort (a signal is what AFL counts as a crash) and must
# not symbolise in every run.  The first two processes also check for leaks
# at every exit (a definite leak is a crash there); that halves their speed,
# so the others leave it out.
asan=abort_on_error=1:symbolize=0
export ASAN_OPTIONS=$asan:detect_leaks=0
export UBSAN_OPTIONS=halt_on_error=1:abort_on_error=1:symbolize=0
export AFL_SKIP_CPUFREQ=1 AFL_NO_UI=1 AFL_NO_AFFINITY=1 AFL_AUTORESUME=1
export AFL_I_DONT_CARE_ABOUT_MISSING_CRASHES=1

# The program's arguments before the file, and the seeds, of one entry: a
# variable count, or the name of another notation.
targetargs() { case $1 in [0-9]*) echo "$1" ;; *) echo "--format=$1" ;; esac; }
seeds() { case $1 in [0-9]*) echo "fuzz/corpus/$1" ;; *) echo "fuzz/formats/$1" ;; esac; }

# Every input of the seeds of entry $1 and of all processes' queues, in
# directory $2 (queue entries of different processes share names).
gather() {
  rm -rf "$2"
  mkdir -p "$2"
  cp "$(seeds "$1")"/* "$2"/
  for queue in "$sync"/*/queue; do
    name=$(basename "$(dirname "$queue")")
    for entry in "$queue"/id*; do cp "$entry" "$2/$name-$(basename "$entry")"; done
  done
}

mkdir -p "$sync"
for ((i = 0; seconds > 0 && i < jobs; i++)); do
  n=${entries[i % ${#entries[@]}]}
  role=-S
  [ "$i" -eq 0 ] && role=-M
  ASAN_OPTIONS=$asan:detect_leaks=$((i < 2)) afl-fuzz "$role" "n${n}_$i" -i "$(seeds "$n")" \
    -o "$sync" -x fuzz/facpoly.dict -m none -t 5000 -V "$seconds" \
    -- "$program" $(targetargs "$n") @@ > "$out/log_$i.txt" 2>&1 &
done
wait

echo "== executions, crashes and hangs saved, over all processes"
stats=("$sync"/*/fuzzer_stats)
if [ ${#stats[@]} -gt 0 ]; then
  awk '/^(execs_done|saved_crashes|saved_hangs)/ { sum[$1] += $3 }
       END { for (k in sum) print k, sum[k] }' "${stats[@]}"
else
  echo "no fuzzer statistics in $sync"
fi

echo "== crashes and hangs (instance name n<count>_<i> gives the count)"
finds=("$sync"/*/crashes "$sync"/*/hangs)
[ ${#finds[@]} -eq 0 ] || find "${finds[@]}" -type f ! -name README.txt

case "$(pwd -P)" in
  /tmp/* | /var/tmp/*)
    echo "== not minimised: afl-cmin does not run under /tmp or /var/tmp"
    exit 0
    ;;
esac

echo "== minimised corpus per count in $out/cmin"
mkdir -p "$out/maps"
for n in $(printf '%s\n' "${counts[@]}" | sort -un); do
  pool=$out/pool_$n
  rm -rf "$out/cmin/$n"
  mkdir -p "$out/cmin"
  gather "$n" "$pool"
  rm -rf "$out/maps/$n"
  if ! afl-cmin -i "$pool" -o "$out/cmin/$n" -m none -t 5000 -- "$program" "$n" @@ \
    > "$out/cmin_$n.log" 2>&1; then
    echo "$n: afl-cmin failed, left out of the merge: see $out/cmin_$n.log"
    continue
  fi
  echo "$n: $(ls "$out/cmin/$n" | wc -l) inputs"
  if ! afl-showmap -q -i "$out/cmin/$n" -o "$out/maps/$n" -m none -t 5000 -- "$program" "$n" @@ \
    > /dev/null 2>&1 && [ ! -d "$out/maps/$n" ]; then
    echo "$n: afl-showmap wrote no maps, left out of the merge"
    continue
  fi
  for input in "$out/cmin/$n"/*; do cp "$input" "$out/maps/$n/$(basename "$input").input"; done
done

echo "== one cover over all counts, to merge into fuzz/corpus: $out/merged"
rm -rf "$out/merged"
python3 fuzz/merge.py "$out/maps" "$out/merged"

echo "== minimised inputs per format, added to fuzz/formats"
for f in "${formats[@]}"; do
  gather "$f" "$out/pool_$f"
  rm -rf "$out/cmin/$f"
  if ! afl-cmin -i "$out/pool_$f" -o "$out/cmin/$f" -m none -t 5000 -- "$program" --format="$f" @@ \
    > "$out/cmin_$f.log" 2>&1; then
    echo "$f: afl-cmin failed: see $out/cmin_$f.log"
    continue
  fi
  # The seeds stay; the inputs that the cover chose are added beside them.
  cp -n "$out/cmin/$f"/* "fuzz/formats/$f"/
  echo "$f: $(ls "fuzz/formats/$f" | wc -l) inputs"
done
