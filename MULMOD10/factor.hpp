// MULMOD10 embedding interface: factor multilinear polynomials over GF(2)
// from a C++17 program.
//
// Beside the C interface of MULMOD10.h, on the same factorizer.  A call
// reads no global of the C interface and writes none: its generator and its
// product count are its own, its failures throw mulmod10::error (what() is
// the line the program facpoly prints for the same input, without the
// newline), nothing is printed, and every block it allocated is released on
// every path.  Calls may run on several threads at once.
//
// Variables are numbered from 1 as in the text (x3 is 3; from 0 in the other
// notations, as they write them).  A monomial is its variables in ascending
// order, the empty monomial is 1; a polynomial is its monomials.
#ifndef MULMOD10_FACTOR_HPP
#define MULMOD10_FACTOR_HPP

#include <cstdint>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace mulmod10 {

// ---------------------------------------------------------------------------
//  Records
// ---------------------------------------------------------------------------

// A failure: bad input, a refused size, no memory, the factorizer's stop.
class error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A file that cannot be opened or read: what() is the program's line as for
// any error; code() the system's reason (an errno value, EIO for a failed
// read, EISDIR for a directory), path() the path as given.
class fileerror : public error {
public:
    fileerror(const std::string &line, int32_t code, const std::string &path)
        : error(line), number(code), where(path)
    {
    }
    int32_t code() const noexcept { return number; }
    const std::string &path() const noexcept { return where; }

private:
    int32_t number;
    std::string where;
};

// Bad text in the program's format: what() is the program's line as for any
// error; line() and column() (from 1) say where the reader stood, at the
// last character it read (0 and 0 when the input cannot be read again to
// find it, a pipe); path() the file's path as given, empty for a text.
class readerror : public error {
public:
    readerror(const std::string &line, int32_t lineno, int32_t column, const std::string &path)
        : error(line), lineno(lineno), col(column), where(path)
    {
    }
    int32_t line() const noexcept { return lineno; }
    int32_t column() const noexcept { return col; }
    const std::string &path() const noexcept { return where; }

private:
    int32_t lineno;
    int32_t col;
    std::string where;
};

using monomial = std::vector<int32_t>;
using polynomial = std::vector<monomial>;

// The notations of a text or file: the program's own, or one of the other
// notations of the library's readers (MULMOD10.h): one Boolean-polynomial
// line (x0*x1 + x2 + 1), monomial lists ("0 5 17" a line), bit strings
// ("0110" a line).  The other notations number variables from 0.
enum class notation { program, anf, monomials, bits };

// What a notation is to the front ends: its name for the embedding
// interface and Python ("program", "anf", ...), its name for the program's
// --format ("poly", "anf", ...), its help text for --help (lines after the
// first stand indented under it), the number of its first variable, whether
// N may be left out (then the largest variable number + 1), and whether a
// file holds one polynomial a line rather than one a file.
struct notationinfo {
    notation id;
    const char *name;
    const char *option;
    const char *help;
    int32_t first;
    bool countoptional;
    bool perline;
};

// The notations, in the order --help lists them.
const std::vector<notationinfo> &notations();

// The notation whose name (option: --format name) is name, or null (each
// front end says "unknown" in its own words).
const notationinfo *findnotation(std::string_view name, bool option = false);

// The notations' names (option: the --format names), each between quote,
// as a list to read: a, b, c or d.
std::string notationnames(bool option, const char *quote);

// The generator's start for one call (the defaults are the program's, so the
// factors are those the program lists) and the notation of a text or file.
struct options {
    uint64_t mult = UINT64_C(0x5851f42d4c957f2b);
    uint64_t seed = 1;
    notation format = notation::program;
    int32_t threads = 1; // threads the call may use (1 to 256; 0 or less: as
                         // setthreads says, by default every processor); the
                         // result is the same for every count
};

// How a Boolean-polynomial line names its variables: the variable numbers
// offset .. offset + size - 1 are prefix followed by 0 .. size - 1, written
// as the line first wrote the prefix: style 0 x12, 1 x(12), 2 x_12, 3 x[12].
struct nameblock {
    std::string prefix;
    int32_t offset = 0;
    int32_t size = 0;
    int32_t style = 0;
};

// A factorization f = content * factors[0] * factors[1] * ..., each factor
// irreducible (no split into factors on disjoint variables).  Every split is
// checked by counting terms, so a result is a proven factorization; a split
// that the check cannot confirm at 16 pairs of points is an error.
struct factorization {
    int32_t nvars = 0;           // the variable count the input was read with
    char letter = 'x';           // the input's variable letter, for printing
    int32_t first = 1;           // the number of the first variable: 1, or 0
                                 // in the other notations
    int64_t termsread = 0;       // terms of the input, repeats counted
    int64_t termsleft = 0;       // terms factored, after equal pairs cancel
    monomial content;            // the variables common to every term
    std::vector<polynomial> factors; // in the program's order: the lowest
                                     // variable's factor first, then by lowest
                                     // variable; the monomials of each in
                                     // canonical order; {} stands for 0
    std::vector<nameblock> names;    // the input's names, in increasing
                                     // offsets (Boolean-polynomial notation);
                                     // empty: letter and number
};

// ---------------------------------------------------------------------------
//  Factoring
// ---------------------------------------------------------------------------

// Factors the polynomial in the text (the program's file format: the first
// ";" or the end of the text ends it; or opt.format's notation, one
// polynomial).  nvars < 0: the largest variable number in the text.
factorization factor(std::string_view text, int32_t nvars = -1, const options &opt = {});

// The same for the contents of the file at path, read as the program reads
// it ("Error: could not open file PATH" when it cannot be opened; in the
// other notations, errors begin with "PATH:LINE:COLUMN: " as the program's).
// A file that cannot be opened or read throws fileerror: a read that fails
// ("PATH: cannot read the file: REASON"), also the first one (a directory),
// is never taken for the end of the file.
factorization factorfile(const std::string &path, int32_t nvars = -1,
                         const options &opt = {});

// The same for a list of monomials (numbers 1 .. nvars in any order, repeats
// allowed).  nvars < 0: the largest variable number in the list.
factorization factor(const polynomial &monomials, int32_t nvars = -1,
                     const options &opt = {});

// ---------------------------------------------------------------------------
//  Boolean divisors: the equations of low degree that a value of f implies
// ---------------------------------------------------------------------------

// One equation g = 1 that f = 1 implies (f * g = f in the Boolean ring,
// x * x = x), or that f = 0 implies ((f + 1) * g = f + 1).  g's variables
// are numbered as a factorization's; its monomials stand linear ones first
// by number, then quadratic ones by their first and second variable, then
// the constant.  fresh: the disjoint factorization does not give g directly
// (x_i for a content variable, phi for a factor phi of degree <= 2, and,
// modulo the affine part's multiples, phi's products with one variable of
// degree <= 2; for f = 0, f itself where its degree is <= 2).
struct divisor {
    polynomial g;
    int32_t degree = 0;
    bool fresh = false;
};

// One value of f.  never: f never takes it (f = 0 for the side f = 1, f = 1
// for the side f = 0), so it implies nothing and list is empty.  Otherwise
// list is a basis, in reduced echelon form with each h = g + 1 pivoting on
// its highest monomial (constant, linear, quadratic): first the affine part
// (affine elements, degree 1), then the quadratic part modulo the multiples
// of the affine ones.  Every element is checked by multiplying out.
struct divisorside {
    bool never = false;
    int32_t affine = 0;
    std::vector<divisor> list;
};

// f = 1 (one) and f = 0 (zero).
struct divisorsets {
    divisorside one;
    divisorside zero;
};

// The divisors of degree <= degree (1 or 2) of the polynomial read as
// factor reads it, fresh as its factorization decides.  Fails
// (mulmod10::error) with one line where the degree is neither, where the
// variables used need more than 32768 unknowns (1 + n + n(n-1)/2 for
// degree 2) or where a check would pass 2^32 products; never with a
// partial list.  The elimination is M4RI's where it is installed (loaded on
// first use), else the library's own: the same result.
divisorsets divisors(std::string_view text, int32_t degree = 2, int32_t nvars = -1,
                     const options &opt = {});
divisorsets divisorsfile(const std::string &path, int32_t degree = 2, int32_t nvars = -1,
                         const options &opt = {});
divisorsets divisors(const polynomial &monomials, int32_t degree = 2, int32_t nvars = -1,
                     const options &opt = {});

// ---------------------------------------------------------------------------
//  Printing in the program's notation
// ---------------------------------------------------------------------------

// p as "x1*x3+x2+1;" with letter, "0;" for no monomial; no newline.
void writepolynomial(std::ostream &out, const polynomial &p, char letter = 'x');

// The program's factor listing: "f1 := ...;" lines, the content second,
// each variable named as variablename says.
void writefactors(std::ostream &out, const factorization &r);

// The name of variable v in r's input: its block's prefix and number, or
// r's letter and v.
std::string variablename(const factorization &r, int32_t v);

// writefactors.
std::ostream &operator<<(std::ostream &out, const factorization &r);

// ---------------------------------------------------------------------------
//  The machine
// ---------------------------------------------------------------------------

// The name of the field path that the products take ("wide256", "clmul128",
// "pmull" or "loop"): the best one this build holds and the processor runs,
// or the one the environment's FACPOLY_FIELD names.  A name that is no path
// here, or one the processor cannot run, throws error (what() names it and
// the paths available).
std::string fieldpathname();

// The name of the kernel that parses the runs of tight terms ("avx2" or
// "scalar"), chosen as fieldpathname's path is, by FACPOLY_PARSE.
std::string parsekernelname();

// The processors this process may run on, at least 1 (its affinity mask
// where the system keeps one): the threads a call takes by default.
int32_t processors();

} // namespace mulmod10

#endif
