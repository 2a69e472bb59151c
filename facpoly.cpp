// facpoly [OPTIONS] [N] FILE...: reads multilinear polynomials over GF(2)
// from the FILEs and lists their factors.  "facpoly N FILE" reads one
// polynomial in the variables x1..xN in the program's own format; the
// options add other notations, standard input, JSON lines and a quiet
// listing.
#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>

#include "MULMOD10.h"
#include "divisors.h"
#include "factor.hpp"
#include "internal.h"

namespace {

// Largest variable count: an evaluation point of n words must fit one array.
const int64_t maxvars = int64_t(MAXWORDS) - 1;

// The notations of the input, numbered as formatnames lists them; 2 is
// monomial lists (0 5 17, [0, 5]: 3), read like the bit strings.
const int32_t polyformat = 0; // the program's own: x1*x2+x3;
const int32_t anfformat = 1;  // one polynomial a line: x0*x1 + k3 + 1
const int32_t bitsformat = 3; // one monomial a line: 0110, 0110:1

const char *const formatnames[] = {"poly", "anf", "monomials", "bits"};

// What the command line asks for.
struct settings {
    int32_t format = polyformat;
    bool json = false;
    bool quiet = false;
    bool help = false;
    bool version = false;
    int32_t n = -1;          // -1: inferred from the input
    int32_t threads = 0;     // --threads=K; 0: FACPOLY_THREADS, else every processor
    int32_t divisors = 0;    // --divisors[=D]: the degree D, 0 for none
    char **files = nullptr;  // argv's file names; "-" is standard input
    int32_t nfiles = 0;
};

// Where a polynomial comes from: files (several for one merged polynomial)
// and the line (0 for a whole file).
struct origin {
    char *const *files;
    int32_t nfiles;
    int32_t line;
};

// Most threads that may be asked for.
const int64_t mostthreads = 256;

// The line a call without its operands prints, as the program always has.
const char usageline[] = "variable count and file name required";

// The variable count as a "%d" conversion reads it (leading blanks, a sign,
// digits up to the first non-digit), or -1 when that is no number in range.
int64_t parsecount(const char *text)
{
    while (std::isspace(static_cast<unsigned char>(*text))) text++;
    bool negative = *text == '-';
    if (*text == '+' || *text == '-') text++;
    if (!std::isdigit(static_cast<unsigned char>(*text))) return -1;
    int64_t value = 0;
    for (; std::isdigit(static_cast<unsigned char>(*text)); text++) {
        value = value * 10 + (*text - '0');
        if (value > maxvars) return -1;
    }
    return negative && value != 0 ? -1 : value;
}

// Whether a "%d" conversion would start reading a number from text:
// blanks, a sign, then a digit.
bool startsnumber(const char *text)
{
    while (std::isspace(static_cast<unsigned char>(*text))) text++;
    if (*text == '+' || *text == '-') text++;
    return std::isdigit(static_cast<unsigned char>(*text));
}

// Whether text is digits only (a variable count where N may be left out).
bool isnumeral(const char *text)
{
    if (*text == 0) return false;
    for (; *text; text++)
        if (!std::isdigit(static_cast<unsigned char>(*text))) return false;
    return true;
}

// Whether arg is an option: "-" and more, but not "-" alone (standard
// input) nor a signed number.
bool isoption(const char *arg)
{
    return arg[0] == '-' && arg[1] != 0 && !std::isdigit(static_cast<unsigned char>(arg[1]));
}

// A thread count from text: a whole number from 1 to mostthreads (digits
// only), or -1.
int64_t parsethreads(const char *text)
{
    if (!isnumeral(text)) return -1;
    int64_t value = 0;
    for (; *text; text++) {
        value = value * 10 + (*text - '0');
        if (value > mostthreads) return -1;
    }
    return value >= 1 ? value : -1;
}

// ---------------------------------------------------------------------------
//  The options: one table drives both the parsing and --help
// ---------------------------------------------------------------------------

// How an option takes a value: none (--json), always (--threads=K or
// --threads K), or only when written with "=" (--opt[=V]).
enum class takes { nothing, value, optionalvalue };

// One option: its name after "--", its one-letter name after "-" (0 for
// none), how it takes a value and the value's name in --help, the help
// text (lines after the first stand indented under it), and what it does:
// a flag sets its member of the settings; else apply sets s from the value
// (null when none was given) and returns null, or the line that says why
// the value cannot be taken.
struct optionrow {
    const char *name;
    char letter;
    takes value;
    const char *valuename;
    const char *help;
    bool settings::*flag;
    const char *(*apply)(settings &s, const char *value);
};

const optionrow optiontable[] = {
    {"format", 0, takes::value, "NAME",
     "the notation of every FILE:\n"
     "  poly       the program's own (the default): x1*x2+x3;\n"
     "             one polynomial a file, in the variables x1..xN\n"
     "  anf        one polynomial a line: x0*x1 + k3 + x(12) + 1,\n"
     "             also Sage's x_0 and x[0] (lines starting with\n"
     "             \"c \" or \"#\" are comments)\n"
     "  monomials  one monomial a line as variable indices, an\n"
     "             optional count after a tab or ':' (0 5 17,\n"
     "             [0, 5, 17]: 3); all FILEs make one polynomial,\n"
     "             present monomials being those of odd count\n"
     "  bits       as monomials, each a string of 0 and 1 (0110\\t1)",
     nullptr, [](settings &s, const char *value) -> const char * {
         for (int32_t k = 0; k < int32_t(sizeof formatnames / sizeof *formatnames); k++)
             if (std::strcmp(value, formatnames[k]) == 0) {
                 s.format = k;
                 return nullptr;
             }
         return "--format takes poly, anf, monomials or bits";
     }},
    {"json", 0, takes::nothing, nullptr, "one JSON object per polynomial, a line each",
     &settings::json, nullptr},
    {"quiet", 0, takes::nothing, nullptr, "only the factor listing", &settings::quiet, nullptr},
    {"threads", 0, takes::value, "K",
     "read, sort and factor on K threads, 1 to 256 (default:\n"
     "FACPOLY_THREADS, else every processor available)",
     nullptr, [](settings &s, const char *value) -> const char * {
         int64_t k = parsethreads(value);
         s.threads = int32_t(k);
         return k < 0 ? "--threads must be a whole number from 1 to 256" : nullptr;
     }},
    {"divisors", 0, takes::optionalvalue, "D",
     "after each factor listing, the equations g = 1 of degree\n"
     "<= D (1 or 2, default 2) that f = 1 and f = 0 imply",
     nullptr, [](settings &s, const char *value) -> const char * {
         bool known = value == nullptr || std::strcmp(value, "1") == 0 ||
                      std::strcmp(value, "2") == 0;
         s.divisors = value ? int32_t(value[0] - '0') : 2;
         return known ? nullptr : "--divisors takes 1 or 2";
     }},
    {"help", 'h', takes::nothing, nullptr, "this text", &settings::help, nullptr},
    {"version", 0, takes::nothing, nullptr, "the program's name and version", &settings::version,
     nullptr},
};

// The column where the options' help texts start.
const int32_t helpcolumn = 22;

const char usagehead[] =
    "usage: facpoly [OPTIONS] N FILE...\n"
    "       facpoly [OPTIONS] --format=anf|monomials|bits [N] FILE...\n"
    "Factors multilinear polynomials over GF(2); FILE - is standard input.\n"
    "Options may stand anywhere before \"--\"; \"facpoly N FILE\" with exactly\n"
    "these two arguments reads FILE whatever its name.\n"
    "\n";

const char usagetail[] =
    "\n"
    "With the other notations N may be left out: it is then the largest\n"
    "variable number + 1.  The status is 0 when every polynomial was factored.\n";

// The --help text: the usage, then every row of the option table.
void printhelp()
{
    std::fputs(usagehead, stdout);
    for (const optionrow &row : optiontable) {
        int32_t width = row.letter ? std::printf("  -%c, --%s", row.letter, row.name)
                                   : std::printf("  --%s", row.name);
        if (row.value == takes::value) width += std::printf("=%s", row.valuename);
        if (row.value == takes::optionalvalue) width += std::printf("[=%s]", row.valuename);
        if (width >= helpcolumn) {
            std::putchar('\n');
            width = 0;
        }
        std::printf("%*s", helpcolumn - width, "");
        for (const char *c = row.help; *c; c++) {
            std::putchar(*c);
            if (*c == '\n') std::printf("%*s", helpcolumn, "");
        }
        std::putchar('\n');
    }
    std::fputs(usagetail, stdout);
}

// A call that cannot run: the reason (when there is one beyond the usage
// line) on standard error, the way to the help; returns the status 1.
int32_t wrongcall(const char *reason, const char *arg)
{
    std::fflush(stdout);
    if (reason) std::fprintf(stderr, "facpoly: %s%s\n", reason, arg);
    std::fputs("Try 'facpoly --help'.\n", stderr);
    return 1;
}

// The usage line on standard output, as without options, then the way to
// the help; returns the status 1.
int32_t missingoperands()
{
    std::puts(usageline);
    return wrongcall(nullptr, "");
}

// The row whose long name is name[0, len), or null.
const optionrow *longrow(const char *name, size_t len)
{
    for (const optionrow &row : optiontable)
        if (std::strlen(row.name) == len && std::strncmp(row.name, name, len) == 0) return &row;
    return nullptr;
}

// The row whose one-letter name is letter, or null.
const optionrow *letterrow(char letter)
{
    for (const optionrow &row : optiontable)
        if (row.letter == letter) return &row;
    return nullptr;
}

// Applies row with value (null: none); 0, or the status of a wrong call.
int32_t applyrow(const optionrow &row, const char *value, settings &s)
{
    if (row.flag) {
        s.*row.flag = true;
        return 0;
    }
    const char *why = row.apply(s, value);
    return why ? wrongcall(why, "") : 0;
}

// Takes the long option argv[*i] ("--name" or "--name=value"), and the next
// argument too when it is the option's required value; 0, or the status of
// a wrong call.
int32_t longoption(int argc, char **argv, int *i, settings &s)
{
    const char *arg = argv[*i];
    const char *name = arg + 2, *equals = std::strchr(name, '=');
    const optionrow *row = longrow(name, equals ? size_t(equals - name) : std::strlen(name));
    if (row == nullptr) return wrongcall("unknown option ", arg);
    if (row->value == takes::nothing && equals)
        return wrongcall("this option takes no value: ", arg);
    const char *value = equals ? equals + 1 : nullptr;
    if (row->value == takes::value && value == nullptr) {
        if (*i + 1 == argc) return wrongcall("this option needs a value: ", arg);
        value = argv[++*i];
    }
    return applyrow(*row, value, s);
}

// Takes the one-letter options of argv[*i] ("-h", several as "-ab"); a
// letter with a value takes the rest of the argument, or (when it requires
// one) the next argument.  0, or the status of a wrong call.
int32_t letteroptions(int argc, char **argv, int *i, settings &s)
{
    for (const char *c = argv[*i] + 1; *c; c++) {
        const optionrow *row = letterrow(*c);
        char shown[3] = {'-', *c, 0};
        if (row == nullptr) return wrongcall("unknown option ", shown);
        if (row->value == takes::nothing) {
            if (int32_t status = applyrow(*row, nullptr, s)) return status;
            continue;
        }
        const char *value = c[1] ? c + 1 : nullptr;
        if (row->value == takes::value && value == nullptr) {
            if (*i + 1 == argc) return wrongcall("this option needs a value: ", shown);
            value = argv[++*i];
        }
        return applyrow(*row, value, s);
    }
    return 0;
}

// Takes the options of argv into s, wherever they stand before "--", and
// moves the operands to the front of argv + 1 in their order; 0, or the
// status of a wrong call.  Exactly two arguments whose first is a number
// are N and FILE, whatever FILE looks like, as the program always read them.
int32_t takeoptions(int argc, char **argv, settings &s, int32_t *noperands)
{
    char **operands = argv + 1;
    *noperands = 0;
    if (argc == 3 && startsnumber(argv[1])) {
        *noperands = 2;
        return 0;
    }
    for (int i = 1; i < argc; i++) {
        char *arg = argv[i];
        if (std::strcmp(arg, "--") == 0) {
            while (++i < argc) operands[(*noperands)++] = argv[i];
            break;
        }
        if (!isoption(arg)) {
            operands[(*noperands)++] = arg;
            continue;
        }
        int32_t status =
            arg[1] == '-' ? longoption(argc, argv, &i, s) : letteroptions(argc, argv, &i, s);
        if (status) return status;
    }
    return 0;
}

// Processor time used by the process, in microseconds.
int64_t processticks()
{
    return int64_t(std::clock()) * 1000000 / int64_t(CLOCKS_PER_SEC);
}

// Standard output flushed and checked as the process ends, on every path
// (the library's failures end the process by exit too): output that could not
// be written makes the run a failure.
void checkoutput()
{
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return;
    std::fprintf(stderr, "facpoly: write error: %s\n", std::strerror(errno));
    std::_Exit(1);
}

// The named file opened for reading, standard input for "-"; null when it
// cannot be opened.
FILE *openinput(const char *name)
{
    return std::strcmp(name, "-") == 0 ? stdin : std::fopen(name, "r");
}

void closeinput(FILE *file)
{
    if (file != stdin) std::fclose(file);
}

// The length of the well-formed UTF-8 sequence of a character above ASCII at
// p (2 to 4 bytes, no overlong form, no surrogate, at most U+10FFFF), or 0
// when the bytes at p are none.  The text ends at a 0 byte, which no
// continuation byte matches.
int32_t utf8length(const unsigned char *p)
{
    auto follows = [](unsigned char c) { return c >= 0x80 && c <= 0xbf; };
    unsigned char c = p[0];
    if (c >= 0xc2 && c <= 0xdf) return follows(p[1]) ? 2 : 0;
    // The second byte's range for a lead byte of 3 or 4 bytes.
    unsigned char low = c == 0xe0 ? 0xa0 : c == 0xf0 ? 0x90 : 0x80;
    unsigned char high = c == 0xed ? 0x9f : c == 0xf4 ? 0x8f : 0xbf;
    bool second = p[1] >= low && p[1] <= high;
    if (c >= 0xe0 && c <= 0xef) return second && follows(p[2]) ? 3 : 0;
    if (c >= 0xf0 && c <= 0xf4) return second && follows(p[2]) && follows(p[3]) ? 4 : 0;
    return 0;
}

// text inside a JSON string, which is UTF-8: well-formed UTF-8 as it
// stands, quotes, backslashes and control characters escaped, and every
// other byte (one not part of a well-formed UTF-8 character) as U+FFFD.
void jsonescaped(const char *text)
{
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p;) {
        unsigned char c = *p;
        int32_t length = c < 0x80 ? 1 : utf8length(p);
        if (c == '"' || c == '\\')
            std::printf("\\%c", c);
        else if (c < 0x20)
            std::printf("\\u%04x", c);
        else if (length == 0)
            std::fputs("\\ufffd", stdout);
        else
            std::fwrite(p, 1, size_t(length), stdout);
        p += length ? length : 1;
    }
}

// text as a JSON string.
void jsonstring(const char *text)
{
    std::putchar('"');
    jsonescaped(text);
    std::putchar('"');
}

// The file names of o, separated by blanks.
void printfiles(FILE *stream, const origin &o)
{
    for (int32_t k = 0; k < o.nfiles; k++) std::fprintf(stream, k ? " %s" : "%s", o.files[k]);
}

// "index", "file" and "line" of a JSON object, then ", ".
void jsonplace(int32_t index, const origin &o)
{
    std::printf("{\"index\": %d, \"file\": \"", index);
    for (int32_t k = 0; k < o.nfiles; k++) {
        if (k) std::putchar(' ');
        jsonescaped(o.files[k]);
    }
    std::putchar('"');
    if (o.line) std::printf(", \"line\": %d", o.line);
    std::printf(", ");
}

// Reports that polynomial index from o failed at column (0: no column) with
// message: a JSON object, or "FILE:LINE:COLUMN: message" on standard error.
void reporterror(const settings &s, int32_t index, const origin &o, int32_t column,
                 const char *message)
{
    if (s.json) {
        jsonplace(index, o);
        if (column) std::printf("\"column\": %d, ", column);
        std::printf("\"error\": ");
        jsonstring(message);
        std::printf("}\n");
        return;
    }
    std::fflush(stdout);
    printfiles(stderr, o);
    if (o.line) std::fprintf(stderr, ":%d", o.line);
    if (column) std::fprintf(stderr, ":%d", column);
    std::fprintf(stderr, ": %s\n", message);
}

// A factor in the listing's notation: the program's own with its letter,
// or the Boolean-polynomial notation with names (f compacted as kept says).
void printfactor(const settings &s, const poly *f, const polynames *names, const polywords *kept)
{
    if (s.format == polyformat) {
        printpolykept(f, variable, kept);
        return;
    }
    writeanfwords(stdout, f, names, kept->words);
    std::puts(";");
}

// g of a divisor (bit numbers of f's terms, compacted as kept says) in the
// listing's notation, no newline.
void writedivisor(const mulmod10::divisor &e, int32_t nvars, const polynames *names,
                  const polywords *kept)
{
    bool compacted = kept && kept->words;
    int32_t n = compacted ? kept->nvars : nvars, w = termsize(n);
    poly *g = newpoly(n, int32_t(e.g.size()));
    for (size_t t = 0; t < e.g.size(); t++)
        for (int32_t b : e.g[t])
            setbit(compacted ? kept->words[b / 64] * 64 + b % 64 : b, g->terms + t * size_t(w));
    writeanf(stdout, g, names);
    freepoly(g);
}

// The divisors' lines after a factor listing: "f = 1 implies G = 1", with
// " (new)" where the factors do not give G directly; a value f never takes
// says so, and one that implies no equation of degree <= d too.
void printdivisors(const mulmod10::divisorsets &d, int32_t degree, int32_t nvars,
                   const polynames *names, const polywords *kept)
{
    const mulmod10::divisorside *sides[2] = {&d.one, &d.zero};
    for (int32_t k = 0; k < 2; k++) {
        const char *value = k ? "0" : "1";
        if (sides[k]->never) std::printf("f = %s never holds: no equation\n", value);
        else if (sides[k]->list.empty())
            std::printf("f = %s implies no equation of degree <= %d\n", value, degree);
        for (const mulmod10::divisor &e : sides[k]->list) {
            std::printf("f = %s implies ", value);
            writedivisor(e, nvars, names, kept);
            std::puts(e.fresh ? " = 1 (new)" : " = 1");
        }
    }
}

// The JSON member "divisors": {"one": [...], "zero": [...]}, each element
// {"g": "...", "degree": D, "new": B}; a value f never takes is null.
void jsondivisors(const mulmod10::divisorsets &d, int32_t nvars, const polynames *names,
                  const polywords *kept)
{
    const mulmod10::divisorside *sides[2] = {&d.one, &d.zero};
    std::printf(", \"divisors\": {");
    for (int32_t k = 0; k < 2; k++) {
        std::printf(k ? ", \"zero\": " : "\"one\": ");
        if (sides[k]->never) {
            std::printf("null");
            continue;
        }
        std::putchar('[');
        for (size_t i = 0; i < sides[k]->list.size(); i++) {
            const mulmod10::divisor &e = sides[k]->list[i];
            std::printf(i ? ", {\"g\": \"" : "{\"g\": \"");
            writedivisor(e, nvars, names, kept);
            std::printf("\", \"degree\": %d, \"new\": %s}", e.degree, e.fresh ? "true" : "false");
        }
        std::putchar(']');
    }
    std::putchar('}');
}

// The JSON object of a factored polynomial (compacted as kept says);
// content is its monomial content (null for the zero polynomial, which has
// none), listed apart and not among the factors.
void printjson(int32_t index, const origin &o, const polywords *kept, int32_t nterms,
               const poly *content, const polylist *factors, const polynames *names,
               const mulmod10::divisorsets *divisors)
{
    jsonplace(index, o);
    std::printf("\"n\": %d, \"terms\": %d, \"content\": \"", kept->nvars, nterms);
    bool hascontent = content && !isonepoly(content);
    if (hascontent) writeanfwords(stdout, content, names, kept->words);
    std::printf("\", \"factors\": [");
    bool first = true;
    for (const polylist *node = factors; node; node = node->next) {
        if (hascontent && equalpoly(node->factor, content)) {
            hascontent = false; // the content's own entry, listed once above
            continue;
        }
        std::printf(first ? "\"" : ", \"");
        first = false;
        writeanfwords(stdout, node->factor, names, kept->words);
        std::putchar('"');
    }
    std::putchar(']');
    if (divisors) jsondivisors(*divisors, kept->nvars, names, kept);
    std::printf("}\n");
}

// Factors f (taken over; compacted as kept says) and prints its listing or
// its JSON object.  The zero polynomial is a result
// too: its one factor is 0.  header: print the header line first (the
// program's own format has printed it before reading).
void factorone(const settings &s, int32_t index, const origin &o, poly *f,
               const polynames *names, bool header, const polywords *kept)
{
    bool plain = !s.json && !s.quiet;
    if (plain && header) {
        std::printf("n=%d file=", kept->nvars);
        printfiles(stdout, o);
        if (o.line) std::printf(" line=%d", o.line);
        std::putchar('\n');
    }
    int32_t nvars = kept->nvars, nterms = f->nterms;
    if (plain) std::printf("#f = %d\n", nterms);
    // The content of the polynomial the terms denote: of what is left once
    // equal terms cancel (facpoly's first step, whose line --json silences).
    // The terms stand in any order: the readers leave them as read.  The
    // other notations' readers have cancelled them already.
    bool distinct = s.format != polyformat;
    if (s.json && !distinct) {
        cancelunsorted(f, "facpoly", ~uint64_t(0));
        distinct = true;
    }
    poly *content = s.json && f->nterms ? xfactors(f) : nullptr;
    // The divisors' bases before the factorizer takes f over.
    std::unique_ptr<mulmod10::divisorsearch> search;
    if (s.divisors) search.reset(new mulmod10::divisorsearch(f, s.divisors));
    // Each polynomial draws the same random sequence, wherever it stands.
    seed = 1;
    counter = 0;
    int64_t t0 = processticks();
    polylist *factors = facpolykeptunsorted(f, kept, distinct);
    int64_t t1 = processticks();
    mulmod10::divisorsets divisors;
    if (search) divisors = search->sets(factors);
    if (s.json) {
        printjson(index, o, kept, nterms, content, factors, names, search ? &divisors : nullptr);
        freepoly(content);
    } else {
        if (!s.quiet) std::printf("time = %8.3fs\n", double(t1 - t0) / 1e6);
        int32_t k = 1;
        for (const polylist *node = factors; node; node = node->next) {
            std::printf("f%d := ", k++);
            printfactor(s, node->factor, names, kept);
        }
        if (search) printdivisors(divisors, s.divisors, nvars, names, kept);
    }
    freepolylist(factors);
}

// Reports a file that cannot be opened (what, "open") or read, with the
// system's reason errnum; returns 1.
int32_t cannot(const char *what, const settings &s, int32_t index, const origin &o,
               int32_t errnum)
{
    char message[200];
    std::snprintf(message, sizeof message, "cannot %s the file: %s", what, std::strerror(errnum));
    reporterror(s, index, o, 0, message);
    return 1;
}

// "facpoly N DIRECTORY": a directory opens, and its first read fails.  The
// run prints what it always has (the header line printed, then the parse
// message of an empty input, status 1), and the reason on standard error.
[[noreturn]] void directoryrun(const char *name, FILE *file)
{
    std::fflush(stdout);
    std::fprintf(stderr, "%s: cannot read the file: %s\n", name, std::strerror(EISDIR));
    lastch = -1;
    generror(file, "expecting a term");
}

bool isdirectory(FILE *file)
{
    struct stat st;
    return fstat(fileno(file), &st) == 0 && S_ISDIR(st.st_mode);
}

// Reads the polynomial of file in the program's own format and factors it.
void polyone(const settings &s, int32_t index, const origin &o, FILE *file)
{
    variable = '0';
    // Only the term words that the file's variables fall in are kept.
    polywords kept;
    poly *f = readpolyunsorted(file, o.files[0], s.n, &kept);
    polynames names;
    initnames(&names);
    letternames(&names, variable, s.n);
    factorone(s, index, o, f, &names, false, &kept);
    freenames(&names);
    // The library's release: in a call the block is the call's.
    release(kept.words);
}

// polyone with the library's failures thrown instead of ending the run, for
// --json and several files: the failure's line (the one the program prints)
// becomes the JSON error object, or is printed as the program prints it, and
// the blocks left by the failed read or factorization are released.  0, or 1
// when it failed.
int32_t guardedpolyone(const settings &s, int32_t index, const origin &o, FILE *file)
{
    // The program's generator start, as factorone gives every polynomial,
    // and the threads that setthreads chose (a call's default is one).
    mulmod10::options opt;
    opt.threads = 0;
    try {
        mulmod10::callscope scope(opt, quietprogress);
        polyone(s, index, o, file);
        return 0;
    } catch (const mulmod10::fileerror &e) {
        // The JSON object names the file apart from the message.
        if (s.json) return cannot("read", s, index, o, e.code());
        std::printf("%s\n", e.what());
        return 1;
    } catch (const mulmod10::error &e) {
        if (s.json)
            reporterror(s, index, o, 0, e.what());
        else
            std::printf("%s\n", e.what());
        return 1;
    }
}

// Each FILE holds one polynomial in the program's own format.  With one file
// and no --json the reader's and the factorizer's failures end the process,
// as they always have; otherwise the run goes on with the next file.
int32_t runpolyfiles(const settings &s)
{
    // "facpoly N FILE" as it always was, to the byte.
    bool classic = s.nfiles == 1 && !s.json && !s.quiet;
    bool guarded = s.json || s.nfiles > 1;
    int32_t status = 0;
    for (int32_t k = 0; k < s.nfiles; k++) {
        const char *name = s.files[k];
        origin o{s.files + k, 1, 0};
        FILE *file = openinput(name);
        if (file == nullptr && classic) {
            std::printf("Error: could not open file %s", name);
            return 1;
        }
        if (file == nullptr) {
            status |= cannot("open", s, k + 1, o, errno);
            continue;
        }
        if (!s.json && !s.quiet) std::printf("n=%d file=%s\n", s.n, name);
        if (classic && isdirectory(file)) directoryrun(name, file);
        if (guarded)
            status |= guardedpolyone(s, k + 1, o, file);
        else
            polyone(s, k + 1, o, file);
        closeinput(file);
    }
    return status;
}

// Each non-empty, non-comment line of each FILE is one polynomial in the
// Boolean-polynomial notation.
int32_t runanffiles(const settings &s)
{
    int32_t status = 0, index = 0;
    textline line;
    initline(&line);
    polynames names;
    initnames(&names);
    for (int32_t k = 0; k < s.nfiles; k++) {
        FILE *file = openinput(s.files[k]);
        if (file == nullptr) {
            status |= cannot("open", s, ++index, origin{s.files + k, 1, 0}, errno);
            continue;
        }
        line.number = 0;
        while (nextline(file, &line)) {
            if (!isanfline(line.data, line.len)) continue;
            origin o{s.files + k, 1, line.number};
            poly *f = nullptr;
            readfault fault;
            polywords kept;
            index++;
            if (anfkept(line.data, line.len, line.number, s.n, &f, &names, &fault, &kept) < 0) {
                reporterror(s, index, o, fault.column, fault.message);
                status = 1;
                continue;
            }
            factorone(s, index, o, f, &names, true, &kept);
            release(kept.words);
        }
        // The lines read whole before a failed read are factored; the line
        // it cut and everything after it are not.
        if (std::ferror(file)) status = cannot("read", s, ++index, origin{s.files + k, 1, 0}, errno);
        closeinput(file);
    }
    freenames(&names);
    freeline(&line);
    return status;
}

// All FILEs together hold one polynomial as monomial lists or bit strings,
// merged by XOR.
int32_t runmonomialfiles(const settings &s)
{
    monomials m;
    initmonomials(&m);
    int32_t status = 0;
    for (int32_t k = 0; k < s.nfiles && status == 0; k++) {
        origin o{s.files + k, 1, 0};
        FILE *file = openinput(s.files[k]);
        if (file == nullptr) {
            status = cannot("open", s, 1, o, errno);
            continue;
        }
        readfault fault;
        if (readmonomials(file, s.format == bitsformat, s.n, &m, &fault) < 0) {
            o.line = fault.line;
            reporterror(s, 1, o, fault.column, fault.message);
            status = 1;
        }
        closeinput(file);
    }
    if (status == 0) {
        polywords kept;
        poly *f = monomialsunsorted(&m, s.n, &kept);
        factorone(s, 1, origin{s.files, s.nfiles, 0}, f, nullptr, true, &kept);
        release(kept.words);
    }
    freemonomials(&m);
    return status;
}

// Takes the options and operands of argv into s; 0, or the exit status of
// a command line that cannot run.
int32_t parseargs(int argc, char **argv, settings &s)
{
    int32_t nargs = 0;
    if (int32_t status = takeoptions(argc, argv, s, &nargs)) return status;
    if (s.help || s.version) return 0;
    char **args = argv + 1;
    // N stands first when it is required, or when it is a number followed
    // by a file.
    bool counted = s.format == polyformat || (nargs >= 2 && isnumeral(args[0]));
    if (s.format == polyformat && nargs < 2) return missingoperands();
    if (counted) {
        int64_t count = parsecount(args[0]);
        if (count < 0) {
            std::printf("variable count must be a whole number from 0 to %lld\n",
                        static_cast<long long>(maxvars));
            return wrongcall(nullptr, "");
        }
        s.n = int32_t(count);
        args++;
        nargs--;
    }
    if (nargs == 0) return wrongcall("a file name is required", "");
    s.files = args;
    s.nfiles = nargs;
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    // The first registration: at least 32 are guaranteed to succeed.
    std::atexit(checkoutput);
    mult = UINT64_C(0x5851f42d4c957f2b);
    seed = 1;
    settings s;
    if (int32_t status = parseargs(argc, argv, s)) return status;
    // --threads wins over the environment.
    const char *env = std::getenv("FACPOLY_THREADS");
    if (s.threads == 0 && env) {
        s.threads = int32_t(parsethreads(env));
        if (s.threads < 0) {
            std::fprintf(stderr, "facpoly: FACPOLY_THREADS must be a whole number from 1 to %lld\n",
                         static_cast<long long>(mostthreads));
            return 1;
        }
    }
    setthreads(s.threads);
    if (s.help) {
        printhelp();
        return 0;
    }
    // The field path, as FACPOLY_FIELD may name it, before any input is read.
    std::string field;
    try {
        field = mulmod10::fieldpathname();
    } catch (const mulmod10::error &e) {
        std::fprintf(stderr, "facpoly: %s\n", e.what());
        return 1;
    }
    if (s.version) {
        std::puts("facpoly " FACPOLY_VERSION);
        std::printf("field path: %s\n", field.c_str());
        return 0;
    }
    quietprogress = s.json || s.quiet;
    if (s.format == polyformat) return runpolyfiles(s);
    if (s.format == anfformat) return runanffiles(s);
    return runmonomialfiles(s);
}
