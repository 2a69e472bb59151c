#!/usr/bin/env bash
# Benchmark ladder: builds the optimised program and tools in build/bench,
# writes random products of 10^3 .. 10^7 terms into bench/out/ with genprod,
# factors each one with facpoly (and FLINT, where it is installed) and prints
# a table, also kept in bench/out/table.txt.
#
#   bench/run.sh [--quick] [--flint-big]
#     --quick      leave out the 10^7-term case
#     --flint-big  run FLINT at 10^6 terms too (minutes and about 12 GB each)
#
# Columns:
#   terms, n, k, C  the product: terms, variables, factors, content variables
#   MB              size of the input file
#   read s          processor time of the whole run minus "time =": reading and
#                   sorting the input, then listing the factors
#   factor s        the program's "time =" figure
#   RSS MB          peak resident memory of the run
#   Mprod           field products in millions: the "#muls" figures of the run
#                   added up (each counts its own call; calls on 500 terms or
#                   fewer print none)
#   ns/prod         factor seconds per field product
#   check           ok when the listed factors have the term counts asked for
#   flint s         FLINT's nmod_mpoly_factor, processor time of the
#                   factorization alone ("-" where skipped, ">600" where it
#                   was stopped after 600 s)
#   flint MB        FLINT's peak resident memory
#   flint/ours      flint s divided by factor s
set -euo pipefail
cd "$(dirname "$0")/.."
TIMEFORMAT='%3U %3S'

quick=0
flintbig=0
for arg in "$@"; do
  case $arg in
    --quick) quick=1 ;;
    --flint-big) flintbig=1 ;;
    *) echo "usage: bench/run.sh [--quick] [--flint-big]"; exit 1 ;;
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
cmake --preset bench >"$out/configure.log"
targets=(facpoly genprod)
flint=0
if grep -q '^FLINT_LIBRARY:FILEPATH=/' "$build/CMakeCache.txt" &&
   grep -q '^FLINT_INCLUDE_DIR:PATH=/' "$build/CMakeCache.txt"; then
  flint=1
  targets+=(flintpeer)
fi
cmake --build "$build" -j8 --target "${targets[@]}" >"$out/build.log"

# n, term counts, content variables, seed
cases=(
  "100 20,50 0 1"
  "150 10,20,50 6 2"
  "200 10,10,20,50 0 3"
  "100 1000,1000 0 4"
  "200 100,100,100 10 5"
  "160 5,8,10,25,100 3 6"
)
[ $quick = 1 ] || cases+=("64 200,250,200 0 7")

# The term counts of the "f%d := " lines of a run, sorted.
listedcounts() {
  awk '/^f[0-9]+ := / { print gsub(/\+/, "+") + 1 }' "$1" | sort -n | tr '\n' ' '
}

# The term counts asked for (and 1 for a content), sorted.
askedcounts() {
  { tr ',' '\n' <<<"$1"; [ "$2" = 0 ] || echo 1; } | sort -n | tr '\n' ' '
}

row() {
  printf '%9s %4s %2s %3s %7s %7s %9s %7s %9s %7s %6s %8s %8s %10s\n' "$@"
}

{
  echo "facpoly $(git rev-parse --short HEAD 2>/dev/null || echo '?') on" \
    "$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')"
  row terms n k C MB "read s" "factor s" "RSS MB" Mprod ns/prod check "flint s" "flint MB" flint/ours
} | tee "$out/table.txt"

for row in "${cases[@]}"; do
  read -r n counts content seedvalue <<<"$row"
  terms=$(( ${counts//,/*} ))
  k=$(tr ',' '\n' <<<"$counts" | wc -l)
  name="$out/p$terms-k$k-c$content"
  "$build/tools/genprod" -n "$n" -t "$counts" -c "$content" -s "$seedvalue" -o "$name.txt" 2>/dev/null
  mb=$(awk -v b="$(stat -c %s "$name.txt")" 'BEGIN { printf "%.1f", b / 1e6 }')

  # bash's time gives the processor time to the millisecond, /usr/bin/time
  # the peak memory.
  status=0
  { time /usr/bin/time -f '%M' -o "$name.rss" "$build/facpoly" "$n" "$name.txt" >"$name.out" \
      || status=$?; } 2>"$name.cpu"
  read -r user sys <"$name.cpu"
  rss=$(tail -n1 "$name.rss")
  factor=$(awk '/^time =/ { sub(/s$/, "", $3); print $3 }' "$name.out")
  muls=$(awk '/#muls=/ { sub(/.*#muls= */, ""); sum += $1 } END { printf "%.2f", sum }' "$name.out")
  if [ $status != 0 ] || [ -z "$factor" ]; then
    check="exit$status"
    factor=-
    readsec=-
    nsper=-
  else
    [ "$(listedcounts "$name.out")" = "$(askedcounts "$counts" "$content")" ] && check=ok || check=WRONG
    readsec=$(awk -v u="$user" -v s="$sys" -v f="$factor" 'BEGIN { printf "%.3f", u + s - f }')
    nsper=$(awk -v f="$factor" -v m="$muls" 'BEGIN { if (m > 0) printf "%.2f", f * 1000 / m; else print "-" }')
  fi
  rssmb=$(( rss / 1024 ))

  flints=- flintmb=- ratio=-
  if [ $flint = 1 ] && { [ "$terms" -le 100000 ] || { [ $flintbig = 1 ] && [ "$terms" -le 1000000 ]; }; }; then
    fstatus=0
    timeout "$flintlimit" /usr/bin/time -f '%M' -o "$name.flinttime" \
      "$build/bench/flintpeer" "$n" "$name.txt" >"$name.flint" || fstatus=$?
    if [ $fstatus = 0 ]; then
      flints=$(awk '{ print $2 }' "$name.flint")
      flintmb=$(( $(tail -n1 "$name.flinttime") / 1024 ))
      ratio=$(awk -v a="$flints" -v b="$factor" 'BEGIN { if (b + 0 > 0) printf "%.1f", a / b; else print "-" }')
    elif [ $fstatus = 124 ]; then
      flints=">$flintlimit"
    else
      flints=failed
    fi
  fi
  row "$terms" "$n" "$k" "$content" "$mb" "$readsec" "$factor" "$rssmb" "$muls" "$nsper" "$check" \
    "$flints" "$flintmb" "$ratio" | tee -a "$out/table.txt"
done
