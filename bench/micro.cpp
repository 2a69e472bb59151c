// Micro-benchmarks of the GF(2^63) product on every registered field path
// (one chain of dependent products, and four independent chains in flight),
// of bare carry-less multiplies in flight, and of hashing a polynomial of
// 10^6 terms (on the path taken, on each registered path, and by the plain
// per-bit loop).
// Every figure is given as the time per product; the scan that cancels
// repeated terms, run over the same terms, as the time per term; so are the
// hashing canceller and the two projections, over a product's terms; and
// the cost of one parallel step on every thread.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "divisors.h"
#include "terms.h"
#include "passes.h"
#include "fieldops.h"
#include "jobs.h"

using mulmod10::detail::bitrows;
using mulmod10::detail::cancelunsorted;
using mulmod10::detail::cancelunsortedingroups;
using mulmod10::detail::chunked;
using mulmod10::detail::echelonize;
using mulmod10::detail::echelonown;
using mulmod10::detail::fieldchosen;
using mulmod10::detail::fieldoffered;
using mulmod10::detail::fieldpath;
using mulmod10::detail::fieldpathat;
using mulmod10::detail::fieldpathcount;
using mulmod10::detail::fieldtake;
using mulmod10::detail::hashsums2;
using mulmod10::detail::hashsums2by;
using mulmod10::detail::livebits;
using mulmod10::detail::maxthreads;
using mulmod10::detail::projectpair;
using mulmod10::detail::threadcount;

namespace {

void perproduct(benchmark::State &state, double products)
{
    state.counters["per_product"] = benchmark::Counter(
        products, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Whether the processor runs path; else the benchmark is skipped, saying so.
bool usable(benchmark::State &state, const fieldpath *path)
{
    if (fieldoffered(*path)) return true;
    state.SkipWithError("path not offered by this processor");
    return false;
}

const int chain = 1000;

// r = r*y, each product waiting for the one before: the latency.
void latency(benchmark::State &state, const fieldpath *path)
{
    if (!usable(state, path)) return;
    uint64_t (*mul)(uint64_t, uint64_t) = path->ops.product;
    std::mt19937_64 rng(1);
    uint64_t r = rng() >> 1, y = rng() >> 1;
    for (auto _ : state) {
        for (int k = 0; k < chain; k++) r = mul(r, y);
        benchmark::DoNotOptimize(r);
    }
    perproduct(state, chain);
}

// Four independent chains: the throughput with products overlapping.
void inflight(benchmark::State &state, const fieldpath *path)
{
    if (!usable(state, path)) return;
    uint64_t (*mul)(uint64_t, uint64_t) = path->ops.product;
    std::mt19937_64 rng(2);
    uint64_t r[4], y[4];
    for (int i = 0; i < 4; i++) r[i] = rng() >> 1, y[i] = rng() >> 1;
    for (auto _ : state) {
        for (int k = 0; k < chain; k++)
            for (int i = 0; i < 4; i++) r[i] = mul(r[i], y[i]);
        benchmark::DoNotOptimize(r);
    }
    perproduct(state, 4.0 * chain);
}

#if defined(FACPOLY_HAVE_CLMUL)
#include <immintrin.h>

// The ceiling for hashpoly's products: eight independent chains of bare
// PCLMULQDQ instructions, no reduction, no call.  Per instruction.
__attribute__((target("pclmul"))) void clmulpeak(benchmark::State &state)
{
    if (!usable(state, &mulmod10::detail::clmulpath)) return;
    std::mt19937_64 rng(4);
    __m128i r[8], y = _mm_cvtsi64_si128(int64_t(rng() >> 1));
    for (__m128i &v : r) v = _mm_cvtsi64_si128(int64_t(rng() >> 1));
    for (auto _ : state) {
        for (int k = 0; k < chain; k++)
            for (__m128i &v : r) v = _mm_clmulepi64_si128(v, y, 0x00);
        benchmark::DoNotOptimize(r);
    }
    perproduct(state, 8.0 * chain);
}
BENCHMARK(clmulpeak);
#endif

// 10^6 terms in 128 variables, each variable in a term with probability 1/16
// (about 8 products a term); a point of GF(2^63) with its degree masks.
struct workload {
    poly *f;
    std::vector<uint64_t> p1, p2, masks, topmasks;
    uint64_t occurrences = 0;
};

const workload &bigpoly()
{
    static workload load = [] {
        workload w;
        const int32_t n = 128, terms = 1000000;
        std::mt19937_64 rng(3);
        w.f = newpoly(n, terms);
        for (size_t k = 0; k < size_t(terms) * 2; k++) {
            uint64_t word = rng() & rng() & rng() & rng();
            w.f->terms[k] = word;
            w.occurrences += uint64_t(__builtin_popcountll(word));
        }
        for (int32_t i = 0; i < n; i++) {
            w.p1.push_back(rng() >> 1);
            w.p2.push_back(rng() >> 1);
        }
        uint64_t *m = degrees(n, w.p1.data());
        w.masks.assign(m, m + n);
        std::free(m);
        // Masks above the true ones give the same hash but keep the loop.
        w.topmasks.assign(size_t(n), uint64_t(1) << 63);
        return w;
    }();
    return load;
}

void hashfast(benchmark::State &state)
{
    const workload &w = bigpoly();
    for (auto _ : state)
        benchmark::DoNotOptimize(hashpoly(w.f, w.p1.data(), w.masks.data(), MINPOLY63));
    perproduct(state, double(w.occurrences));
}
BENCHMARK(hashfast)->Unit(benchmark::kMillisecond);

// hashfast on one path of the registry.
void hashon(benchmark::State &state, const fieldpath *path)
{
    if (!usable(state, path)) return;
    const workload &w = bigpoly();
    const fieldpath &before = fieldchosen();
    fieldtake(*path);
    for (auto _ : state)
        benchmark::DoNotOptimize(hashpoly(w.f, w.p1.data(), w.masks.data(), MINPOLY63));
    fieldtake(before);
    perproduct(state, double(w.occurrences));
}

// The product's latency and throughput and hashon, for every registered
// path: latency/NAME, inflight/NAME, hashon/NAME.
const bool everypath = [] {
    for (int32_t i = 0; i < fieldpathcount(); i++) {
        const fieldpath *path = &fieldpathat(i);
        benchmark::RegisterBenchmark((std::string("latency/") + path->name).c_str(), latency, path);
        benchmark::RegisterBenchmark((std::string("inflight/") + path->name).c_str(), inflight, path);
        benchmark::RegisterBenchmark((std::string("hashon/") + path->name).c_str(), hashon, path)
            ->Unit(benchmark::kMillisecond);
    }
    return true;
}();

void hashloop(benchmark::State &state)
{
    const workload &w = bigpoly();
    for (auto _ : state)
        benchmark::DoNotOptimize(hashpoly(w.f, w.p1.data(), w.topmasks.data(), MINPOLY63));
    perproduct(state, double(w.occurrences));
}
BENCHMARK(hashloop)->Unit(benchmark::kMillisecond);

// The time per term, as a counter.
void pertermrate(benchmark::State &state, int32_t terms)
{
    state.counters["per_term"] = benchmark::Counter(
        terms, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The factorizer's pass: both points, the sums S[y] of f0 and f1 (x = x1).
void hashsums(benchmark::State &state)
{
    const workload &w = bigpoly();
    std::vector<uint64_t> sums(4 * size_t(w.f->nvars));
    uint64_t h0[2], h1[2];
    for (auto _ : state) {
        hashsums2(w.f, 0, w.p1.data(), w.p2.data(), sums.data(), sums.data() + 2 * w.f->nvars, h0,
                  h1);
        benchmark::DoNotOptimize(h0);
    }
    perproduct(state, 2.0 * double(w.occurrences));
}
BENCHMARK(hashsums)->Unit(benchmark::kMillisecond);

// 10^6 terms as the bench/run.sh inputs have them, with two points: 0, each
// of 64 variables with probability 1/2; 1, 8 of 80 variables; 2, bigpoly's
// terms (128 variables, each with probability 1/16).
struct shapeload {
    poly *f;
    std::vector<uint64_t> p1, p2;
};

poly *shapedterms(int32_t shape, std::mt19937_64 &rng)
{
    const int32_t terms = 1000000;
    if (shape == 2) return copypoly(bigpoly().f);
    int32_t n = shape == 0 ? 64 : 80;
    poly *f = newpoly(n, terms);
    int32_t w = termsize(n);
    for (int32_t k = 0; k < terms; k++) {
        uint64_t *t = f->terms + size_t(k) * size_t(w);
        if (shape == 0) {
            t[0] = rng();
            continue;
        }
        for (int32_t j = 0; j < w; j++) t[j] = 0;
        for (int32_t v = 0; v < 8; v++) setbit(int32_t(rng() % uint64_t(n)), t);
    }
    return f;
}

const shapeload &shaped(int32_t shape)
{
    static shapeload loads[3];
    shapeload &load = loads[shape];
    if (load.f) return load;
    std::mt19937_64 rng(uint64_t(6 + shape));
    load.f = shapedterms(shape, rng);
    for (int32_t i = 0; i < load.f->nvars; i++) {
        load.p1.push_back(rng() >> 1);
        load.p2.push_back(rng() >> 1);
    }
    return load;
}

// The two-point pass on one thread over the terms of shape range(0), by
// the chains of the terms' variables (range(1) = 0) or by byte tables (1).
void twopoint(benchmark::State &state)
{
    const shapeload &load = shaped(int32_t(state.range(0)));
    int32_t n = load.f->nvars;
    std::vector<uint64_t> sums(4 * size_t(n));
    uint64_t h0[2], h1[2];
    setthreads(1);
    for (auto _ : state) {
        hashsums2by(load.f, 0, load.p1.data(), load.p2.data(), sums.data(), sums.data() + 2 * n,
                    h0, h1, int32_t(state.range(1)));
        benchmark::DoNotOptimize(h0);
    }
    setthreads(0);
    pertermrate(state, load.f->nterms);
}
BENCHMARK(twopoint)
    ->ArgsProduct({{0, 1, 2}, {0, 1}})
    ->ArgNames({"shape", "tables"})
    ->Unit(benchmark::kMillisecond);

// The scan facpoly makes before it factors: cancelpoly over the same terms,
// sorted and distinct (so nothing is left to cancel and every run scans all).
void cancelscan(benchmark::State &state)
{
    static poly *sorted = [] {
        poly *g = copypoly(bigpoly().f);
        sortpoly(g);
        cancelpoly(g);
        return g;
    }();
    for (auto _ : state) {
        cancelpoly(sorted);
        benchmark::DoNotOptimize(sorted->nterms);
    }
    pertermrate(state, sorted->nterms);
}
BENCHMARK(cancelscan)->Unit(benchmark::kMillisecond);

// A product's terms as the program meets them: 10^6 terms a | b, a drawn from
// 1000 terms over variables 0..50 and b from 1000 over 51..101 (each
// variable in with probability 1/4, so that a repeat is most unlikely), in no
// order; and the mask of variables 0..50.
struct productload {
    poly *f;
    uint64_t mask[2];
};

const productload &productterms()
{
    static productload load = [] {
        const int32_t n = 102, each = 1000, terms = 1000000;
        std::mt19937_64 rng(5);
        uint64_t low = (uint64_t(1) << 51) - 1;
        // b's variables 51..101: bits 51..63 of word 0 (in b), 0..37 of word 1 (in c).
        std::vector<uint64_t> a(each), b(each), c(each);
        for (int32_t i = 0; i < each; i++) {
            a[size_t(i)] = rng() & rng() & low;
            b[size_t(i)] = rng() & rng() & ~low;
            c[size_t(i)] = rng() & rng() & ((uint64_t(1) << 38) - 1);
        }
        productload p{newpoly(n, terms), {low, 0}};
        for (int32_t k = 0; k < terms; k++) {
            size_t i = size_t(k % each), j = size_t(k / each);
            p.f->terms[2 * size_t(k)] = a[i] | b[j];
            p.f->terms[2 * size_t(k) + 1] = c[j];
        }
        for (int32_t k = terms - 1; k > 0; k--) {
            size_t j = size_t(rng() % uint64_t(k + 1));
            std::swap(p.f->terms[2 * size_t(k)], p.f->terms[2 * j]);
            std::swap(p.f->terms[2 * size_t(k) + 1], p.f->terms[2 * j + 1]);
        }
        return p;
    }();
    return load;
}

// Times cancel on a fresh copy of the product's terms each run (the copy
// not timed), on range(0) threads (0: all).
template <class F> void timecancel(benchmark::State &state, F cancel)
{
    const productload &p = productterms();
    setthreads(int32_t(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        poly *g = copypoly(p.f);
        state.ResumeTiming();
        cancel(g);
        benchmark::DoNotOptimize(g->nterms);
        state.PauseTiming();
        freepoly(g);
        state.ResumeTiming();
    }
    setthreads(0);
    pertermrate(state, p.f->nterms);
}

// The program's canceller over those terms (none repeats), on range(0)
// threads (0: all).
void cancelhashed(benchmark::State &state)
{
    timecancel(state, [](poly *g) { cancelunsorted(g, "micro", ~uint64_t(0)); });
}
BENCHMARK(cancelhashed)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// The same with the buckets in one group (range(1) = 1) against two, their
// entries held half at a time, as the program holds them from 2^26 terms
// on: what the second hashing pass costs when no page is fresh (here every
// run reuses the pages of the last).
void cancelhalves(benchmark::State &state)
{
    int32_t groups = int32_t(state.range(1));
    timecancel(state, [groups](poly *g) { cancelunsortedingroups(g, "micro", ~uint64_t(0), groups); });
}
BENCHMARK(cancelhalves)->Args({1, 1})->Args({1, 2})->Args({0, 1})->Args({0, 2})->Unit(benchmark::kMillisecond);

// Both projections of those terms, onto the mask and its complement (1000
// distinct values each), on range(0) threads (0: all).
void projections(benchmark::State &state)
{
    const productload &p = productterms();
    setthreads(int32_t(state.range(0)));
    for (auto _ : state) {
        poly *g, *h;
        projectpair(p.f, p.mask, &g, &h);
        benchmark::DoNotOptimize(g->nterms + h->nterms);
        freepoly(g);
        freepoly(h);
    }
    setthreads(0);
    pertermrate(state, p.f->nterms);
}
BENCHMARK(projections)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// One parallel step on every thread, its jobs empty or a chunked pass over
// range(0) words: what a step costs beside its work, from the hand-out to the
// last job's end (the steps of a run follow one another, so the workers are
// mostly awake).
void parallelstep(benchmark::State &state)
{
    std::vector<uint64_t> words(size_t(state.range(0)) + 1, 1);
    uint64_t sums[maxthreads] = {};
    int32_t k = threadcount();
    auto pass = [&](int32_t t, int32_t first, int32_t last) {
        uint64_t s = 0;
        for (int32_t i = first; i < last; i++) s += words[size_t(i)];
        sums[t] += s;
    };
    for (auto _ : state) {
        chunked(k, int32_t(state.range(0)), pass);
        benchmark::DoNotOptimize(sums[0]);
    }
    state.counters["threads"] = k;
}
BENCHMARK(parallelstep)->Arg(0)->Arg(1 << 16)->Arg(1 << 20)->Unit(benchmark::kMicrosecond);

// 2900 random rows of 2557 columns (a superpoly's system of degree 2 over
// 71 variables), the same for every run.
const bitrows &systemrows()
{
    static bitrows rows(2557);
    if (rows.count == 0) {
        std::mt19937_64 rng(3);
        for (int32_t i = 0; i < 2900; i++) {
            uint64_t *r = rows.add();
            for (int32_t k = 0; k < rows.words; k++) r[k] = rng();
            r[rows.words - 1] &= livebits(rows.bits);
        }
    }
    return rows;
}

// Its reduced echelon form: range(0) = 1 by echelonize (M4RI, where it is
// installed), 0 by the library's own elimination.
void elimination(benchmark::State &state)
{
    const bitrows &rows = systemrows();
    for (auto _ : state) {
        bitrows copy(rows.bits);
        for (int32_t i = 0; i < rows.count; i++) copy.append(rows.row(i));
        benchmark::DoNotOptimize(state.range(0) ? echelonize(copy) : echelonown(copy));
    }
}
BENCHMARK(elimination)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
