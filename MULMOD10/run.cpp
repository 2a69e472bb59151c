// The run module (run.hpp): every polynomial a front end reads goes through
// one step here, cancel -> content -> factor -> divisors, and out to the
// front end's sink; the inputs of a merged run are joined here too.
#include "run.hpp"

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <vector>

#include "divisors.h"
#include "run.h"
#include "failure.h"
#include "alloc.h"
#include "terms.h"
#include "jobs.h"
#include "reader.h"
#include "output.h"
#include "compact.h"
#include "factorhooks.h"
#include "notations.h"

using namespace mulmod10::detail;

namespace mulmod10::detail {

namespace {

// Processor time used by the process, in microseconds.
int64_t processticks()
{
    return int64_t(std::clock()) * 1000000 / int64_t(CLOCKS_PER_SEC);
}


// A reader's polynomials factored, its faults and notes passed on.
class tofactor final : public notationsink {
public:
    tofactor(const runoptions &opt, runsink &sink) : opt(opt), sink(sink) {}

    void take(readpolynomial &p) override { factorread(p, opt, sink); }
    void fault(const readfault &fault) override
    {
        sink.fault(fault.line, fault.column, fault.message);
    }
    void warning(int32_t line, const char *text) override { sink.warning(line, text); }

private:
    const runoptions &opt;
    runsink &sink;
};

// The full word that word k of a term compacted as kept says stands for.
int32_t fullword(const polywords &kept, int32_t k)
{
    return kept.words ? kept.words[k] : k;
}

} // namespace

// The zero polynomial is a result too: its one factor is 0.
void factorread(readpolynomial &p, const runoptions &opt, runsink &sink)
{
    poly *f = p.f;
    sink.read(p.line, p.kept.nvars, f->nterms);
    runresult res{&p.kept, p.termsread, 0, nullptr, nullptr, p.names, nullptr, 0};
    // The content of the polynomial the terms denote: of what is left once
    // equal terms cancel (facpoly's first step, whose line a quiet run
    // silences).  The terms stand in any order: the readers leave them as
    // read.  Some readers have cancelled them already.
    bool distinct = p.cancelled;
    if (opt.apart && !distinct) {
        cancelunsorted(f, "facpoly", ~uint64_t(0));
        distinct = true;
    }
    res.terms = f->nterms;
    poly *content = opt.apart && f->nterms ? xfactors(f) : nullptr;
    // The divisors' bases before the factorizer takes f over.
    std::unique_ptr<divisorsearch> search;
    if (opt.divisors) search.reset(new divisorsearch(f, opt.divisors));
    if (opt.restart) {
        seedword() = 1;
        counterword() = 0;
    }
    // The progress lines in the input's own names.
    callstate *call = currentrun().call;
    if (call && opt.format != notation::program) call->progressnames = p.names;
    int64_t t0 = processticks();
    polylist *factors = factorpoly(
        f, factoring{distinct ? factoring::distinct : factoring::any, &p.kept, 0});
    int64_t t1 = processticks();
    divisorsets divisors;
    if (search) divisors = search->sets(factors);
    res.content = content;
    res.factors = factors;
    res.divisors = search ? &divisors : nullptr;
    res.seconds = double(t1 - t0) / 1e6;
    sink.result(p.line, res);
    freepoly(content);
    freepolylist(factors);
}

// A call's scope: the call's own record installed on this thread.
callscope::callscope(const options &opt, int32_t quiet)
    : state{opt.mult, opt.seed, 0, nullptr, nullptr, {}, {}},
      rec{&state.mult, &state.seed, &state.counter, &state, quiet, nullptr,
          opt.threads > 0 ? opt.threads : cinterfacerun().threads},
      installed(&rec)
{
}

callscope::~callscope()
{
    for (void *block : state.live) std::free(block);
}

} // namespace mulmod10::detail

namespace mulmod10 {

int32_t runfile(FILE *file, const char *name, const runoptions &opt, runsink &sink)
{
    tofactor step(opt, sink);
    return notationrowof(opt.format).read(file, name, opt.nvars, step);
}

// ---------------------------------------------------------------------------
//  Calls and the C interface's run
// ---------------------------------------------------------------------------

runcall::runcall(int32_t threads, bool quiet, FILE *progress)
{
    options opt;
    opt.threads = threads;
    auto scope = std::make_shared<callscope>(opt, quiet);
    if (progress) scope->call().progress = progress;
    held = std::move(scope);
}

runcall::~runcall() = default;

int32_t runthreads()
{
    return threadcount();
}

void setprogress(bool print)
{
    cinterfacerun().quiet = !print;
}

// ---------------------------------------------------------------------------
//  Merged runs
// ---------------------------------------------------------------------------

// The inputs, each read compacted to the words of the full term vector that
// its own variables fall in; then the one polynomial of them all.
struct runmerge::parts {
    std::vector<poly *> polys;
    std::vector<polywords> kept;
    int64_t termsread = 0; // the terms the inputs listed
    int32_t nvars = 0;     // the most variables of an input
    // The variable letter of the program's format, from input to input as
    // one reader keeps it: a later input's other letter is its fault.
    char letter = '0';
    poly *f = nullptr;
    polywords joined{0, 0, nullptr};

    ~parts()
    {
        freeparts();
        freepoly(f);
        release(joined.words);
    }

    // p's polynomial (taken over, its words too) as one part.
    void take(readpolynomial &p)
    {
        polys.push_back(p.f);
        kept.push_back(p.kept);
        p.kept.words = nullptr;
        termsread += p.termsread;
        nvars = std::max(nvars, p.kept.nvars);
    }

    void freeparts()
    {
        for (size_t i = 0; i < polys.size(); i++) {
            freepoly(polys[i]);
            release(kept[i].words);
        }
        polys.clear();
        kept.clear();
    }

    // The words that some part keeps, ascending; empty when a part keeps
    // every word (a term of at most 4 words is never compacted).
    std::vector<int32_t> unionwords() const
    {
        std::vector<int32_t> all;
        for (const polywords &k : kept) {
            if (k.words == nullptr) return {};
            all.insert(all.end(), k.words, k.words + k.count);
        }
        std::sort(all.begin(), all.end());
        all.erase(std::unique(all.begin(), all.end()), all.end());
        return all;
    }

    // The parts' terms as one polynomial of n variables, compacted to the
    // words that any part keeps; the parts are freed.
    void joinparts(int32_t n)
    {
        std::vector<int32_t> words = unionwords();
        joined = polywords{n, termsize(n), nullptr};
        if (!words.empty() && int32_t(words.size()) < joined.count) {
            joined.count = int32_t(words.size());
            joined.words = static_cast<int32_t *>(allocbytes(words.size() * sizeof(int32_t)));
            std::copy(words.begin(), words.end(), joined.words);
        }
        int64_t total = 0;
        for (const poly *g : polys) total += g->nterms;
        if (total > INT32_MAX) fail("readpoly: too many terms");
        f = newpoly(keptvars(joined), int32_t(total));
        size_t width = size_t(termsize(f->nvars));
        uint64_t *to = f->terms;
        for (size_t i = 0; i < polys.size(); i++) {
            const poly *g = polys[i];
            const polywords &gk = kept[i];
            int32_t gwidth = termsize(g->nvars);
            // Where each of g's words goes among f's.
            std::vector<int32_t> place(static_cast<size_t>(gwidth));
            for (int32_t k = 0; k < gwidth; k++) {
                int32_t w = fullword(gk, k);
                auto at = std::lower_bound(words.begin(), words.end(), w);
                place[size_t(k)] = joined.words ? int32_t(at - words.begin()) : w;
            }
            for (int32_t t = 0; t < g->nterms; t++, to += width)
                for (int32_t k = 0; k < gwidth; k++)
                    to[place[size_t(k)]] = g->terms[size_t(t) * size_t(gwidth) + size_t(k)];
        }
        freeparts();
    }
};

namespace {

// A reader's polynomials kept as parts of held, its faults and notes passed
// on to sink.
template <class P> class aspart final : public notationsink {
public:
    aspart(P &held, runsink &sink) : held(held), sink(sink) {}

    void take(readpolynomial &p) override { held.take(p); }
    void fault(const readfault &fault) override
    {
        faulted = true;
        sink.fault(fault.line, fault.column, fault.message);
    }
    void warning(int32_t line, const char *text) override { sink.warning(line, text); }

    bool faulted = false; // a fault was handed on

private:
    P &held;
    runsink &sink;
};

} // namespace

runmerge::runmerge(const runoptions &opt) : opt(opt), held(new parts) {}

runmerge::~runmerge() = default;

int32_t runmerge::add(FILE *file, const char *name, runsink &sink)
{
    // A file of one polynomial a line has no one polynomial to add.
    if (notationrowof(opt.format).info.perline)
        fail("runmerge: a notation of one polynomial a line cannot be merged");
    if (opt.format != notation::program) {
        // The notation's reader, each polynomial kept as a part.
        aspart<parts> step(*held, sink);
        int32_t status = notationrowof(opt.format).read(file, name, opt.nvars, step);
        return status ? status : step.faulted ? -1 : 0;
    }
    char buffer[1024];
    struct keepletter {
        readerstate r;
        char &letter;
        ~keepletter() { letter = r.variable; }
    } reading{newreader(buffer, readsource{file, nullptr, 0, 0, false, name}), held->letter};
    reading.r.variable = held->letter;
    readpolynomial p{nullptr, polywords{}, nullptr, 0, 0, false};
    p.f = readtext(reading.r, opt.nvars, &p.kept, false);
    p.termsread = p.f->nterms;
    held->take(p);
    return 0;
}

void runmerge::join()
{
    // Every input's terms compacted to the words their variables use.
    held->joinparts(opt.nvars >= 0 ? opt.nvars : held->nvars);
    // Terms equal across inputs cancel too, as the readers cancel an
    // input's own (the program's format leaves it to the factorizer).
    if (opt.format != notation::program) cancelunsorted(held->f, "facpoly", ~uint64_t(0));
}

void runmerge::factor(runsink &sink)
{
    polynames letters;
    initnames(&letters);
    bool program = opt.format == notation::program;
    if (program) letternames(&letters, held->letter, opt.nvars);
    poly *f = held->f;
    held->f = nullptr; // the factorizer's now
    readpolynomial p{f, held->joined, &letters, 0, held->termsread, !program};
    factorread(p, opt, sink);
    freenames(&letters);
}

} // namespace mulmod10
