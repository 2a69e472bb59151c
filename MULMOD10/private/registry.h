// Registries of kernels: the field paths and the parse kernels are each a
// table of entries, best first, every entry with a name and the processor
// features it needs; these choose from such a table for both.
// Private to the library, its tests and benchmarks.
#ifndef MULMOD10_REGISTRY_H
#define MULMOD10_REGISTRY_H

#include <cstdint>
#include <cstring>
#include <string>

#include "failure.h"
#include "fieldops.h"

#pragma GCC visibility push(hidden)

namespace mulmod10::detail {

// ---------------------------------------------------------------------------
// Choosing an entry
// ---------------------------------------------------------------------------

// True when this processor has every feature that entry needs.
template <class Entry> bool entryoffered(const Entry &entry)
{
    return (entry.features & ~cpufeatures()) == 0;
}

// The first of the count entries of registry that this processor runs; the
// last entry needs no feature, so there always is one.
template <class Entry> const Entry &entrybest(const Entry *const *registry, int32_t count)
{
    for (int32_t i = 0; i < count - 1; i++)
        if (entryoffered(*registry[i])) return *registry[i];
    return *registry[count - 1];
}

// "available:" and the names of the entries this processor runs, in the
// registry's order, as the refusals below end.
template <class Entry> std::string entriesavailable(const Entry *const *registry, int32_t count)
{
    std::string names = "available:";
    for (int32_t i = 0; i < count; i++)
        if (entryoffered(*registry[i])) names += std::string(" ") + registry[i]->name;
    return names;
}

// The entry that variable=value names, or the best one when value is null or
// empty.  A name that no entry has, or one whose features this processor
// lacks, fails with one line ("VARIABLE=VALUE: no KIND of that name in this
// build; available: ..." or "VARIABLE=VALUE: this processor lacks ...;
// available: ...").
template <class Entry>
const Entry &entrynamedby(const Entry *const *registry, int32_t count, const char *variable,
                          const char *kind, const char *value)
{
    if (value == nullptr || *value == '\0') return entrybest(registry, count);
    for (int32_t i = 0; i < count; i++) {
        const Entry &entry = *registry[i];
        if (std::strcmp(entry.name, value) != 0) continue;
        if (!entryoffered(entry))
            failf("%s=%s: this processor lacks %s; %s\n", variable, value, cpulacking(entry.features).c_str(),
                  entriesavailable(registry, count).c_str());
        return entry;
    }
    failf("%s=%s: no %s of that name in this build; %s\n", variable, value, kind,
          entriesavailable(registry, count).c_str());
}

} // namespace mulmod10::detail

#pragma GCC visibility pop

#endif
