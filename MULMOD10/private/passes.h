// Passes over the terms that serve several operations at once.
// Private to the library, its tests and benchmarks.
#ifndef MULMOD10_PASSES_H
#define MULMOD10_PASSES_H

#include <cstdint>

#include "MULMOD10.h"

#pragma GCC visibility push(hidden)

namespace mulmod10::detail {

// all = the AND, any = the OR of f's terms (termsize words each; all ones and
// all zeros when f has none), in one pass on threads.
void foldterms(const poly *f, uint64_t *all, uint64_t *any);

// xfactors(f), and indetspoly(f)'s words at vars, from the one pass.
poly *contentandvars(const poly *f, uint64_t *vars);

// g = project(f, mask) and h = project(f, complement of mask), from one
// pass over f.
void projectpair(const poly *f, const uint64_t *mask, poly **g, poly **h);

} // namespace mulmod10::detail

#pragma GCC visibility pop

#endif
