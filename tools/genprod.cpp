// genprod -n N -t T1,T2,...,Tk [-c C] [-v V] [-s SEED] [-o FILE]
//
// Writes, in the text format that facpoly reads, the product of k random
// factors on disjoint variable sets times a monomial content of C variables.
// The factors' terms hold each variable of their block with probability 1/2,
// or, with -v, exactly V variables of it each (short terms).
// The variables x1..xN are shuffled; the first C of the shuffle form the
// content and the other N - C are dealt into k blocks as evenly as possible.
// Factor i has exactly Ti distinct terms over its block and no content of its
// own.  Its terms are products of variables of one block, so the product has
// T1*...*Tk distinct terms, one per choice of a term from each factor.
//
// A factor whose term count is prime never splits further (a split would
// need a one-term factor, which is content); other counts may, very rarely.
#include <algorithm>
#include <charconv>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "MULMOD10.h"

namespace {

// The tool's failures, as the library's: the line on standard output, then
// exit status 1.
[[noreturn]] void fail(const char *line)
{
    std::puts(line);
    std::exit(1);
}

[[noreturn]] __attribute__((format(printf, 1, 2))) void failf(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
    std::exit(1);
}

const char *const usage = "usage: genprod -n N -t T1,T2,...,Tk [-c C] [-v V] [-s SEED] [-o FILE]";

// Largest term count of the product: the program counts terms in int32_t.
const int64_t maxproduct = INT32_MAX;

struct options {
    int32_t n = -1;
    std::vector<int32_t> counts;  // Ti, one per factor
    int32_t content = 0;          // C
    int32_t termvars = 0;         // V; 0: each variable with probability 1/2
    uint64_t seedvalue = 1;
    const char *output = nullptr; // standard output when null
};

// A factor renumbered onto its block: counts[i] terms of termsize(n) words.
struct factor {
    int32_t nterms;
    std::vector<uint64_t> terms;
};

// ---------------------------------------------------------------------------
//  Command line
// ---------------------------------------------------------------------------

// The decimal number that text is, digits only, or -1 when it is none or
// exceeds max.
int64_t parsenumber(const char *text, int64_t max)
{
    if (*text == 0) return -1;
    int64_t value = 0;
    for (; *text; text++) {
        if (*text < '0' || *text > '9') return -1;
        value = value * 10 + (*text - '0');
        if (value > max) return -1;
    }
    return value;
}

int64_t numberarg(const char *text, const char *name, int64_t min, int64_t max)
{
    int64_t value = parsenumber(text, max);
    if (value < min)
        failf("genprod: %s must be a whole number from %lld to %lld\n", name,
              static_cast<long long>(min), static_cast<long long>(max));
    return value;
}

// "T1,T2,...,Tk": each from 2 (a one-term factor would be content) upward.
std::vector<int32_t> countlist(const char *text)
{
    std::vector<int32_t> counts;
    std::string item;
    for (const char *p = text;; p++) {
        if (*p != ',' && *p != 0) {
            item.push_back(*p);
            continue;
        }
        int64_t value = parsenumber(item.c_str(), INT32_MAX);
        if (value < 2)
            failf("genprod: -t must list term counts from 2 to %d, separated by commas\n",
                  INT32_MAX);
        counts.push_back(int32_t(value));
        item.clear();
        if (*p == 0) return counts;
    }
}

options parseargs(int argc, char **argv)
{
    options opt;
    for (int i = 1; i < argc; i += 2) {
        const char *flag = argv[i];
        if (i + 1 >= argc || std::strlen(flag) != 2 || flag[0] != '-') fail(usage);
        const char *value = argv[i + 1];
        switch (flag[1]) {
        case 'n': opt.n = int32_t(numberarg(value, "-n", 1, int64_t(MAXWORDS) - 1)); break;
        case 't': opt.counts = countlist(value); break;
        case 'c': opt.content = int32_t(numberarg(value, "-c", 0, INT32_MAX)); break;
        case 'v': opt.termvars = int32_t(numberarg(value, "-v", 1, INT32_MAX)); break;
        case 's': opt.seedvalue = uint64_t(numberarg(value, "-s", 0, INT64_MAX)); break;
        case 'o': opt.output = value; break;
        default: fail(usage);
        }
    }
    if (opt.n < 0 || opt.counts.empty()) fail(usage);
    return opt;
}

// Block sizes: n - C variables dealt into k blocks, the first ones one larger.
std::vector<int32_t> blocksizes(const options &opt)
{
    int32_t k = int32_t(opt.counts.size());
    int32_t rest = opt.n - opt.content;
    std::vector<int32_t> sizes(size_t(k), rest / k);
    for (int32_t i = 0; i < rest % k; i++) sizes[size_t(i)]++;
    return sizes;
}

// The distinct terms over b variables, of v variables each (v = 0: of any
// size), or INT32_MAX when there are more.
int64_t termroom(int32_t b, int32_t v)
{
    if (v == 0) return b < 31 ? int64_t(1) << b : INT32_MAX;
    if (v > b) return 0;
    int64_t room = 1;  // C(b, j) for j = 0 .. v, exact while below INT32_MAX
    for (int32_t j = 1; j <= v && room < INT32_MAX; j++) room = room * (b - v + j) / j;
    return std::min<int64_t>(room, INT32_MAX);
}

// Refuses what cannot be drawn: too few variables, more terms than a block
// holds, or a product beyond the program's term count.
void checkoptions(const options &opt)
{
    int32_t k = int32_t(opt.counts.size());
    if (opt.content > opt.n - k)
        failf("genprod: %d factors need at least %d variables besides the %d of the content\n",
              k, k, opt.content);
    std::vector<int32_t> sizes = blocksizes(opt);
    int64_t product = 1;
    for (int32_t i = 0; i < k; i++) {
        int32_t t = opt.counts[size_t(i)], b = sizes[size_t(i)];
        if (t > termroom(b, opt.termvars))
            failf("genprod: factor %d: %d distinct terms do not fit in %d variables\n", i + 1,
                  t, b);
        product *= t;
        if (product > maxproduct)
            failf("genprod: the product of the term counts must be at most %lld\n",
                  static_cast<long long>(maxproduct));
    }
}

// ---------------------------------------------------------------------------
//  Drawing
// ---------------------------------------------------------------------------

// A draw below bound, by the high word of draw * bound.
int32_t drawbelow(int32_t bound)
{
    return int32_t((static_cast<unsigned __int128>(rand64u()) * uint64_t(bound)) >> 64);
}

// 0 .. n-1 in a random order (Fisher-Yates).
std::vector<int32_t> shuffled(int32_t n)
{
    std::vector<int32_t> order(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; i++) order[size_t(i)] = i;
    for (int32_t i = n - 1; i > 0; i--) std::swap(order[size_t(i)], order[size_t(drawbelow(i + 1))]);
    return order;
}

// Redraws allowed for one factor: about 10^6 drawn terms in all, at least 16.
int64_t drawtries(int32_t t)
{
    return std::max<int64_t>(16, 1000000 / t);
}

// t distinct terms of v variables each over b variables, in the order drawn;
// termroom(b, v) >= t.
poly *drawshort(int32_t b, int32_t v, int32_t t)
{
    poly *f = newpoly(b, t);
    int32_t w = termsize(b);
    std::vector<int32_t> vars(static_cast<size_t>(b));
    for (int32_t i = 0; i < b; i++) vars[size_t(i)] = i;
    std::set<std::vector<uint64_t>> seen;
    for (int32_t k = 0; k < t;) {
        // The first v places of a partial shuffle: a uniform set of v.
        std::vector<uint64_t> term(size_t(w), 0);
        for (int32_t j = 0; j < v; j++) {
            std::swap(vars[size_t(j)], vars[size_t(j + drawbelow(b - j))]);
            setbit(vars[size_t(j)], term.data());
        }
        if (!seen.insert(term).second) continue;
        std::copy(term.begin(), term.end(), f->terms + size_t(k) * size_t(w));
        k++;
    }
    return f;
}

// t distinct terms over b variables without content, redrawn until so.
poly *drawfactor(int32_t index, int32_t b, int32_t v, int32_t t)
{
    for (int64_t tries = drawtries(t); tries > 0; tries--) {
        poly *f = v ? drawshort(b, v, t) : randpoly1(b, b, t);
        poly *content = xfactors(f);
        bool good = f->nterms == t && isonepoly(content);
        freepoly(content);
        if (good) return f;
        freepoly(f);
    }
    failf("genprod: factor %d: no draw of %d distinct terms without content over %d variables "
          "in %lld tries\n",
          index + 1, t, b, static_cast<long long>(drawtries(t)));
}

// The terms of f over b block variables, bit j moved to variable vars[j] of n.
factor renumber(const poly *f, const int32_t *vars, int32_t n)
{
    int32_t w = termsize(n), wf = termsize(f->nvars);
    factor g{f->nterms, std::vector<uint64_t>(size_t(f->nterms) * size_t(w), 0)};
    for (int32_t i = 0; i < f->nterms; i++) {
        const uint64_t *term = f->terms + size_t(i) * size_t(wf);
        for (int32_t j = 0; j < f->nvars; j++)
            if (term[j / 64] >> (j % 64) & 1) setbit(vars[j], &g.terms[size_t(i) * size_t(w)]);
    }
    return g;
}

// ---------------------------------------------------------------------------
//  Writing
// ---------------------------------------------------------------------------

// Text goes into a 16 MB buffer that is written out whenever it runs low, so
// memory stays small however long the terms are.
struct writer {
    FILE *file;
    const char *name;
    std::vector<char> buf;
    size_t used;
};

writer openwriter(const char *output)
{
    FILE *file = output ? std::fopen(output, "w") : stdout;
    if (file == nullptr) failf("genprod: cannot write %s\n", output);
    return writer{file, output ? output : "standard output", std::vector<char>(size_t(1) << 24), 0};
}

void flushwriter(writer &out)
{
    if (std::fwrite(out.buf.data(), 1, out.used, out.file) != out.used)
        failf("genprod: cannot write %s\n", out.name);
    out.used = 0;
}

void closewriter(writer &out)
{
    flushwriter(out);
    if ((out.file == stdout ? std::fflush(out.file) : std::fclose(out.file)) != 0)
        failf("genprod: cannot write %s\n", out.name);
}

// length is at most a variable's "*x" and digits.
void putbytes(writer &out, const char *text, size_t length)
{
    if (out.buf.size() - out.used < length) flushwriter(out);
    std::memcpy(out.buf.data() + out.used, text, length);
    out.used += length;
}

// "x" and the number of variable i + 1, after a "*" unless first.
void putvariable(writer &out, int32_t i, bool first)
{
    char text[16] = "*x";
    char *end = std::to_chars(text + 2, text + sizeof text, i + 1).ptr;
    putbytes(out, first ? text + 1 : text, size_t(end - text) - (first ? 1 : 0));
}

// One term: its variables in increasing number joined by "*", or "1".
void putterm(writer &out, const uint64_t *term, int32_t w)
{
    bool first = true;
    for (int32_t k = 0; k < w; k++)
        for (uint64_t bits = term[k]; bits; bits &= bits - 1) {
            putvariable(out, k * 64 + __builtin_ctzll(bits), first);
            first = false;
        }
    if (first) putbytes(out, "1", 1);
}

// partial[level+1] = partial[level] OR the chosen term of factor level.
void choose(std::vector<uint64_t> &partial, const std::vector<factor> &factors,
            const std::vector<int32_t> &index, size_t level, int32_t w)
{
    const uint64_t *term = &factors[level].terms[size_t(index[level]) * size_t(w)];
    for (int32_t j = 0; j < w; j++)
        partial[(level + 1) * size_t(w) + size_t(j)] = partial[level * size_t(w) + size_t(j)] | term[j];
}

// Every product term content * a1 * ... * ak, the last factor's index
// running fastest; the ORs of the leading choices are kept per level.
void writeproduct(writer &out, const std::vector<factor> &factors,
                  const std::vector<uint64_t> &content, int32_t w)
{
    size_t k = factors.size();
    std::vector<uint64_t> partial((k + 1) * size_t(w));
    std::copy(content.begin(), content.end(), partial.begin());
    std::vector<int32_t> index(k, 0);
    for (size_t level = 0; level < k; level++) choose(partial, factors, index, level, w);
    for (bool first = true;; first = false) {
        if (!first) putbytes(out, "+", 1);
        putterm(out, &partial[k * size_t(w)], w);
        size_t level = k;
        while (level > 0 && ++index[level - 1] == factors[level - 1].nterms) index[--level] = 0;
        if (level == 0) break;
        for (size_t l = level - 1; l < k; l++) choose(partial, factors, index, l, w);
    }
    putbytes(out, ";\n", 2);
}

} // namespace

int main(int argc, char **argv)
{
    options opt = parseargs(argc, argv);
    checkoptions(opt);
    // Odd states only: the multiplicative generator keeps an even state's
    // trailing zero bits forever, and the state 0 draws nothing but 0.
    mult = UINT64_C(0x5851f42d4c957f2b);
    seed = 2 * opt.seedvalue + 1;

    int32_t n = opt.n, w = termsize(n);
    std::vector<int32_t> order = shuffled(n);
    std::vector<uint64_t> content(size_t(w), 0);
    for (int32_t i = 0; i < opt.content; i++) setbit(order[size_t(i)], content.data());

    std::vector<int32_t> sizes = blocksizes(opt);
    std::vector<factor> factors;
    const int32_t *block = order.data() + opt.content;
    int64_t total = 1;
    for (size_t i = 0; i < sizes.size(); i++) {
        poly *f = drawfactor(int32_t(i), sizes[i], opt.termvars, opt.counts[i]);
        factors.push_back(renumber(f, block, n));
        freepoly(f);
        block += sizes[i];
        total *= opt.counts[i];
    }

    writer out = openwriter(opt.output);
    writeproduct(out, factors, content, w);
    closewriter(out);
    std::fprintf(stderr, "genprod: %lld terms, n=%d, %zu factors, content of %d variables\n",
                 static_cast<long long>(total), n, factors.size(), opt.content);
    return 0;
}
