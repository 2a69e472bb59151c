// Throughput of the readers: one polynomial of T random distinct terms on 100
// variables (about 6 a term) read from memory in each notation, sort and
// cancelling included.  The counters give the time per term and the bytes
// per second, so that T = 10^4 .. 10^6 shows whether reading stays linear.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "output.h"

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

} // namespace

BENCHMARK_CAPTURE(reading, poly, polytext)->RangeMultiplier(10)->Range(10000, 1000000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(reading, anf, anftext)->RangeMultiplier(10)->Range(10000, 1000000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(reading, monomials, monomialtext)->RangeMultiplier(10)->Range(10000, 1000000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(reading, bits, bittext)->RangeMultiplier(10)->Range(10000, 1000000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
