// Factorizers: the recursive hash-based factorizer and the one-step split by
// exact products.
//
// Both rest on f = f0 + x*f1 (f0 = f at x = 0, f1 = df/dx).  If f = g*h with
// x in g and y in h, then f0*d(f1)/dy = f1*d(f0)/dy; if y shares x's factor,
// the two products differ.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>

#include "run.h"
#include "failure.h"
#include "alloc.h"
#include "terms.h"
#include "jobs.h"
#include "passes.h"
#include "fieldops.h"
#include "output.h"
#include "compact.h"
#include "factorhooks.h"

using namespace mulmod10::detail;

namespace mulmod10::detail {

// ---------------------------------------------------------------------------
//  Progress lines of the factorizers
// ---------------------------------------------------------------------------

namespace {

// Where the progress lines go: the call's stream, else standard output.
FILE *progressstream()
{
    callstate *call = currentrun().call;
    return call && call->progress ? call->progress : stdout;
}

const polynames *progressnames()
{
    callstate *call = currentrun().call;
    return call ? call->progressnames : nullptr;
}

} // namespace

void progressf(const char *format, ...)
{
    if (currentrun().quiet) return;
    va_list args;
    va_start(args, format);
    std::vfprintf(progressstream(), format, args);
    va_end(args);
}

void progresspoly(const poly *f, char letter)
{
    if (currentrun().quiet) return;
    FILE *stream = progressstream();
    const polynames *names = progressnames();
    if (names == nullptr) {
        writepolywords(stream, f, letter, keptnumbers());
        return;
    }
    writeanfwords(stream, f, names, keptnumbers());
    std::fputs(";\n", stream);
}

void progressvariable(const char *label, int32_t x)
{
    if (currentrun().quiet) return;
    FILE *stream = progressstream();
    const polynames *names = progressnames();
    std::fputs(label, stream);
    if (names)
        writename(stream, names, fullvariable(x));
    else
        std::fprintf(stream, "%d", fullvariable(x) + 1);
    std::fputc('\n', stream);
}

namespace {

// Slots of the tick accumulator handed to facsplit.
enum { hashticks = 0, deriveticks = 1, projectticks = 2 };

// Processor time used by the process, in microseconds.
int64_t ticksnow()
{
    return int64_t(std::clock()) * 1000000 / int64_t(CLOCKS_PER_SEC);
}

// 100 * part / total, or 0 when no tick elapsed (no division by zero).
double share(int64_t part, int64_t total)
{
    return total > 0 ? 100.0 * double(part) / double(total) : 0.0;
}

uint64_t hash(const poly *q, const uint64_t *point, const uint64_t *masks)
{
    return hashpoly(q, point, masks, MINPOLY63);
}

// The lowest variable of n set in vars and clear in common (null: none is),
// or n when there is none.
int32_t lowestbit(const uint64_t *vars, const uint64_t *common, int32_t n)
{
    for (int32_t k = 0; k < termsize(n); k++) {
        uint64_t bits = common ? vars[k] & ~common[k] : vars[k];
        if (bits) return 64 * k + __builtin_ctzll(bits);
    }
    return n;
}

// The lowest variable that occurs in f, or n when none does.
int32_t lowestvar(const poly *f)
{
    uint64_t *vars = indetspoly(f);
    int32_t x = lowestbit(vars, nullptr, f->nvars);
    release(vars);
    return x;
}

// Whether no two neighbours of f are equal.
bool distinctterms(const poly *f)
{
    int32_t w = termsize(f->nvars);
    for (int32_t k = 1; k < f->nterms; k++)
        if (compareterms(w, f->terms + size_t(k - 1) * w, f->terms + size_t(k) * w) == 0)
            return false;
    return true;
}

// Prints the line of a polynomial whose repeated terms cancelled: the count
// left, which shows that a count read differs from the polynomial factored.
void printcancelled(const char *who, const poly *f)
{
    progressf("%s: repeated terms cancel in pairs: %d terms remain\n", who, f->nterms);
}

// Refuses, naming who and name, p unless it is a point of n coordinates in
// GF(2^63), each below 2^63.
void checkpoint(const uint64_t *p, int32_t n, const char *who, const char *name)
{
    checkarray(p, n, who, name);
    for (int32_t i = 0; i < n; i++)
        if (p[i] >> 63) failf("%s: %s has a coordinate of 2^63 or more\n", who, name);
}

// Prints q after a label, both on one line, with the letter x.
void printlabelled(const char *label, const poly *q)
{
    progressf("%s", label);
    progresspoly(q, 'x');
}

// The monomial content of a polynomial, printed after label, as the one node
// of a new factor list; null, with nothing printed (content freed), when the
// content is 1.
polylist *contentlist(const char *label, poly *content)
{
    if (isonepoly(content)) {
        freepoly(content);
        return nullptr;
    }
    printlabelled(label, content);
    return conspoly(content, nullptr);
}

// ---------------------------------------------------------------------------
//  facpoly: the variable test at two points
// ---------------------------------------------------------------------------

// Everything the test needs of one pair of points: the points, their degree
// masks and the hashes A = f0(p), B = f1(p) at each (index 0 at p1, 1 at p2).
struct testpoints {
    const uint64_t *p1, *p2;
    uint64_t *m1, *m2;
    uint64_t a[2], b[2];
};

// e = A*D xor B*C at p1 (index 0) and at p2 (index 1); whether either is
// non-zero.
bool differs(const uint64_t *a, const uint64_t *b, const uint64_t *c, const uint64_t *d)
{
    uint64_t e1 = mulmod(a[0], d[0], MINPOLY63) ^ mulmod(b[0], c[0], MINPOLY63);
    uint64_t e2 = mulmod(a[1], d[1], MINPOLY63) ^ mulmod(b[1], c[1], MINPOLY63);
    return (e1 | e2) != 0;
}

// y is bound to x when e = A*D xor B*C is non-zero at p1 or p2, with
// C = d(f0)/dy and D = d(f1)/dy evaluated literally.
bool literalbound(const poly *f0, const poly *f1, int32_t y, const testpoints &t,
                  int64_t *ticks)
{
    int64_t start = ticksnow();
    poly *d0 = diffpoly(f0, y);
    poly *d1 = diffpoly(f1, y);
    int64_t derived = ticksnow();
    ticks[deriveticks] += derived - start;
    uint64_t c[2] = {hash(d0, t.p1, t.m1), hash(d0, t.p2, t.m2)};
    uint64_t d[2] = {hash(d1, t.p1, t.m1), hash(d1, t.p2, t.m2)};
    bool bound = differs(t.a, t.b, c, d);
    ticks[hashticks] += ticksnow() - derived;
    freepoly(d0);
    freepoly(d1);
    return bound;
}

// The reference: f0, f1 and both derivatives by every y built and hashed.
void literalmask(const poly *f, int32_t x, const uint64_t *p1, const uint64_t *p2,
                 uint64_t *mask, int64_t *ticks)
{
    int32_t n = f->nvars;
    int64_t start = ticksnow();
    poly *f0 = evalxto0(f, x);
    poly *f1 = diffpoly(f, x);
    ticks[deriveticks] += ticksnow() - start;
    testpoints t{p1, p2, degrees(n, p1), degrees(n, p2), {0, 0}, {0, 0}};
    start = ticksnow();
    t.a[0] = hash(f0, p1, t.m1);
    t.a[1] = hash(f0, p2, t.m2);
    t.b[0] = hash(f1, p1, t.m1);
    t.b[1] = hash(f1, p2, t.m2);
    ticks[hashticks] += ticksnow() - start;
    for (int32_t y = 0; y < n; y++)
        if (y == x || literalbound(f0, f1, y, t, ticks)) setbit(y, mask);
    freepoly(f0);
    freepoly(f1);
    release(t.m1);
    release(t.m2);
}

// The fast test.  With P_t the value of term t at p (the product of its
// coordinates), hash(d(fi)/dy, p) = S_i[y] / p_y, where S_i[y] is the XOR of
// P_t over the terms t of fi that contain y.  So for p_y != 0
//   e = A*D xor B*C = (A*S_1[y] xor B*S_0[y]) / p_y,
// zero exactly when its numerator is: no derivative, no inverse.

// That test from one pass over f.  A zero coordinate p_y leaves S[y] zero
// whatever the derivatives: that y is decided from its derivatives' values,
// computed from f's terms without building them.
void fastmask(const poly *f, int32_t x, const uint64_t *p1, const uint64_t *p2, uint64_t *mask,
              int64_t *ticks)
{
    int32_t n = f->nvars;
    int64_t start = ticksnow();
    uint64_t *sums = static_cast<uint64_t *>(alloczero(size_t(n) * 32));
    uint64_t *sums0 = sums, *sums1 = sums + 2 * size_t(n);
    uint64_t a[2], b[2];
    hashsums2(f, x, p1, p2, sums0, sums1, a, b);
    for (int32_t y = 0; y < n; y++) {
        bool bound;
        if (y == x) {
            bound = true;
        } else if (p1[y] == 0 || p2[y] == 0) {
            uint64_t c[2], d[2];
            hashdiff2(f, x, y, p1, p2, c, d);
            bound = differs(a, b, c, d);
        } else {
            bound = differs(a, b, sums0 + 2 * size_t(y), sums1 + 2 * size_t(y));
        }
        if (bound) setbit(y, mask);
    }
    release(sums);
    ticks[hashticks] += ticksnow() - start;
}

// f with its content's variables removed from every term, in place: the
// terms and order of divxfactors(f) (clearing bits common to all terms keeps
// every comparison).
void dividecontent(poly *f, const poly *content)
{
    int32_t w = termsize(f->nvars);
    int32_t k = threadsfor(int64_t(f->nterms) * w, int64_t(1) << 17);
    auto chunk = [&](int32_t, int32_t first, int32_t last) {
        uint64_t *t = f->terms + size_t(first) * w;
        for (int32_t i = first; i < last; i++, t += w)
            for (int32_t j = 0; j < w; j++) t[j] &= ~content->terms[j];
    };
    chunked(k, f->nterms, chunk);
}

} // namespace

uint64_t *splitmask(const poly *f, int32_t x, const uint64_t *p1, const uint64_t *p2,
                    int32_t literal, int64_t *ticks)
{
    uint64_t *mask = static_cast<uint64_t *>(alloczero(size_t(termsize(f->nvars)) * 8));
    if (literal)
        literalmask(f, x, p1, p2, mask, ticks);
    else
        fastmask(f, x, p1, p2, mask, ticks);
    return mask;
}

namespace {

// Pairs of points one split may try.  A missed variable needs a point where
// a non-zero polynomial of degree below 2n vanishes, which random points of
// GF(2^63) almost never are; only a generator that keeps repeating its draws
// exhausts the pairs.
const int32_t maxpointpairs = 16;

// Whether mask holds every variable of vars (termsize(n) words each).
bool holdsall(const uint64_t *mask, const uint64_t *vars, int32_t n)
{
    for (int32_t k = 0; k < termsize(n); k++)
        if (vars[k] & ~mask[k]) return false;
    return true;
}

// g = f sorted and h = 1: the split where x's side holds every variable of
// f.  The projections would only copy f's terms (distinct already) and find
// the one empty term on the other side, and the count check |f| = |f|*1
// would prove nothing new: both are left out.
void wholesplit(const poly *f, poly **g, poly **h)
{
    *g = copypoly(f);
    sortpoly(*g);
    *h = newpoly(f->nvars, 1);
}

// One split of f at p1, p2 (see facsplit).  f has distinct terms, so
// |f| <= |g|*|h| holds with equality only for f = g*h: a count mismatch proves
// a bound variable was missed at both points; decide again at two new points.
// x is the lowest variable that occurs in f (n for none); vars the
// variables that occur in f, or null when they are not known.
void facsplitwith(const poly *f, int32_t x, const uint64_t *vars, const uint64_t *p1,
                  const uint64_t *p2, int32_t literal, poly **g, poly **h, int64_t *ticks)
{
    int32_t n = f->nvars;
    progressvariable("facpoly: x=", x);
    // The substitution f at x = 0 refuses x = n, left when no variable occurs.
    if (x >= n) fail("evalto0: x is out of range");
    uint64_t *drawn1 = nullptr, *drawn2 = nullptr;
    for (int32_t pairs = 1;; pairs++) {
        uint64_t *mask = splitmask(f, x, p1, p2, literal, ticks);
        int64_t start = ticksnow();
        bool whole = vars && holdsall(mask, vars, n);
        if (whole)
            wholesplit(f, g, h);
        else
            projectpair(f, mask, g, h);
        ticks[projectticks] += ticksnow() - start;
        release(mask);
        if (whole || int64_t((*g)->nterms) * (*h)->nterms == f->nterms) break;
        if (pairs == maxpointpairs)
            failf("facpoly: no certified split at %d pairs of points: the generator (mult, seed) "
                  "repeats its draws\n", maxpointpairs);
        freepoly(*g);
        freepoly(*h);
        release(drawn1);
        release(drawn2);
        p1 = drawn1 = drawpoint(n);
        p2 = drawn2 = drawpoint(n);
    }
    release(drawn1);
    release(drawn2);
    if ((*g)->nterms == 1 && (*h)->nterms > 1) failpoly("h = ", *h, 'y');
}

} // namespace

void printtimes(int64_t total, const int64_t *ticks)
{
    progressf("facpoly: time=%9.4f (%5.2f%%) (%5.2f%%) (%5.2f%%) #muls=%6.2f million\n",
                double(total) / 1e6, share(ticks[hashticks], total),
                share(ticks[deriveticks], total), share(ticks[projectticks], total),
                double(counterword()) / 1e6);
}

void printtimes2(int64_t total, int64_t spent)
{
    progressf("facpoly2: time=%9.4f (%5.2f%%)\n", double(total) / 1e6, share(spent, total));
}

} // namespace mulmod10::detail

void facsplit(const poly *f, const uint64_t *p1, const uint64_t *p2, poly **g, poly **h,
              int64_t *ticks)
{
    checkpoly(f, "facsplit", "f");
    checkdistinct(f, "facsplit");
    checkpoint(p1, f->nvars, "facsplit", "p1");
    checkpoint(p2, f->nvars, "facsplit", "p2");
    checkarray(g, 1, "facsplit", "g");
    checkarray(h, 1, "facsplit", "h");
    checkarray(ticks, 3, "facsplit", "ticks");
    facsplitwith(f, lowestvar(f), nullptr, p1, p2, 0, g, h, ticks);
}

namespace mulmod10::detail {

namespace {

// facpoly on f with distinct terms in any order: only a leaf is printed and
// listed as f itself, and it is sorted first (every split's parts come
// sorted from the projections).
polylist *factorwith(poly *f, int32_t literal)
{
    if (f->nterms < 2) {
        progresspoly(f, 'x');
        return conspoly(f, nullptr);
    }
    int64_t t0 = ticksnow();
    int32_t n = f->nvars;
    // The content and the variables that occur, from one pass over f: the
    // lowest variable of f divided by its content is in some term, not all.
    uint64_t *vars = array64u(uint32_t(termsize(n)));
    polylist *list = contentlist("facpoly: moncont(f)=", contentandvars(f, vars));
    if (list) dividecontent(f, list->factor);
    int32_t x = lowestbit(vars, list ? list->factor->terms : nullptr, n);
    if (f->nterms < 4) {
        release(vars);
        sortpoly(f);
        progresspoly(f, 'x');
        return conspoly(f, list);
    }
    if (list)
        for (int32_t k = 0; k < termsize(n); k++) vars[k] &= ~list->factor->terms[k];
    counterword() = 0;
    uint64_t *p1 = drawpoint(n);
    uint64_t *p2 = drawpoint(n);
    int64_t ticks[3] = {0, 0, 0};
    poly *g, *h;
    facsplitwith(f, x, vars, p1, p2, literal, &g, &h, ticks);
    release(vars);
    int64_t total = ticksnow() - t0;
    if (f->nterms > 500) printtimes(total, ticks);
    release(p1);
    release(p2);
    freepoly(f);
    if (isonepoly(g))
        freepoly(g);
    else
        list = conspoly(g, list);
    if (isonepoly(h)) {
        freepoly(h);
        return list;
    }
    return joinpoly(list, factorwith(h, literal));
}

} // namespace

namespace {

// facpoly's first step: f's equal terms cancel in pairs (f in canonical
// order, else in any order), with the line when some did.
void cancelread(poly *f, bool sorted)
{
    checkpoly(f, "facpoly", "f");
    int32_t read = f->nterms;
    if (sorted)
        cancelpairs(f, "facpoly");
    else
        cancelunsorted(f, "facpoly", ~uint64_t(0));
    if (f->nterms < read) printcancelled("facpoly", f);
}

} // namespace

polylist *factorpoly(poly *f, const factoring &how)
{
    // Compacted terms number their variables in the full vector's words.
    std::optional<keptscope> scope;
    if (how.kept) scope.emplace(how.kept);
    if (how.terms == factoring::distinct)
        checkpoly(f, "facpoly", "f");
    else
        cancelread(f, how.terms == factoring::sorted);
    return factorwith(f, how.literal);
}

} // namespace mulmod10::detail

polylist *facpoly(poly *f)
{
    return factorpoly(f, factoring{});
}

polylist *facpolykept(poly *f, const polywords *kept)
{
    return factorpoly(f, factoring{factoring::sorted, kept, 0});
}

namespace mulmod10::detail {

// ---------------------------------------------------------------------------
//  facpoly2: one split by exact products
// ---------------------------------------------------------------------------

namespace {

// Reports a part as itself (at most 9 terms) or by its count, then pushes it
// onto list unless it is the constant 1.
polylist *reportpart(const char *label, const char *countformat, poly *part, polylist *list)
{
    if (part->nterms <= 9)
        printlabelled(label, part);
    else
        progressf(countformat, part->nterms);
    if (!isonepoly(part)) return conspoly(part, list);
    freepoly(part);
    return list;
}

// Whether y is bound to x: A*dB/dy and B*dA/dy compared exactly.  Prints the
// product line; the ticks spent on the products go to *spent.
bool exactbound(const poly *a, const poly *b, int32_t y, int64_t *spent)
{
    poly *c = diffpoly(a, y);
    poly *d = diffpoly(b, y);
    int64_t start = ticksnow();
    poly *ad = mulpoly2(a, d);
    poly *bc = mulpoly2(b, c);
    int32_t differ = equalpoly(ad, bc) ? 0 : 1;
    progressf("#AD=%d  #BD=%d  AD=BC? %d\n", ad->nterms, bc->nterms, differ);
    *spent += ticksnow() - start;
    freepoly(c);
    freepoly(d);
    freepoly(ad);
    freepoly(bc);
    return differ != 0;
}

} // namespace

namespace {

// f with its repeated terms cancelled in pairs, as a sorted copy with its
// line printed; null when no term cancels (f is used as it is).
poly *cancelledcopy(const poly *f)
{
    if (issorted(f) && distinctterms(f)) return nullptr;
    poly *g = copypoly(f);
    sortpoly(g);
    cancelpairs(g, "facpoly2");
    if (g->nterms == f->nterms) {
        freepoly(g);
        return nullptr;
    }
    printcancelled("facpoly2", g);
    return g;
}

} // namespace

} // namespace mulmod10::detail

polylist *facpoly2(poly *f)
{
    checkpoly(f, "facpoly2", "f");
    // The copy that replaces f (cancelled terms, then the quotient by the
    // content) until it enters the list or is released at the end.
    poly *temporary = cancelledcopy(f);
    if (temporary) f = temporary;
    int32_t m = f->nterms;
    if (m <= 9) printlabelled("facpoly2: f:=", f);
    if (m <= 1) {
        progresspoly(f, 'x');
        return conspoly(f, nullptr);
    }
    polylist *list = contentlist("facpoly2: moncont(f)=", xfactors(f));
    if (list) {
        poly *quotient = divxfactors(f);
        freepoly(temporary);
        f = temporary = quotient;
    }
    if (m <= 3) {
        progresspoly(f, 'x');
        return conspoly(f, list);
    }
    int64_t t0 = ticksnow();
    int32_t n = f->nvars;
    int32_t x = n <= 0 ? 0 : lowestvar(f);
    progressf("facpoly2: x=%d\n", x);
    poly *a = evalxto0(f, x);
    poly *b = diffpoly(f, x);
    uint64_t *mask = static_cast<uint64_t *>(alloczero(size_t(termsize(n)) * 8));
    int64_t spent = 0;
    for (int32_t y = 0; y < n; y++)
        if (y == x || exactbound(a, b, y, &spent)) setbit(y, mask);
    poly *g, *h;
    projectpair(f, mask, &g, &h);
    int64_t total = ticksnow() - t0;
    list = reportpart("facpoly2: g:=", "facpoly2: #g=%d\n", g, list);
    list = reportpart("facpoly2: h:=", "facpoly2: #h=%d\n", h, list);
    if (m > 100) printtimes2(total, spent);
    freepoly(a);
    freepoly(b);
    release(mask);
    freepoly(temporary);
    return list;
}
