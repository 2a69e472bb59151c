// The notations' table: one row a notation, so that the program's --format,
// its help, the embedding interface and Python's notation= all find a
// notation, its reader and its writer in one place.  A new notation is its
// reader and writer (beside its parser) and one row here.
#include <string>
#include <vector>

#include "notations.h"

namespace mulmod10::detail {

namespace {

// In the order --help lists them; row k is notation k.
constexpr notationrow rows[] = {
    {{notation::program, "program", "poly",
      "the program's own (the default): x1*x2+x3;\n"
      "one polynomial a file, in the variables x1..xN",
      1, false, false},
     readprogramfile, writeprogramfactor},
    {{notation::anf, "anf", "anf",
      "one polynomial a line: x0*x1 + k3 + x(12) + 1,\n"
      "also Sage's x_0 and x[0] (lines starting with\n"
      "\"c \" or \"#\" are comments)",
      0, true, true},
     readanffile, writeanffactor},
    {{notation::monomials, "monomials", "monomials",
      "one monomial a line as variable indices, an\n"
      "optional count after a tab or ':' (0 5 17,\n"
      "[0, 5, 17]: 3), one polynomial a FILE, present\n"
      "monomials being those of odd count",
      0, true, false},
     readlistsfile, writeanffactor},
    {{notation::bits, "bits", "bits", "as monomials, each a string of 0 and 1 (0110\\t1)", 0,
      true, false},
     readbitsfile, writeanffactor},
};

constexpr int32_t nrows = int32_t(sizeof rows / sizeof *rows);

constexpr bool inorder()
{
    for (int32_t k = 0; k < nrows; k++)
        if (static_cast<int32_t>(rows[k].info.id) != k) return false;
    return true;
}
static_assert(inorder(), "row k of the notations is notation k");

} // namespace

const notationrow &notationrowof(notation id)
{
    return rows[static_cast<int32_t>(id)];
}

} // namespace mulmod10::detail

namespace mulmod10 {

using detail::notationrow;
using detail::rows;
using detail::nrows;

const std::vector<notationinfo> &notations()
{
    static const std::vector<notationinfo> list = [] {
        std::vector<notationinfo> infos;
        for (const notationrow &row : rows) infos.push_back(row.info);
        return infos;
    }();
    return list;
}

const notationinfo *findnotation(std::string_view name, bool option)
{
    for (const notationrow &row : rows)
        if (name == (option ? row.info.option : row.info.name)) return &row.info;
    return nullptr;
}

std::string notationnames(bool option, const char *quote)
{
    std::string list;
    for (int32_t k = 0; k < nrows; k++) {
        if (k) list += k == nrows - 1 ? " or " : ", ";
        list += quote;
        list += option ? rows[k].info.option : rows[k].info.name;
        list += quote;
    }
    return list;
}

} // namespace mulmod10
