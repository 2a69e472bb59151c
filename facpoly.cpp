// facpoly [OPTIONS] [N] FILE...: reads multilinear polynomials over GF(2)
// from the FILEs and lists their factors.  "facpoly N FILE" reads one
// polynomial in the variables x1..xN in the program's own format; the
// options add other notations, standard input, JSON lines and a quiet
// listing.
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "MULMOD10.h"
#include "factor.hpp"
#include "run.hpp"
#include "program/inputs.h"
#include "program/report.h"


namespace {

using facpolyrun::origin;
using facpolyrun::printout;
using facpolyrun::tally;

// Largest variable count: an evaluation point of n words must fit one array.
const int64_t maxvars = int64_t(MAXWORDS) - 1;

using mulmod10::notation;

// What the command line asks for.
struct settings {
    notation format = notation::program; // the notation of every input
    bool json = false;
    bool quiet = false;
    bool help = false;
    bool version = false;
    bool merge = false;     // every input's polynomial XORed into one
    bool recursive = false; // a directory FILE stands for the files below it
    bool nulls = false;     // --files-from's paths are NUL-separated
    bool summary = false;   // factors by their shape, not their text
    const char *list = nullptr; // --files-from=LIST
    int32_t n = -1;          // -1: inferred from the input
    int32_t threads = 0;     // --threads=K; 0: FACPOLY_THREADS, else every processor
    int32_t divisors = 0;    // --divisors[=D]: the degree D, 0 for none
    char **files = nullptr;  // argv's file names; "-" is standard input
    int32_t nfiles = 0;
    // The reports' form, chosen once from the above.
    std::unique_ptr<const facpolyrun::reporter> say;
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

// --format NAME: a notation of the notations' table, by its --format name.
const char *takeformat(settings &s, const char *value)
{
    static const std::string why = "--format takes " + mulmod10::notationnames(true, "");
    const mulmod10::notationinfo *info = mulmod10::findnotation(value, true);
    if (info == nullptr) return why.c_str();
    s.format = info->id;
    return nullptr;
}

// Why --merge refuses a notation of one polynomial a line: the notations it
// takes, from the table, so that a new notation of one polynomial a file is
// named there too ("--merge takes the program's format, monomials or bits").
std::string mergenotations()
{
    std::vector<std::string> names;
    for (const mulmod10::notationinfo &info : mulmod10::notations())
        if (!info.perline)
            names.push_back(info.id == notation::program ? "the program's format" : info.option);
    std::string why = "--merge takes ";
    for (size_t k = 0; k < names.size(); k++) {
        if (k) why += k + 1 == names.size() ? " or " : ", ";
        why += names[k];
    }
    return why;
}

// The notations' lines under --format's help: each --format name, then its
// help, its lines indented under the first.
std::string notationhelp()
{
    const int32_t namewidth = 11;
    std::string text;
    for (const mulmod10::notationinfo &info : mulmod10::notations()) {
        std::string name = info.option;
        text += "\n  " + name + std::string(size_t(namewidth - int32_t(name.size())), ' ');
        for (const char *c = info.help; *c; c++)
            text += *c == '\n' ? "\n" + std::string(size_t(namewidth + 2), ' ') : std::string(1, *c);
    }
    return text;
}

const optionrow optiontable[] = {
    {"format", 0, takes::value, "NAME", "the notation of every FILE:", nullptr, takeformat},
    {"files-from", 0, takes::value, "LIST",
     "the FILEs named in LIST too, one a line (- is standard\n"
     "input), after those of the command line",
     nullptr, [](settings &s, const char *value) -> const char * {
         s.list = value;
         return nullptr;
     }},
    {"json", 0, takes::nothing, nullptr, "one JSON object per polynomial, a line each",
     &settings::json, nullptr},
    {"merge", 0, takes::nothing, nullptr,
     "all FILEs one polynomial, their sum (XOR); not with anf", &settings::merge, nullptr},
    {"null", 0, takes::nothing, nullptr, "LIST's names end with a NUL byte, not a newline",
     &settings::nulls, nullptr},
    {"quiet", 0, takes::nothing, nullptr, "only the factor listing", &settings::quiet, nullptr},
    {"recursive", 'r', takes::nothing, nullptr,
     "a directory FILE stands for the regular files below it,\n"
     "in name order", &settings::recursive, nullptr},
    {"summary", 0, takes::nothing, nullptr,
     "the content and each factor's variables, terms and\n"
     "degree, not the factors' text", &settings::summary, nullptr},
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
    {"version", 0, takes::nothing, nullptr, "the program's name, version and field path",
     &settings::version, nullptr},
};

// The column where the options' help texts start.
const int32_t helpcolumn = 22;

const char usagehead[] =
    "usage: facpoly [OPTIONS] N FILE...\n"
    "       facpoly [OPTIONS] --format=anf|monomials|bits [N] FILE...\n"
    "Factors multilinear polynomials over GF(2); FILE - is standard input.\n"
    "Each FILE is its own polynomial (or, with --format=anf, one a line); a\n"
    "compressed FILE is one, an archive's members are FILEs of their own.\n"
    "Options may stand anywhere before \"--\"; \"facpoly N FILE\" with exactly\n"
    "these two arguments reads FILE whatever its name.\n"
    "\n";

const char usagetail[] =
    "\n"
    "With the other notations N may be left out: it is then the largest\n"
    "variable number + 1.  The status is 0 when every polynomial was factored.\n";

// The --help text: the usage, then every row of the option table (--format's
// with the notations' lines).
void printhelp()
{
    std::fputs(usagehead, stdout);
    for (const optionrow &row : optiontable) {
        std::string help = row.help;
        if (row.apply == takeformat) help += notationhelp();
        int32_t width = row.letter ? std::printf("  -%c, --%s", row.letter, row.name)
                                   : std::printf("  --%s", row.name);
        if (row.value == takes::value) width += std::printf("=%s", row.valuename);
        if (row.value == takes::optionalvalue) width += std::printf("[=%s]", row.valuename);
        if (width >= helpcolumn) {
            std::putchar('\n');
            width = 0;
        }
        std::printf("%*s", helpcolumn - width, "");
        for (const char *c = help.c_str(); *c; c++) {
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

// What the command line asks of the reports.
facpolyrun::reportform reportformof(const settings &s)
{
    facpolyrun::reportform form;
    form.json = s.json;
    form.summary = s.summary;
    form.quiet = s.quiet;
    form.format = s.format;
    form.divisors = s.divisors;
    return form;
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

bool isdirectory(const char *path)
{
    struct stat st;
    return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// What the run does with each polynomial: the content apart where the
// reports show it so; each polynomial draws the same random sequence,
// wherever it stands.
mulmod10::runoptions runoptionsof(const settings &s)
{
    mulmod10::runoptions opt;
    opt.format = s.format;
    opt.nvars = s.n;
    opt.apart = s.say->contentapart();
    opt.divisors = s.divisors;
    opt.restart = true;
    return opt;
}

// The polynomials of file read in the run's notation and factored, a read
// of it that fails reported.
void readandfactor(const settings &s, printout &r, const char *name, FILE *file)
{
    facpolyrun::inputsink sink(*s.say, r, name);
    if (int32_t errnum = mulmod10::runfile(file, name, runoptionsof(s), sink))
        s.say->cannot(r, origin{name, 0}, "read", errnum);
}

// The stream of an input's bytes, or null (errno set) when it cannot be
// opened; closestream closes what opensource opened.
FILE *opensource(const facpolyrun::source &src)
{
    if (src.stream) return src.stream;
    if (src.held) return fmemopen(const_cast<char *>(src.text.data()), src.text.size(), "r");
    return openinput(src.path.c_str());
}

void closesource(const facpolyrun::source &src, FILE *file)
{
    if (file != src.stream) closeinput(file);
}

// The failure of an input whose first read (of the bytes that tell a
// compressed file) failed, as its reader says it.
mulmod10::fileerror readfailure(const facpolyrun::source &src)
{
    return mulmod10::fileerror(src.name + ": cannot read the file: " +
                                   std::strerror(src.readerror),
                               src.readerror, src.path);
}

// The input's polynomials read and factored in a call of its own (its own
// generator, the given threads, its progress lines into its listing), so
// that a failure is this input's and the run goes on.
void runsource(const settings &s, printout &r, const facpolyrun::source &src, int32_t threads)
{
    r.counts.inputs = 1;
    origin o{src.name.c_str(), 0};
    if (!src.error.empty()) {
        s.say->failure(r, o, 0, src.error.c_str());
        return;
    }
    FILE *file = src.readerror ? nullptr : opensource(src);
    if (file == nullptr && !src.readerror) {
        s.say->cannot(r, o, "open", errno);
        return;
    }
    // The program's own format names its input before reading it.
    if (s.format == notation::program) s.say->heading(r, o, s.n);
    if (file == nullptr) {
        s.say->failed(r, o, readfailure(src));
        return;
    }
    // The input's stream is this thread's alone: held once, so that the
    // readers' checks of it take no lock each time (with threads running,
    // each would be an atomic operation, per line).
    flockfile(file);
    try {
        mulmod10::runcall call(threads, s.say->quietprogress(), r.out());
        readandfactor(s, r, o.name, file);
    } catch (const mulmod10::error &) {
        s.say->thrown(r, o);
    }
    funlockfile(file);
    closesource(src, file);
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

// "facpoly N FILE" as it always was, to the byte: one file in the
// program's own format, whose reader's and factorizer's failures end the
// process.
int32_t runclassic(const settings &s, const char *name, int32_t errnum)
{
    if (errnum) {
        if (!s.quiet) std::printf("n=%d file=%s\n", s.n, name);
        std::printf("%s: cannot read the file: %s\n", name, std::strerror(errnum));
        return 1;
    }
    FILE *file = openinput(name);
    if (file == nullptr && !s.quiet) {
        std::printf("Error: could not open file %s", name);
        return 1;
    }
    printout r(true, 0);
    if (file == nullptr) {
        s.say->cannot(r, origin{name, 0}, "open", errno);
        return 1;
    }
    if (!s.quiet) std::printf("n=%d file=%s\n", s.n, name);
    if (!s.quiet && isdirectory(file)) directoryrun(name, file);
    readandfactor(s, r, name, file);
    closeinput(file);
    return 0;
}

// Whether the run is one file in the program's own format, without --json:
// as the program always ran it, unless the file is compressed or archived.
bool classicrun(const settings &s)
{
    return s.format == notation::program && !s.json && s.nfiles == 1 && !s.list &&
           !(s.recursive && std::strcmp(s.files[0], "-") != 0 && isdirectory(s.files[0]));
}

// A run's inputs in order, factored on the threads: a small input in a
// notation other than the program's on one thread, several side by side; a
// large one (or one that may not be small, as standard input), or any in
// the program's own format (whose reader keeps the interface's reader
// state), alone on all threads once the inputs before it are written.
// Results are written in the inputs' order, whatever the threads.
class runqueue {
public:
    // One thread runs the inputs itself; with more, workers - 1 take inputs
    // from the queue that the calling thread fills (reading an archive, say),
    // and the calling thread takes some too when the queue is full.  They
    // start with the second small input: a run of one starts no thread.
    runqueue(const settings &s, int32_t workers) : s(s), workers(workers) {}
    ~runqueue()
    {
        {
            std::lock_guard<std::mutex> hold(lock);
            closing = true;
        }
        wake.notify_all();
        for (std::thread &t : pool) t.join();
    }

    void take(facpolyrun::source &&src)
    {
        if (!small(src)) {
            drain();
            runhere(src, true);
            return;
        }
        if (workers == 1) {
            runhere(src, false);
            return;
        }
        if (pool.empty()) {
            if (!waiting) {
                waiting = std::make_unique<facpolyrun::source>(std::move(src));
                return;
            }
            for (int32_t k = 1; k < workers; k++) pool.emplace_back([this] { work(); });
            queueup(std::move(*waiting));
            waiting.reset();
        }
        queueup(std::move(src));
    }

    // Waits until every input taken is written; what the run came to.
    tally finish()
    {
        drain();
        return total;
    }

private:
    struct job {
        int64_t seq;
        facpolyrun::source src;
    };

    // A small input into the queue, for the workers.
    void queueup(facpolyrun::source &&src)
    {
        std::unique_lock<std::mutex> hold(lock);
        // At most a few inputs a thread wait or are done and not written,
        // so that memory follows the threads, not the corpus.
        while (submitted - next >= 4 * int64_t(workers)) {
            if (queue.empty()) {
                room.wait(hold);
                continue;
            }
            job j = std::move(queue.front());
            queue.pop_front();
            hold.unlock();
            runjob(j);
            hold.lock();
        }
        queue.push_back(job{submitted++, std::move(src)});
        wake.notify_one();
    }

    // src on the calling thread, written at once: alone on all threads, or
    // on one thread; its listing straight to standard output unless other
    // threads run inputs whose listings come before it (with none, holding
    // it would only copy it once more, and grow a fresh buffer for it).
    void runhere(facpolyrun::source &src, bool alone)
    {
        printout r(alone || pool.empty(), written);
        runsource(s, r, src, alone ? 0 : 1);
        facpolyrun::givebacktext(std::move(src.text));
        written += r.flush();
        total.add(r.counts);
    }

    bool small(const facpolyrun::source &src) const
    {
        if (s.format == notation::program) return false;
        if (!src.error.empty() || src.held) return true;
        if (src.stream || src.path == "-") return false;
        struct stat st;
        return stat(src.path.c_str(), &st) != 0 ||
               (S_ISREG(st.st_mode) && int64_t(st.st_size) < facpolyrun::heldmost);
    }

    // Every input taken written: the one small input that waits for a
    // second here, else what the queue holds.
    void drain()
    {
        if (waiting) {
            runhere(*waiting, false);
            waiting.reset();
            return;
        }
        std::unique_lock<std::mutex> hold(lock);
        room.wait(hold, [&] { return next == submitted && !writing; });
    }

    void work()
    {
        for (;;) {
            std::unique_lock<std::mutex> hold(lock);
            wake.wait(hold, [&] { return closing || !queue.empty(); });
            if (queue.empty()) return;
            job j = std::move(queue.front());
            queue.pop_front();
            hold.unlock();
            runjob(j);
        }
    }

    // One input on this thread alone, its report kept for writing in order,
    // its buffer given back for the next input held in memory.
    void runjob(job &j)
    {
        auto r = std::make_unique<printout>(false, 0);
        runsource(s, *r, j.src, 1);
        facpolyrun::givebacktext(std::move(j.src.text));
        done(j.seq, std::move(r));
    }

    // Keeps input seq's report and writes, by one thread at a time, every
    // report that is next in order.
    void done(int64_t seq, std::unique_ptr<printout> r)
    {
        std::unique_lock<std::mutex> hold(lock);
        results.emplace(seq, std::move(r));
        if (writing) return;
        writing = true;
        for (auto at = results.find(next); at != results.end(); at = results.find(next)) {
            std::unique_ptr<printout> head = std::move(at->second);
            results.erase(at);
            hold.unlock();
            head->setbase(written);
            written += head->flush();
            total.add(head->counts);
            head.reset();
            hold.lock();
            next++;
            room.notify_all();
        }
        writing = false;
        room.notify_all();
    }

    const settings &s;
    int32_t workers;
    std::vector<std::thread> pool;
    std::mutex lock;
    std::condition_variable wake, room;
    std::deque<job> queue;
    // The first small input while no worker has started.
    std::unique_ptr<facpolyrun::source> waiting;
    std::map<int64_t, std::unique_ptr<printout>> results;
    int64_t submitted = 0, next = 0;
    bool writing = false, closing = false;
    // Written by the thread that writes (one at a time, under writing).
    int64_t written = 0;
    tally total;
};

// The naming of the run's inputs that s says.
facpolyrun::naming namingof(const settings &s)
{
    return facpolyrun::naming{s.files, s.nfiles, s.recursive, s.list, s.nulls};
}

// The inputs' polynomials, each its own; the status.
int32_t runeach(const settings &s)
{
    auto start = std::chrono::steady_clock::now();
    tally t;
    {
        runqueue run(s, mulmod10::runthreads());
        facpolyrun::eachinput(namingof(s), [&](facpolyrun::source &&src) { run.take(std::move(src)); });
        t = run.finish();
    }
    std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
    s.say->tally(t, spent.count());
    return t.failed ? 1 : 0;
}

// The polynomial of the input from o, open as file, added to the merged
// run's; false when it failed (reported as the input's failure).
bool mergeread(const settings &s, printout &r, const origin &o, FILE *file,
               mulmod10::runmerge &sum)
{
    try {
        facpolyrun::inputsink sink(*s.say, r, o.name);
        int32_t status = sum.add(file, o.name, sink);
        if (status > 0) s.say->cannot(r, o, "read", status);
        return status == 0;
    } catch (const mulmod10::error &) {
        s.say->thrown(r, o);
        return false;
    }
}

// One input's polynomial added to what a merged run holds: the program's
// format as its words, the monomial notations as listed; false when it failed
// (reported).  A failed first read (of the bytes that tell a compressed
// file) fails the input as a failed read of its text does.
bool mergeone(const settings &s, printout &r, const facpolyrun::source &src,
              mulmod10::runmerge &sum)
{
    origin o{src.name.c_str(), 0};
    if (!src.error.empty()) {
        s.say->failure(r, o, 0, src.error.c_str());
        return false;
    }
    if (src.readerror) {
        s.say->failed(r, o, readfailure(src));
        return false;
    }
    FILE *file = opensource(src);
    if (file == nullptr) {
        s.say->cannot(r, o, "open", errno);
        return false;
    }
    bool ok = mergeread(s, r, o, file, sum);
    closesource(src, file);
    return ok;
}

// The merged polynomial joined and factored, named names; false when that
// failed (reported).
bool factormerged(const settings &s, printout &r, const std::string &names,
                  mulmod10::runmerge &sum)
{
    origin o{names.c_str(), 0};
    try {
        sum.join();
        if (s.format == notation::program) s.say->heading(r, o, s.n);
        facpolyrun::inputsink sink(*s.say, r, o.name);
        sum.factor(sink);
        return true;
    } catch (const mulmod10::error &) {
        s.say->thrown(r, o);
        return false;
    }
}

// All inputs' polynomials XORed into one (--merge), factored once.  One
// call for the whole run, so that any input's failure is thrown and
// reported as that input's (a JSON object with --json), the other inputs
// still read, nothing factored.
int32_t runmerged(const settings &s)
{
    printout r(true, 0);
    mulmod10::runcall call(0, s.say->quietprogress());
    mulmod10::runmerge sum(runoptionsof(s));
    std::string names;
    bool ok = true;
    facpolyrun::eachinput(namingof(s), [&](facpolyrun::source &&src) {
        names += (names.empty() ? "" : " ") + src.name;
        ok = mergeone(s, r, src, sum) && ok;
    });
    if (ok) ok = factormerged(s, r, names, sum);
    r.flush();
    return ok ? 0 : 1;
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
    // With --files-from the FILEs may all stand in the list.
    int32_t least = s.list ? 1 : 2;
    const mulmod10::notationinfo &info = mulmod10::notations()[size_t(s.format)];
    bool counted = !info.countoptional || (nargs >= least && isnumeral(args[0]));
    if (!info.countoptional && nargs < least) return missingoperands();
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
    if (nargs == 0 && !s.list) return wrongcall("a file name is required", "");
    if (s.merge && info.perline) return wrongcall(mergenotations().c_str(), "");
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
    // The field path and the parse kernel, as FACPOLY_FIELD and
    // FACPOLY_PARSE may name them, before any input is read.
    std::string field;
    try {
        field = mulmod10::fieldpathname();
        mulmod10::parsekernelname();
    } catch (const mulmod10::error &e) {
        std::fprintf(stderr, "facpoly: %s\n", e.what());
        return 1;
    }
    if (s.version) {
        std::puts("facpoly " FACPOLY_VERSION);
        std::printf("field path: %s\n", field.c_str());
        return 0;
    }
    // --summary leaves out the factors' text, in the progress lines too.
    s.say = facpolyrun::reporter::chosen(reportformof(s));
    mulmod10::setprogress(!s.say->quietprogress());
    if (s.merge) return runmerged(s);
    // A compressed file or an archive is read as what it holds.
    int32_t kind = classicrun(s) ? facpolyrun::sniff(s.files[0]) : facpolyrun::packed;
    if (kind != facpolyrun::packed) return runclassic(s, s.files[0], kind < 0 ? -kind : 0);
    return runeach(s);
}
