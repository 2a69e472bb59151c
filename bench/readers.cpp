// Throughput of the readers: one polynomial of T random distinct terms on 100
// variables (about 6 a term) read from memory in each notation, sort and
// cancelling included.  The counters give the time per term and the bytes
// per second, so that T = 10^4 .. 10^6 shows whether reading stays linear.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "output.h"
#include "parsekernels.h"

using mulmod10::detail::parsekernelat;
using mulmod10::detail::parsekernelcount;
using mulmod10::detail::parsekerneloffered;
using mulmod10::detail::tightform;
using mulmod10::detail::tightrun;
using mulmod10::detail::storedterms;
using mulmod10::detail::writepoly;

namespace {

const int32_t nvars = 100;

// The notations, as the program's --format names them.
enum notation { polytext, anftext, monomialtext, bittext };

poly *randomterms(int32_t t)
{
    std::mt19937_64 rng{uint64_t(t)};
    poly *f = newpoly(nvars, t);
    int32_t w = termsize(nvars);
    for (int32_t k = 0; k < t; k++)
        for (int32_t i = 0; i < nvars; i++)
            if (rng() % 16 == 0) setbit(i, f->terms + size_t(k) * w);
    sortpoly(f);
    cancelpoly(f);
    return f;
}

std::string writtenas(notation format, const poly *f)
{
    char *data = nullptr;
    size_t size = 0;
    FILE *stream = open_memstream(&data, &size);
    if (format == polytext) writepoly(stream, f, 'x');
    if (format == anftext) writeanf(stream, f, nullptr);
    if (format == monomialtext) writemonomials(stream, f);
    if (format == bittext) writebits(stream, f);
    std::fclose(stream);
    std::string text(data, size);
    std::free(data);
    return text;
}

poly *readas(notation format, FILE *file)
{
    poly *f = nullptr;
    if (format == polytext) {
        variable = '0';
        readinit(file);
        f = readpoly(file, nvars);
    } else if (format == anftext) {
        textline line;
        initline(&line);
        polynames names;
        initnames(&names);
        readfault fault;
        if (!nextline(file, &line) || anfpoly(line.data, line.len, 1, nvars, &f, &names, &fault) < 0)
            std::abort();
        freenames(&names);
        freeline(&line);
    } else {
        monomials m;
        initmonomials(&m);
        readfault fault;
        if (readmonomials(file, format == bittext, nvars, &m, &fault) < 0) std::abort();
        f = monomialspoly(&m, nvars);
        freemonomials(&m);
    }
    return f;
}

void reading(benchmark::State &state, notation format)
{
    poly *f = randomterms(int32_t(state.range(0)));
    std::string text = writtenas(format, f);
    for (auto _ : state) {
        FILE *file = fmemopen(const_cast<char *>(text.data()), text.size(), "r");
        poly *g = readas(format, file);
        if (g->nterms != f->nterms) std::abort();
        freepoly(g);
        std::fclose(file);
    }
    state.counters["per_term"] = benchmark::Counter(
        double(f->nterms), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
    freepoly(f);
}

// The tight text of terms tokens as the writers give it ("x12*x3+...+"):
// terms of vars variables, each present with probability 1/every, at least
// one a term.
std::string tighttext(int32_t terms, int32_t vars, int32_t every)
{
    std::mt19937_64 rng{uint64_t(vars)};
    std::string text;
    for (int32_t t = 0; t < terms; t++) {
        bool any = false;
        for (int32_t v = 1; v <= vars; v++) {
            if (rng() % uint64_t(every) != 0 && !(v == vars && !any)) continue;
            if (any) text += '*';
            text += 'x' + std::to_string(v);
            any = true;
        }
        text += '+';
    }
    return text + "x1;";
}

// The runs of the old per-term parse: each variable set in the term's words
// in memory as it is read.
int64_t storedrun(const unsigned char *&p, const unsigned char *, const tightform &form,
                  uint64_t *vectors, int64_t limit)
{
    return storedterms(p, form, vectors, limit);
}

// The texts of the parse benchmarks: variables, and one in every how many
// present in a term.
struct tightshape {
    const char *name;
    int32_t vars, every;
};

const tightshape shapes[] = {
    {"dense", 64, 2},  // half of 64 a term, as in a product of three random factors
    {"short", 64, 8},  // 8 of 64 a term
    {"wide", 80, 10},  // 8 of 80 a term: terms of two words
};

// One parse of 10^5 tight terms of shape by run, the terms zeroed first, in
// runs of 256 terms as the reader asks for them.
void parserun(benchmark::State &state, tightrun run, tightshape shape)
{
    const int32_t terms = 100000;
    std::string text = tighttext(terms, shape.vars, shape.every);
    tightform form{'x', shape.vars, termsize(shape.vars)};
    std::vector<uint64_t> vectors(size_t(terms) * size_t(form.w));
    int64_t variables = int64_t(std::count(text.begin(), text.end(), 'x')) - 1;
    for (auto _ : state) {
        std::fill(vectors.begin(), vectors.end(), 0);
        const unsigned char *p = reinterpret_cast<const unsigned char *>(text.data());
        const unsigned char *end = p + text.size() - 3;
        for (int64_t k = 0; k < terms;) {
            uint64_t *at = vectors.data() + size_t(k) * size_t(form.w);
            int64_t got = run(p, end, form, at, terms - k < 256 ? terms - k : 256);
            if (got == 0) got = storedrun(p, end, form, at, 1);
            if (got == 0) std::abort();
            k += got;
        }
        benchmark::DoNotOptimize(vectors.data());
    }
    state.counters["per_variable"] = benchmark::Counter(
        double(variables), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

// parse/KERNEL/SHAPE for every kernel of this build, and parse/stored/SHAPE
// for the old per-term parse beside them.
const bool everykernel = [] {
    for (int32_t i = -1; i < parsekernelcount(); i++) {
        std::string name = i < 0 ? "stored" : parsekernelat(i).name;
        tightrun run = i < 0 ? storedrun : parsekernelat(i).run;
        if (i >= 0 && !parsekerneloffered(parsekernelat(i))) continue;
        for (const tightshape &shape : shapes)
            benchmark::RegisterBenchmark(("parse/" + name + "/" + shape.name).c_str(), parserun, run,
                                         shape);
    }
    return true;
}();

} // namespace

BENCHMARK_CAPTURE(reading, poly, polytext)->RangeMultiplier(10)->Range(10000, 1000000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(reading, anf, anftext)->RangeMultiplier(10)->Range(10000, 1000000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(reading, monomials, monomialtext)->RangeMultiplier(10)->Range(10000, 1000000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(reading, bits, bittext)->RangeMultiplier(10)->Range(10000, 1000000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
