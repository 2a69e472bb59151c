#!/usr/bin/env bash
# Benchmark ladder: builds the optimised program and tools in build/bench,
# writes random products of 10^3 .. 10^7 terms into bench/out/ with genprod,
# factors each one with facpoly on one thread and on all of them (and with
# FLINT, where it is installed) and prints a table, also kept in
# bench/out/table.txt.  Each input is removed once its rows are printed.
#
#   bench/run.sh [--quick] [--huge] [--keep] [--flint-big] [--corpus] [--divisors]
#     --quick      leave out the 10^7-term cases
#     --huge       add 10^8 terms over 80 variables (writes about 3.5 GB)
#     --keep       keep the inputs in bench/out
#     --flint-big  run FLINT at 10^6 terms too (minutes and about 12 GB each)
#     --corpus     only the corpus table (below)
#     --divisors   only the divisors table (below)
#
# The divisors table (bench/out/divisors.txt): --divisors=D (D = 1, 2) on
# the 500 published superpolies as one run (-r DIR) and on superpoly-like
# inputs of 10^5, 10^6 and 10^7 terms over 80 variables (tools/gensuper,
# seed 1: content, factors that share variables, a random part), on one
# thread and on every processor: wall and processor seconds, peak memory,
# the "implies" lines (new ones after the slash), and "same" when the
# listing on all threads is the one on one thread.
#
# The corpus table (bench/out/corpus.txt): the 500 published superpolies of
# published-500.tar.xz (monomial lists, --summary --json), unpacked, as one
# run on every processor, the same on one thread, a loop of one process per
# file (on every processor, on one thread, and on one thread printing each
# whole listing: "facpoly --threads=1 --format=monomials 80 FILE"), and one
# run on the .tar.xz itself beside xz -dc of it; wall seconds,
# the median of 5 runs, and each run's ratio to the one-run-on-all row; the
# output's size beside the input's.
#
# Columns:
#   terms, n, k, C  the product: terms, variables, factors, content variables
#                   (n is the count given to facpoly; "+" after it: far more
#                   than the file uses, the variables of the row before)
#   MB              size of the input file
#   thr             threads: 1, 5p (5 threads pinned to processors 0-4 by
#                   taskset, where there are more than 5), or every processor
#                   available
#   wall s          elapsed time of the whole run (read, sort, factor, list)
#   cpu s           processor time of the whole run, all threads together
#   factor s        the program's "time =" figure (processor time)
#   RSS MB          peak resident memory of the run
#   Mprod           field products in millions: the "#muls" figures of the run
#                   added up (each counts its own call; calls on 500 terms or
#                   fewer print none)
#   check           ok when the listed factors have the term counts asked for
#                   and the listing is the same as with one thread
#   wc s            elapsed time of wc -l on the same file
#   wall/wc         wall s divided by wc s
#   flint s         FLINT's nmod_mpoly_factor, processor time of the
#                   factorization alone, on the one-thread row ("-" where
#                   skipped, ">600" where it was stopped after 600 s)
#   flint MB        FLINT's peak resident memory
set -euo pipefail
cd "$(dirname "$0")/.."
TIMEFORMAT='%3R %3U %3S'

quick=0
huge=0
keep=0
flintbig=0
corpusonly=0
divisorsonly=0
for arg in "$@"; do
  case $arg in
    --quick) quick=1 ;;
    --huge) huge=1 ;;
    --keep) keep=1 ;;
    --flint-big) flintbig=1 ;;
    --corpus) corpusonly=1 ;;
    --divisors) divisorsonly=1 ;;
    *) echo "usage: bench/run.sh [--quick] [--huge] [--keep] [--flint-big] [--corpus] [--divisors]"
       exit 1 ;;
  esac
done
if [ ! -x /usr/bin/time ]; then
  echo "bench/run.sh needs /usr/bin/time (Debian package time)"
  exit 1
fi

build=build/bench
flintlimit=600   # seconds of one FLINT run before it is stopped
out=bench/out
mkdir -p "$out"
rm -f "$out"/*.txt "$out"/*.out "$out"/*.rss "$out"/*.cpu "$out"/*.flint "$out"/*.flinttime
cmake --preset bench >"$out/configure.log"
targets=(facpoly genprod gensuper)
flint=0
if grep -q '^FLINT_LIBRARY:FILEPATH=/' "$build/CMakeCache.txt" &&
   grep -q '^FLINT_INCLUDE_DIR:PATH=/' "$build/CMakeCache.txt"; then
  flint=1
  targets+=(flintpeer)
fi
cmake --build "$build" -j8 --target "${targets[@]}" >"$out/build.log"
all=$(nproc)
# The row on 5 pinned threads, where the machine has more processors.
fivepinned=
if [ "$all" -gt 5 ] && command -v taskset >/dev/null; then fivepinned=5p; fi

# The median wall seconds of 5 runs of a command (its output thrown away).
median5() {
  local t
  for _ in 1 2 3 4 5; do
    { time "$@" >/dev/null 2>&1; } 2>"$out/corpus.time"
    read -r t _ <"$out/corpus.time"
    echo "$t"
  done | sort -n | sed -n 3p
}

# One process per file of the unpacked corpus, as a loop of a shell does
# (options after the directory: given to each process).
perfile() {
  local dir=$1
  shift
  find "$dir" -type f | sort | while read -r f; do
    "$build/facpoly" "$@" --format=monomials --summary --json "$f"
  done
}

# One process per file on one thread, each printing its whole listing: what a
# script that factors the superpolies one by one costs.
perfilelisting() {
  find "$1" -type f | sort | while read -r f; do
    "$build/facpoly" --threads=1 --format=monomials 80 "$f"
  done
}

corpus() {
  local archive=../shared/data/superpolys/published-500.tar.xz dir="$out/corpus" all1 t
  [ -f "$archive" ] || { echo "corpus: $archive not found"; return; }
  rm -rf "$dir" && mkdir -p "$dir" && tar -xJf "$archive" -C "$dir"
  local m=(--format=monomials --summary --json)
  {
    echo "corpus: $(find "$dir" -type f | wc -l) files, $(du -sb "$dir" | cut -f1) bytes," \
      "$(stat -c %s "$archive") as .tar.xz; wall s (median of 5), ratio to the run on all"
    all1=$(median5 "$build/facpoly" "${m[@]}" -r "$dir")
    for line in "one run, all threads, -r DIR|$all1" \
        "one run, --threads=1, -r DIR|$(median5 "$build/facpoly" --threads=1 "${m[@]}" -r "$dir")" \
        "one process per file, a loop|$(median5 perfile "$dir")" \
        "one process per file, --threads=1, a loop|$(median5 perfile "$dir" --threads=1)" \
        "the same, each its whole listing|$(median5 perfilelisting "$dir")" \
        "one run, all threads, the .tar.xz|$(median5 "$build/facpoly" "${m[@]}" "$archive")" \
        "xz -dc of the .tar.xz|$(median5 xz -dc "$archive")"; do
      t=${line#*|}
      printf '  %-44s %7s s %7sx\n' "${line%|*}" "$t" \
        "$(awk -v a="$t" -v b="$all1" 'BEGIN { printf "%.2f", a / b }')"
    done
    "$build/facpoly" "${m[@]}" -r "$dir" >"$out/corpus.jsonl" 2>/dev/null
    awk -v o="$(stat -c %s "$out/corpus.jsonl")" -v i="$(du -sb "$dir" | cut -f1)" \
      'BEGIN { printf "  --summary --json output: %d bytes, %.2f %% of the input\n", o, 100 * o / i }'
  } | tee "$out/corpus.txt"
  [ $keep = 1 ] || rm -rf "$dir" "$out/corpus.jsonl"
}

# One divisors row: input label, D, threads shown, then the command.
divisorsrow() {
  local label=$1 d=$2 shown=$3 run="$out/divisors-$1-$2-$3" wall user sys
  shift 3
  { time /usr/bin/time -f '%M' -o "$run.rss" "$@" >"$run.out" 2>/dev/null; } 2>"$run.cpu"
  read -r wall user sys <"$run.cpu"
  local implies fresh same=-
  implies=$(grep -c ' implies .* = 1' "$run.out" || true)
  fresh=$(grep -c ' = 1 (new)$' "$run.out" || true)
  if [ "$shown" != 1 ]; then
    cmp -s "$run.out" "$out/divisors-$label-$d-1.out" && same=same || same=DIFFERS
  fi
  printf '%-16s %2s %4s %8s %8s %8s %11s %7s\n' "$label" "$d" "$shown" "$wall" \
    "$(awk -v u="$user" -v s="$sys" 'BEGIN { printf "%.3f", u + s }')" \
    "$(( $(tail -n1 "$run.rss") / 1024 ))" "$implies/$fresh" "$same"
}

divisors() {
  local archive=../shared/data/superpolys/published-500.tar.xz dir="$out/corpus" name t d
  local m=(--format=monomials --quiet)
  {
    printf '%-16s %2s %4s %8s %8s %8s %11s %7s\n' input D thr "wall s" "cpu s" "RSS MB" \
      implies/new same
    if [ -f "$archive" ]; then
      rm -rf "$dir" && mkdir -p "$dir" && tar -xJf "$archive" -C "$dir"
      for d in 1 2; do
        for t in 1 "$all"; do
          divisorsrow published-500 "$d" "$t" "$build/facpoly" "${m[@]}" --threads="$t" \
            --divisors="$d" -r "$dir"
        done
      done
      [ $keep = 1 ] || rm -rf "$dir"
    fi
    local sizes=(100000 1000000)
    [ $quick = 1 ] || sizes+=(10000000)
    for terms in "${sizes[@]}"; do
      name="$out/super$terms.txt"
      "$build/tools/gensuper" -t "$terms" -s 1 -o "$name"
      for d in 1 2; do
        for t in 1 "$all"; do
          divisorsrow "gensuper-$terms" "$d" "$t" "$build/facpoly" "${m[@]}" --threads="$t" \
            --divisors="$d" "$name"
        done
      done
      [ $keep = 1 ] || rm -f "$name"
    done
  } | tee "$out/divisors.txt"
}

if [ $corpusonly = 1 ]; then
  corpus
  exit 0
fi
if [ $divisorsonly = 1 ]; then
  divisors
  exit 0
fi

# n, term counts, content variables, seed, variables per factor term (0: each
# with probability 1/2), and the variable count given to facpoly (0: n)
cases=(
  "100 20,50 0 1 0 0"
  "150 10,20,50 6 2 0 0"
  "200 10,10,20,50 0 3 0 0"
  "100 1000,1000 0 4 0 0"
  "200 100,100,100 10 5 0 0"
  "160 5,8,10,25,100 3 6 0 0"
  "102 1000,1000 2 8 3 0"
  "60 $(printf '2,%.0s' {1..19})2 0 9 0 0"
  "40 100,100 0 10 2 0"
  "40 100,100 0 10 2 1000000"
)
[ $quick = 1 ] || cases+=("64 200,250,200 0 7 0 0" "80 1000,10007 0 11 4 0")
[ $huge = 0 ] || cases+=("80 10007,10009 0 12 4 0")

# The term counts of the "f%d := " lines of a run, sorted.
listedcounts() {
  awk '/^f[0-9]+ := / { print gsub(/\+/, "+") + 1 }' "$1" | sort -n | tr '\n' ' '
}

# The term counts asked for (and 1 for a content), sorted.
askedcounts() {
  { tr ',' '\n' <<<"$1"; [ "$2" = 0 ] || echo 1; } | sort -n | tr '\n' ' '
}

# The lines of a run without the measured times.
listing() {
  grep -v -e '^time =' -e 'time=' "$1"
}

row() {
  printf '%9s %8s %2s %3s %7s %3s %7s %7s %8s %7s %8s %6s %6s %7s %8s %8s\n' "$@"
}

{
  echo "facpoly $(git rev-parse --short HEAD 2>/dev/null || echo '?') on" \
    "$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), $all processors"
  row terms n k C MB thr "wall s" "cpu s" "factor s" "RSS MB" Mprod check "wc s" wall/wc \
    "flint s" "flint MB"
} | tee "$out/table.txt"

for row in "${cases[@]}"; do
  read -r n counts content seedvalue termvars declared <<<"$row"
  terms=$(( ${counts//,/*} ))
  k=$(tr ',' '\n' <<<"$counts" | wc -l)
  name="$out/p$terms-k$k-c$content-v$termvars"
  shown=$n
  if [ "$declared" != 0 ]; then
    shown="$declared+"
  else
    declared=$n
  fi
  short=()
  [ "$termvars" = 0 ] || short=(-v "$termvars")
  "$build/tools/genprod" -n "$n" -t "$counts" -c "$content" -s "$seedvalue" "${short[@]}" \
    -o "$name.txt" 2>/dev/null
  mb=$(awk -v b="$(stat -c %s "$name.txt")" 'BEGIN { printf "%.1f", b / 1e6 }')
  { time wc -l "$name.txt" >/dev/null; } 2>"$name.wc"
  read -r wcs _ <"$name.wc"

  for shownthreads in 1 $fivepinned "$all"; do
    threads=${shownthreads%p}
    pin=()
    [ "$shownthreads" = "$threads" ] || pin=(taskset -c 0-4)
    run="$name-t$shownthreads"
    # bash's time gives the elapsed and processor times to the millisecond,
    # /usr/bin/time the peak memory.
    status=0
    { time /usr/bin/time -f '%M' -o "$run.rss" "${pin[@]}" "$build/facpoly" --threads="$threads" \
        "$declared" "$name.txt" >"$run.out" || status=$?; } 2>"$run.cpu"
    read -r wall user sys <"$run.cpu"
    rss=$(tail -n1 "$run.rss")
    factor=$(awk '/^time =/ { sub(/s$/, "", $3); print $3 }' "$run.out")
    muls=$(awk '/#muls=/ { sub(/.*#muls= */, ""); sum += $1 } END { printf "%.2f", sum }' "$run.out")
    cpu=$(awk -v u="$user" -v s="$sys" 'BEGIN { printf "%.3f", u + s }')
    if [ $status != 0 ] || [ -z "$factor" ]; then
      check="exit$status"
      factor=-
    elif [ "$(listedcounts "$run.out")" != "$(askedcounts "$counts" "$content")" ]; then
      check=WRONG
    elif [ "$threads" != 1 ] && ! cmp -s <(listing "$run.out") <(listing "$name-t1.out"); then
      check=DIFFERS
    else
      check=ok
    fi
    ratio=$(awk -v a="$wall" -v b="$wcs" 'BEGIN { if (b + 0 > 0) printf "%.1f", a / b; else print "-" }')

    flints=- flintmb=-
    if [ $flint = 1 ] && [ "$threads" = 1 ] && [ "$declared" = "$n" ] &&
       { [ "$terms" -le 100000 ] || { [ $flintbig = 1 ] && [ "$terms" -le 1000000 ]; }; }; then
      fstatus=0
      timeout "$flintlimit" /usr/bin/time -f '%M' -o "$name.flinttime" \
        "$build/bench/flintpeer" "$n" "$name.txt" >"$name.flint" || fstatus=$?
      if [ $fstatus = 0 ]; then
        flints=$(awk '{ print $2 }' "$name.flint")
        flintmb=$(( $(tail -n1 "$name.flinttime") / 1024 ))
      elif [ $fstatus = 124 ]; then
        flints=">$flintlimit"
      else
        flints=failed
      fi
    fi
    row "$terms" "$shown" "$k" "$content" "$mb" "$shownthreads" "$wall" "$cpu" "$factor" \
      "$(( rss / 1024 ))" "$muls" "$check" "$wcs" "$ratio" "$flints" "$flintmb" |
      tee -a "$out/table.txt"
  done
  [ $keep = 1 ] || rm -f "$name.txt"
done

corpus
divisors
