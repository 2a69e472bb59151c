// The parse kernels' registry and the scalar kernel, which every processor
// runs and which the others are tested against.
#include <cstdlib>

#include "failure.h"
#include "fieldops.h"
#include "parsekernels.h"
#include "registry.h"

namespace mulmod10::detail {

namespace {

// Terms of one word: the word in a register while the term is read.
int64_t oneword(const unsigned char *&p, const tightform &form, uint64_t *vectors, int64_t limit)
{
    int64_t k = 0;
    for (; k < limit; k++) {
        termword term;
        const unsigned char *next =
            tightterm(p, form.n, form.letter, [&](int64_t v) { term.set(uint64_t(v)); });
        if (next == nullptr) break;
        vectors[k] = term.bits;
        p = next;
    }
    return k;
}

// The bytes up to end are not looked at: the text's terminator stops every
// term before it.
int64_t scalarrun(const unsigned char *&p, const unsigned char *, const tightform &form,
                  uint64_t *vectors, int64_t limit)
{
    // Terms of two words: each variable set in its word in memory, which
    // costs no more here than choosing the word in registers (the terms that
    // reach a second word are short, and so are their chains of stores and
    // loads).
    return form.w == 1 ? oneword(p, form, vectors, limit) : storedterms(p, form, vectors, limit);
}

// Every kernel this build holds, best first; the scalar one last.
const parsekernel *const registry[] = {
#if defined(FACPOLY_HAVE_PARSEAVX2)
    &avx2kernel,
#endif
    &scalarkernel,
};

const int32_t registered = int32_t(sizeof registry / sizeof registry[0]);

const parsekernel &kernelnamedby(const char *value)
{
    return entrynamedby(registry, registered, "FACPOLY_PARSE", "parse kernel", value);
}

const parsekernel *&chosen()
{
    static const parsekernel *kernel = &kernelnamedby(std::getenv("FACPOLY_PARSE"));
    return kernel;
}

} // namespace

const parsekernel scalarkernel = {"scalar", 0, scalarrun};

int32_t parsekernelcount()
{
    return registered;
}

const parsekernel &parsekernelat(int32_t i)
{
    return *registry[i];
}

bool parsekerneloffered(const parsekernel &kernel)
{
    return entryoffered(kernel);
}

const parsekernel &parsekernelchosen()
{
    return *chosen();
}

void parsekerneltake(const parsekernel &kernel)
{
    chosen() = &kernel;
}

} // namespace mulmod10::detail
