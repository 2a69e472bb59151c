// Writing a run's results for a front end (write.hpp): the notations'
// writers and the names, on the library's own writers.
#include "write.hpp"

#include "notations.h"
#include "output.h"

using mulmod10::detail::notationrowof;
using mulmod10::detail::writeanfwords;
using mulmod10::detail::writename;

namespace mulmod10 {

void writefactor(FILE *out, notation format, const poly *f, const polynames *names,
                 const polywords *kept)
{
    notationrowof(format).write(out, f, names, kept);
}

void writenamed(FILE *out, const poly *f, const polynames *names, const polywords *kept)
{
    writeanfwords(out, f, names, kept ? kept->words : nullptr);
}

void writevariable(FILE *out, const polynames *names, int32_t i)
{
    writename(out, names, i);
}

} // namespace mulmod10
