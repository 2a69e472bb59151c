// The embedding interface (factor.hpp) on the library's core: each call runs
// with a call state of its own installed on the calling thread, so the core
// draws from the call's generator, counts into the call's counter, throws
// instead of exiting and records its blocks for release.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <ostream>

#include "run.h"
#include "failure.h"
#include "alloc.h"
#include "terms.h"
#include "fieldops.h"
#include "parsekernels.h"
#include "reader.h"
#include "output.h"
#include "compact.h"
#include "notations.h"
#include "run.hpp"
#include "platform.h"

namespace mulmod10 {

using namespace detail;

namespace {

// Largest variable count, as the program's: an evaluation point of n words
// must fit one array.
const int32_t maxvars = int32_t(MAXWORDS) - 1;

void checkcount(int64_t nvars)
{
    if (nvars > maxvars)
        failf("variable count must be a whole number from 0 to %d\n", int(maxvars));
}

// Variable v of terms compacted as kept says, in the full vector's numbers.
int32_t fullnumber(const polywords &kept, int32_t v)
{
    return kept.words ? 64 * kept.words[v / 64] + v % 64 : v;
}

// The variables of one term of w words (compacted as kept says), ascending,
// numbered from first.
monomial monomialof(const uint64_t *term, int32_t w, const polywords &kept, int32_t first)
{
    monomial m;
    for (int32_t k = 0; k < w; k++)
        for (uint64_t word = term[k]; word; word &= word - 1)
            m.push_back(fullnumber(kept, 64 * k + __builtin_ctzll(word)) + first);
    return m;
}

polynomial polynomialof(const poly *f, const polywords &kept, int32_t first)
{
    int32_t w = termsize(f->nvars);
    polynomial p;
    p.reserve(size_t(f->nterms));
    for (int32_t t = 0; t < f->nterms; t++)
        p.push_back(monomialof(f->terms + size_t(t) * w, w, kept, first));
    return p;
}

// One polynomial as a call read it: its terms in any order (compacted as kept
// says), the terms the input listed, whether equal ones are cancelled, the
// input's letter, the number of its first variable and its names.
struct readinput {
    poly *f;
    polywords kept;
    int64_t termsread;
    bool cancelled;
    char letter;
    int32_t first;
    std::vector<nameblock> names;
};

// What a run hands over of one polynomial: its result, to take.
template <class F> class resultof final : public runsink {
public:
    explicit resultof(F take) : take(take) {}
    void read(int32_t, int32_t, int32_t) override {}
    void result(int32_t, const runresult &res) override { take(res); }
    void fault(int32_t, int32_t, const char *) override {}
    void warning(int32_t, const char *) override {}

private:
    F take;
};

// The run's one step (cancel, content, factor, divisors as opt says) on
// in.f, which it takes over; its result to take.
template <class F> void runstep(readinput &in, const runoptions &opt, F take)
{
    resultof<F> sink(take);
    readpolynomial p{in.f, in.kept, nullptr, 0, in.termsread, in.cancelled};
    factorread(p, opt, sink);
    release(in.kept.words);
}

// in factored, as the program's factor list: the content node (second when
// the content is not 1) moved to content, and a single term taken as the
// content it is.
factorization factored(readinput &in)
{
    int32_t first = in.first;
    factorization r;
    r.nvars = in.kept.nvars;
    r.letter = in.letter == '0' ? 'x' : in.letter;
    r.first = first;
    r.names = std::move(in.names);
    runoptions opt;
    opt.apart = true;
    runstep(in, opt, [&](const runresult &res) {
        r.termsread = res.termsread;
        r.termsleft = res.terms;
        bool hascontent = res.terms >= 2 && !isonepoly(res.content);
        int32_t index = 0;
        for (const polylist *node = res.factors; node; node = node->next, index++) {
            const poly *g = node->factor;
            if (hascontent && index == 1)
                r.content = monomialof(g->terms, termsize(g->nvars), *res.kept, first);
            else
                r.factors.push_back(polynomialof(g, *res.kept, first));
        }
    });
    if (r.termsleft == 1) {
        r.content = std::move(r.factors[0][0]);
        r.factors.clear();
    }
    return r;
}

// The source back at its start.
void rewindsource(readsource &source)
{
    source.pos = 0;
    source.ended = false;
    if (source.file && std::fseek(source.file, 0, SEEK_SET) != 0)
        fail("factorfile: a file that cannot be read twice needs nvars");
}

// The largest variable number up to r's end token among those a variable
// count can reach (larger ones are out of range whatever the count).  A token
// error stops the scan where the read that follows meets and reports it.
int32_t largestvar(readerstate &r)
{
    int32_t largest = 0;
    try {
        readerinit(r);
        for (int32_t code; (code = readersym(r)) != 0;)
            if (code <= maxvars) largest = std::max(largest, code);
    } catch (const fileerror &) {
        throw; // a read that failed ends the call, whatever the next read gives
    } catch (const error &) {
    }
    return largest;
}

// A place in a text: line and column from 1 (0, 0: not known).
struct place {
    int32_t line;
    int32_t column;
};

// Where byte at of piece number piece (from 1) of source stands: the source
// read again from its start in the reader's pieces (up to 1023 bytes each,
// ending after a newline).  {0, 0} when it cannot be read again.
place placeof(readsource &source, int64_t piece, int32_t at)
{
    if (source.file && std::fseek(source.file, 0, SEEK_SET) != 0) return place{0, 0};
    size_t pos = 0;
    auto next = [&]() -> int {
        if (source.file) return std::getc(source.file);
        return pos < source.size ? static_cast<unsigned char>(source.data[pos++]) : EOF;
    };
    place p{1, 1};
    for (int64_t k = 1; k <= piece; k++) {
        int32_t bytes = k == piece ? at : 1023;
        for (int32_t b = 0; b < bytes; b++) {
            int c = next();
            if (c == EOF) return p;
            if (c != '\n') {
                if (p.column < INT32_MAX) p.column++;
                continue;
            }
            if (p.line < INT32_MAX) p.line++;
            p.column = 1;
            break; // a newline ends its piece
        }
    }
    return p;
}

// The program's reading of source with nvars variables (nvars < 0: the
// largest number in it), compacted, then finish on it.
template <class F> auto readandfinish(readsource &source, int32_t nvars, F finish)
{
    char buffer[1024];
    if (nvars < 0) {
        readerstate scan = newreader(buffer, source);
        nvars = largestvar(scan);
        rewindsource(source);
    }
    readerstate r = newreader(buffer, source);
    polywords kept;
    poly *f = nullptr;
    try {
        f = readtext(r, nvars, &kept, false);
    } catch (const fileerror &) {
        throw;
    } catch (const error &e) {
        if (!r.faulted) throw; // not the text's fault: out of memory, too large
        place at = placeof(r.source, r.source.pieces, r.bindex - 1);
        throw readerror(e.what(), at.line, at.column, source.name ? source.name : "");
    }
    readinput in{f, kept, f->nterms, false, r.variable, 1, {}};
    return finish(in);
}

// A reader's fault as the program reports it: "PATH:LINE:COLUMN: message",
// without the parts that are not known (path null for a text).
[[noreturn]] void faultfail(const char *path, const readfault &fault)
{
    std::string place = path ? std::string(path) + ":" : "";
    if (fault.line) place += std::to_string(fault.line) + ":";
    if (fault.column) place += std::to_string(fault.column) + ":";
    failf("%s%s%s\n", place.c_str(), place.empty() ? "" : " ", fault.message);
}

// The blocks of names as the embedding interface keeps them.
std::vector<nameblock> blocksof(const polynames &names)
{
    std::vector<nameblock> blocks;
    for (int32_t b = 0; b < names.nblocks; b++)
        blocks.push_back(
            nameblock{names.prefixes[b], names.offsets[b], names.sizes[b], names.parens[b]});
    return blocks;
}

// The one polynomial of a file in a notation's reader, as a call reads it:
// a fault fails the call ("PATH:LINE:COLUMN: message"), a second polynomial
// too.
class onepolynomial final : public notationsink {
public:
    onepolynomial(const char *path, int32_t first) : path(path), in{nullptr, {}, 0, true, 'x', first, {}} {}

    void next(int32_t line) override
    {
        if (in.f) faultfail(path, readfault{line, 0, -1, "a second polynomial: one a call"});
    }
    void take(readpolynomial &p) override
    {
        in.f = p.f;
        in.kept = p.kept;
        p.kept.words = nullptr; // kept until the call has finished
        in.termsread = p.termsread;
        in.cancelled = p.cancelled;
        in.names = blocksof(*p.names);
    }
    void fault(const readfault &fault) override { faultfail(path, fault); }
    void warning(int32_t, const char *) override {}

    // What was read; fails the call when it was nothing.
    readinput &read()
    {
        if (in.f == nullptr) faultfail(path, readfault{0, 0, -1, "no polynomial line"});
        return in;
    }

private:
    const char *path;
    readinput in;
};

// file read in opt.format (not the program's) by its row's reader and
// compacted, then finish on it.  A polynomial whose terms all cancel is 0,
// factored as the program's format factors it (the one factor 0).
template <class F>
auto notationfinish(FILE *file, const char *path, int32_t nvars, notation format, F finish)
{
    const notationrow &row = notationrowof(format);
    onepolynomial sink(path, row.info.first);
    if (int32_t errnum = row.read(file, path, nvars, sink)) failread(path, errnum);
    return finish(sink.read());
}

using fileholder = std::unique_ptr<FILE, int (*)(FILE *)>;

// p as writepolynomial prints it, each variable named as r's input names it.
void writenamed(std::ostream &out, const polynomial &p, const factorization &r)
{
    if (p.empty()) out << '0';
    for (size_t t = 0; t < p.size(); t++) {
        if (t) out << '+';
        if (p[t].empty()) out << '1';
        for (size_t k = 0; k < p[t].size(); k++) {
            if (k) out << '*';
            out << variablename(r, p[t][k]);
        }
    }
    out << ';';
}

void writeline(std::ostream &out, int32_t k, const polynomial &p, const factorization &r)
{
    out << 'f' << k << " := ";
    writenamed(out, p, r);
    out << '\n';
}

} // namespace

std::string fieldpathname()
{
    callscope scope(options{}, 1);
    return fieldchosen().name;
}

std::string parsekernelname()
{
    callscope scope(options{}, 1);
    return parsekernelchosen().name;
}

int32_t processors()
{
    return platformprocessors();
}

// ---------------------------------------------------------------------------
//  Factoring
// ---------------------------------------------------------------------------

namespace {

// finish(f, kept, letter, first, cancelled) on the polynomial of text, read as
// factor reads it, in a call of its own.
template <class F> auto ontext(std::string_view text, int32_t nvars, const options &opt, F finish)
{
    callscope scope(opt, 1);
    checkcount(nvars);
    if (opt.format != notation::program) {
        // The other notations' readers take a stream: one over the bytes.
        fileholder file(fmemopen(const_cast<char *>(text.data()), text.size(), "r"), std::fclose);
        if (!file) fail("out of memory");
        return notationfinish(file.get(), nullptr, nvars, opt.format, finish);
    }
    readsource source{nullptr, text.data(), text.size(), 0, false, nullptr};
    return readandfinish(source, nvars, finish);
}

// The same for the file at path.
template <class F> auto onfile(const std::string &path, int32_t nvars, const options &opt, F finish)
{
    callscope scope(opt, 1);
    checkcount(nvars);
    fileholder file(std::fopen(path.c_str(), "r"), std::fclose);
    bool program = opt.format == notation::program;
    if (!file) {
        int32_t errnum = errno;
        failfile(program ? "Error: could not open file " + path
                         : path + ": cannot open the file: " + std::strerror(errnum),
                 errnum, path.c_str());
    }
    if (!program) return notationfinish(file.get(), path.c_str(), nvars, opt.format, finish);
    readsource source{file.get(), nullptr, 0, 0, false, path.c_str()};
    return readandfinish(source, nvars, finish);
}

// The same for a list of monomials (numbers 1 .. nvars).
template <class F> auto onlist(const polynomial &monomials, int32_t nvars, const options &opt, F finish)
{
    callscope scope(opt, 1);
    checkcount(nvars);
    if (nvars < 0) {
        nvars = 0;
        for (const monomial &m : monomials)
            for (int32_t v : m)
                if (v <= maxvars) nvars = std::max(nvars, v);
    }
    if (monomials.size() > size_t(INT32_MAX)) fail("readpoly: too many terms");
    // The words used numbered first, so that the terms hold those alone.
    wordtable table;
    initwords(table, nvars, compactwords);
    for (const monomial &m : monomials)
        for (int32_t v : m) {
            if (v < 1 || v > nvars) failf("variable out of range x%d\n", v);
            wordnumber(table, (v - 1) >> 6);
        }
    polywords kept;
    finishwords(table, &kept, nullptr);
    poly *f = newpoly(keptvars(kept), int32_t(monomials.size()));
    int32_t w = termsize(f->nvars);
    for (size_t t = 0; t < monomials.size(); t++)
        for (int32_t v : monomials[t])
            setbit(numberedbit(table, v - 1), f->terms + t * size_t(w));
    freewords(table);
    readinput in{f, kept, f->nterms, false, 'x', 1, {}};
    return finish(in);
}

// The divisors of f (taken over) of degree <= degree, numbered from first;
// f's factorization decides which are fresh.
struct divisorstep {
    int32_t degree;
    divisorsets operator()(readinput &in) const;
};

divisorsets divisorstep::operator()(readinput &in) const
{
    int32_t first = in.first;
    divisorsets r;
    runoptions opt;
    opt.divisors = degree;
    runstep(in, opt, [&](const runresult &res) {
        r = *res.divisors;
        // The variables in order stay in order in the full numbers.
        for (divisorside *side : {&r.one, &r.zero})
            for (divisor &e : side->list)
                for (monomial &m : e.g)
                    for (int32_t &v : m) v = fullnumber(*res.kept, v) + first;
    });
    return r;
}

} // namespace

factorization factor(std::string_view text, int32_t nvars, const options &opt)
{
    return ontext(text, nvars, opt, factored);
}

factorization factorfile(const std::string &path, int32_t nvars, const options &opt)
{
    return onfile(path, nvars, opt, factored);
}

factorization factor(const polynomial &monomials, int32_t nvars, const options &opt)
{
    return onlist(monomials, nvars, opt, factored);
}

divisorsets divisors(std::string_view text, int32_t degree, int32_t nvars, const options &opt)
{
    return ontext(text, nvars, opt, divisorstep{degree});
}

divisorsets divisorsfile(const std::string &path, int32_t degree, int32_t nvars,
                         const options &opt)
{
    return onfile(path, nvars, opt, divisorstep{degree});
}

divisorsets divisors(const polynomial &monomials, int32_t degree, int32_t nvars,
                     const options &opt)
{
    return onlist(monomials, nvars, opt, divisorstep{degree});
}

// ---------------------------------------------------------------------------
//  Printing
// ---------------------------------------------------------------------------

void writepolynomial(std::ostream &out, const polynomial &p, char letter)
{
    factorization lettered;
    lettered.letter = letter;
    writenamed(out, p, lettered);
}

std::string variablename(const factorization &r, int32_t v)
{
    // The last block that starts at or below v.
    auto after = std::upper_bound(r.names.begin(), r.names.end(), v,
                                  [](int32_t x, const nameblock &b) { return x < b.offset; });
    if (after == r.names.begin()) return r.letter + std::to_string(v);
    const nameblock &b = *(after - 1);
    static const char *const opening[] = {"", "(", "_", "["}, *const closing[] = {"", ")", "", "]"};
    int32_t style = b.style >= 0 && b.style <= 3 ? b.style : 0;
    return b.prefix + opening[style] + std::to_string(v - b.offset) + closing[style];
}

void writefactors(std::ostream &out, const factorization &r)
{
    // The program lists x's factor first and the content second; with no
    // factor the content stands alone (the single term, or 1).
    polynomial content{r.content};
    if (r.factors.empty()) {
        writeline(out, 1, content, r);
        return;
    }
    int32_t k = 1;
    writeline(out, k++, r.factors[0], r);
    if (!r.content.empty()) writeline(out, k++, content, r);
    for (size_t i = 1; i < r.factors.size(); i++) writeline(out, k++, r.factors[i], r);
}

std::ostream &operator<<(std::ostream &out, const factorization &r)
{
    writefactors(out, r);
    return out;
}

} // namespace mulmod10
