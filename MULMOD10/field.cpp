// Products in the binary fields, degrees, printhash, and the choice of the
// path that the products modulo MINPOLY63 take.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fieldcore.h"
#include "run.h"
#include "failure.h"
#include "alloc.h"
#include "terms.h"
#include "registry.h"

using namespace mulmod10::detail;

namespace mulmod10::detail {

// ---------------------------------------------------------------------------
//  The registry of paths and the choice of one
// ---------------------------------------------------------------------------

namespace {

// Every path this build holds, best first; the loop, which every processor
// runs, last.
const fieldpath *const registry[] = {
#if defined(FACPOLY_HAVE_WIDE)
    &widepath,
#endif
#if defined(FACPOLY_HAVE_CLMUL)
    &clmulpath,
#endif
#if defined(FACPOLY_HAVE_PMULL)
    &pmullpath,
#endif
    &looppath,
};

const int32_t registered = int32_t(sizeof registry / sizeof registry[0]);

// The path taken, chosen once at the first use; fieldtake may change it.
const fieldpath *&chosen()
{
    static const fieldpath *path = &fieldnamedby(std::getenv("FACPOLY_FIELD"));
    return path;
}

} // namespace

int32_t fieldpathcount()
{
    return registered;
}

const fieldpath &fieldpathat(int32_t i)
{
    return *registry[i];
}

const fieldpath *fieldpathnamed(const char *name)
{
    for (const fieldpath *path : registry)
        if (std::strcmp(path->name, name) == 0) return path;
    return nullptr;
}

bool fieldoffered(const fieldpath &path)
{
    return entryoffered(path);
}

const fieldpath &fieldbest()
{
    return entrybest(registry, registered);
}

const fieldpath &fieldnamedby(const char *value)
{
    return entrynamedby(registry, registered, "FACPOLY_FIELD", "field path", value);
}

const fieldpath &fieldchosen()
{
    return *chosen();
}

void fieldtake(const fieldpath &path)
{
    chosen() = &path;
}

const fieldops &fieldtaken()
{
    return chosen()->ops;
}

// ---------------------------------------------------------------------------
//  Products
// ---------------------------------------------------------------------------

uint64_t gf63mul(uint64_t a, uint64_t b)
{
    return chosen()->ops.product(a, b);
}

} // namespace mulmod10::detail

uint64_t MULMOD(uint64_t a, uint64_t b, uint64_t m, uint64_t db, uint64_t dm)
{
    counterword()++;
    return mulmodcore(a, b, m, db, dm);
}

uint64_t mulmodGF264(uint64_t a, uint64_t b, uint64_t m, uint64_t db)
{
    counterword()++;
    return shiftadd(a, b, m, db, 0, true);
}

uint64_t mulmod(uint64_t a, uint64_t b, uint64_t m)
{
    if (a == 0 || b == 0) return 0;
    if (a >= m) fail("a must be in [0,m)");
    if (b >= m) fail("b must be in [0,m)");
    uint64_t dm = degmask(m);
    // An operand of m's own degree passes the checks; one subtraction of m
    // takes it below dm, where the loop's product is the true a*b mod m.
    if (a & dm) a ^= m;
    if (b & dm) b ^= m;
    counterword()++;
    if (m == MINPOLY63) return gf63mul(a, b);
    return mulloop(a, b, m, degmask(b), dm);
}

// ---------------------------------------------------------------------------
//  Degrees and printing
// ---------------------------------------------------------------------------

int32_t degpoly(uint64_t a)
{
    return a > 1 ? 63 - __builtin_clzll(a) : 0;
}

uint64_t *degrees(int32_t n, const uint64_t *a)
{
    checkatleast(n, 0, "degrees", "n");
    checkarray(a, n, "degrees", "a");
    if (n == 0) return nullptr;
    uint64_t *masks = array64u(wordcount(n, 1));
    for (int32_t i = 0; i < n; i++) masks[i] = degmask(a[i]);
    return masks;
}

void printhash(uint64_t a, char ch)
{
    if (a == 0) {
        std::puts("0;");
        return;
    }
    bool any = (a & 1) != 0;
    if (any) std::putchar('1');
    for (int32_t k = 1; k < 64; k++) {
        if (((a >> k) & 1) == 0) continue;
        if (any) std::putchar('+');
        std::printf("%c^%d", ch, k);
        any = true;
    }
    std::puts(";");
}
