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
# lists the counts to fuzz with, and process i takes the i-th of them in turn.
# All processes share one sync directory, so each also tries the others' finds
# (a find of one count is just another input for the next).  A second run
# resumes where the first stopped.  At the end it lists crashes and hangs, the
# executions done, and minimises: afl-cmin per count into fuzz/out/cmin/N,
# then one cover over all counts (fuzz/merge.py) into fuzz/out/merged/N, whose
# files are copied into fuzz/corpus/N to be committed.
#
# Needs Debian's afl++ (apt-get install -y afl++) and clang.  Typical use:
#   nohup fuzz/run.sh 1800 6 > fuzz/out.log 2>&1 &
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-1800}
jobs=${2:-6}
read -r -a counts <<< "${FUZZCOUNTS:-12 70 4 130}"
build=build/fuzz
out=fuzz/out
sync=$out/sync

command -v afl-fuzz >/dev/null || { echo "afl-fuzz not found: apt-get install -y afl++"; exit 1; }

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

mkdir -p "$sync"
for ((i = 0; seconds > 0 && i < jobs; i++)); do
  n=${counts[i % ${#counts[@]}]}
  role=-S
  [ "$i" -eq 0 ] && role=-M
  ASAN_OPTIONS=$asan:detect_leaks=$((i < 2)) afl-fuzz "$role" "n${n}_$i" -i "fuzz/corpus/$n" \
    -o "$sync" -x fuzz/facpoly.dict -m none -t 5000 -V "$seconds" \
    -- "$program" "$n" @@ > "$out/log_$i.txt" 2>&1 &
done
wait

echo "== executions, crashes and hangs saved, over all processes"
awk '/^(execs_done|saved_crashes|saved_hangs)/ { sum[$1] += $3 }
     END { for (k in sum) print k, sum[k] }' "$sync"/*/fuzzer_stats

echo "== crashes and hangs (instance name n<count>_<i> gives the count)"
find "$sync"/*/crashes "$sync"/*/hangs -type f ! -name README.txt 2> /dev/null || true

echo "== minimised corpus per count in $out/cmin"
for n in $(printf '%s\n' "${counts[@]}" | sort -un); do
  pool=$out/pool_$n
  rm -rf "$pool" "$out/cmin/$n"
  mkdir -p "$pool" "$out/cmin"
  cp "fuzz/corpus/$n"/* "$pool"/
  for queue in "$sync"/*/queue; do # queue entries of different processes share names
    name=$(basename "$(dirname "$queue")")
    for entry in "$queue"/id*; do cp "$entry" "$pool/$name-$(basename "$entry")"; done
  done
  afl-cmin -i "$pool" -o "$out/cmin/$n" -m none -t 5000 -- "$program" "$n" @@ \
    > "$out/cmin_$n.log" 2>&1 || echo "afl-cmin for $n failed: see $out/cmin_$n.log"
  echo "$n: $(ls "$out/cmin/$n" 2> /dev/null | wc -l) inputs"
  rm -rf "$out/maps/$n"
  mkdir -p "$out/maps"
  afl-showmap -q -i "$out/cmin/$n" -o "$out/maps/$n" -m none -t 5000 -- "$program" "$n" @@ \
    > /dev/null 2>&1 || true
  for input in "$out/cmin/$n"/*; do cp "$input" "$out/maps/$n/$(basename "$input").input"; done
done

echo "== one cover over all counts, to merge into fuzz/corpus: $out/merged"
rm -rf "$out/merged"
python3 fuzz/merge.py "$out/maps" "$out/merged"
