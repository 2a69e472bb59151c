// What a run of facpoly prints: the one reporter, in the form the command
// line chose once (the listing or JSON lines, each also as a summary), and
// the bytes of one input, kept in order until they are written.
#ifndef FACPOLY_REPORT_H
#define FACPOLY_REPORT_H

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "MULMOD10.h"
#include "factor.hpp"
#include "run.hpp"

namespace facpolyrun {

// What the polynomials of a run came to, for the line at its end.
struct tally {
    int64_t inputs = 0, right = 0, failed = 0, nontrivial = 0, terms = 0;

    void add(const tally &t);
};

// Where a polynomial comes from: the input's name (the names of a merged
// run's inputs, separated by blanks) and the line (0 for a whole input).
struct origin {
    const char *name;
    int32_t line;
};

// What one input prints, in order: listing text (standard output), lines on
// standard error, and JSON lines, numbered by the run as they are written.
// Buffered, so that inputs factored side by side are written whole in the
// run's order; or direct, the listing straight to standard output, for an
// input that runs alone.  A JSON line is written by one writev(2), so that
// lines of processes appending to one file never mix.
class printout {
public:
    printout(bool direct, int64_t base);
    ~printout();
    printout(const printout &) = delete;
    printout &operator=(const printout &) = delete;

    // The stream of the listing (also of the factorizer's progress lines).
    FILE *out() { return direct && !injson ? stdout : mem; }

    // A JSON line starts: what follows up to endjson is its text after the
    // index ('{"index": N' is put before it).
    void beginjson();
    void endjson();

    // A line on standard error, after what was printed before it.
    void errline(const std::string &line);

    // Writes what is not written yet, the JSON lines numbered on from base;
    // the JSON lines written so far.
    int64_t flush();

    void setbase(int64_t b) { base = b; }

    tally counts;

private:
    enum partkind { textpart, errpart, jsonpart };
    struct part {
        partkind kind;
        size_t begin, end;
        std::string line;
    };

    void cut(partkind k = textpart);

    bool direct;
    int64_t base;
    int64_t numbered = 0;
    bool injson = false;
    FILE *mem;
    char *buf = nullptr;
    size_t len = 0, cutat = 0;
    std::vector<part> parts;
};

// What the command line asks of the reports.
struct reportform {
    bool json = false;    // JSON lines, else the listing
    bool summary = false; // factors by their shape, not their text
    bool quiet = false;   // the listing without its headers, counts and times
    // The inputs' notation: its factor writer; the program's own format has
    // its own failure lines.
    mulmod10::notation format = mulmod10::notation::program;
    int32_t divisors = 0; // the degree of the divisors listed, 0 for none
};

// The reports of a run, in the form chosen once: every input's heading,
// results and failures, written into that input's printout, and the line
// at the run's end.
class reporter {
public:
    static std::unique_ptr<const reporter> chosen(const reportform &form);
    virtual ~reporter() = default;

    // Whether the factorizer's progress lines stay out of the reports.
    bool quietprogress() const;
    // Whether a result shows its monomial content apart from its factors,
    // and each factor's shape: the run takes the content out before
    // factoring, of the polynomial left once equal terms cancel.
    bool contentapart() const;

    // The line naming a polynomial before it is read or factored.
    virtual void heading(printout &r, const origin &o, int32_t nvars) const = 0;
    // The count of its terms as read, before they are factored.
    virtual void termsread(printout &r, int32_t nterms) const = 0;

    // A polynomial read: named first, unless it is the program's own
    // format's, which names its input before reading it; then the count of
    // its terms as read.
    void read(printout &r, const origin &o, int32_t nvars, int32_t nterms) const;
    // A polynomial factored.
    void result(printout &r, const origin &o, const mulmod10::runresult &f) const;
    // The polynomial from o failed at column (0: no column) with message.
    void failure(printout &r, const origin &o, int32_t column, const char *message) const;
    // The input from o failed as e says: in the listing of the program's
    // own format the line as its reader prints it, on standard output;
    // else a failed read by its reason, any other failure by its line.
    virtual void failed(printout &r, const origin &o, const mulmod10::error &e) const = 0;
    // The failure that a call reading or factoring the input from o threw,
    // rethrown here.
    void thrown(printout &r, const origin &o) const;
    // An input that cannot be opened (what, "open") or read, with the
    // system's reason errnum.
    void cannot(printout &r, const origin &o, const char *what, int32_t errnum) const;
    // A note on the input from o, which is read on: "NAME:LINE: warning:
    // text" on standard error.
    void warning(printout &r, const origin &o, const char *text) const;

    // The line at the end of a run of several inputs, on standard error.
    void tally(const struct tally &t, double seconds) const;

protected:
    explicit reporter(const reportform &form) : form(form) {}

    virtual void writeresult(printout &r, const origin &o, const mulmod10::runresult &f) const = 0;
    virtual void writefailure(printout &r, const origin &o, int32_t column,
                              const char *message) const = 0;
    // A failed read as "cannot read the file" with its reason, any other
    // failure as its line.
    void byreason(printout &r, const origin &o, const mulmod10::error &e) const;

    reportform form;
};

// What the run module hands for one input (name), reported by say into
// its printout as it comes.
class inputsink final : public mulmod10::runsink {
public:
    inputsink(const reporter &say, printout &r, const char *name) : say(say), r(r), name(name) {}

    void read(int32_t line, int32_t nvars, int32_t nterms) override;
    void result(int32_t line, const mulmod10::runresult &res) override;
    void fault(int32_t line, int32_t column, const char *message) override;
    void warning(int32_t line, const char *text) override;

private:
    const reporter &say;
    printout &r;
    const char *name;
};

} // namespace facpolyrun

#endif
