// The reporter of facpoly's runs in its two forms, the listing and JSON
// lines, and the bytes of an input as they wait to be written in order.
#include "report.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <sys/uio.h>
#include <unistd.h>

#include "write.hpp"

using mulmod10::writefactor;
using mulmod10::writenamed;
using mulmod10::writevariable;

namespace facpolyrun {

namespace {

// A write that failed ends the run as a failed write of standard output
// does.
[[noreturn]] void writefailed()
{
    std::fprintf(stderr, "facpoly: write error: %s\n", std::strerror(errno));
    std::_Exit(1);
}

// Writes size bytes of data on fd whole.
void writeall(int fd, const char *data, size_t size)
{
    while (size > 0) {
        ssize_t put = write(fd, data, size);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) writefailed();
        data += put;
        size -= size_t(put);
    }
}

// One JSON line by one write (head, then text, which ends the line).
void jsonline(const char *head, size_t headlen, const char *text, size_t size)
{
    iovec pieces[2] = {{const_cast<char *>(head), headlen}, {const_cast<char *>(text), size}};
    ssize_t put;
    do put = writev(1, pieces, 2);
    while (put < 0 && errno == EINTR);
    if (put < 0) writefailed();
    size_t whole = headlen + size;
    if (size_t(put) == whole) return;
    // A short write (a full disk, a signal): the rest after it.
    size_t done = size_t(put);
    if (done < headlen) {
        writeall(1, head + done, headlen - done);
        done = headlen;
    }
    writeall(1, text + (done - headlen), whole - done);
}

// A listing that could not grow in memory: the run cannot go on whole.
[[noreturn]] void outofmemory()
{
    std::fflush(stdout);
    std::fprintf(stderr, "facpoly: out of memory\n");
    std::_Exit(1);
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
void jsonescaped(FILE *out, const char *text)
{
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p;) {
        unsigned char c = *p;
        int32_t length = c < 0x80 ? 1 : utf8length(p);
        if (c == '"' || c == '\\')
            std::fprintf(out, "\\%c", c);
        else if (c < 0x20)
            std::fprintf(out, "\\u%04x", c);
        else if (length == 0)
            std::fputs("\\ufffd", out);
        else
            std::fwrite(p, 1, size_t(length), out);
        p += length ? length : 1;
    }
}

// text as a JSON string.
void jsonstring(FILE *out, const char *text)
{
    std::fputc('"', out);
    jsonescaped(out, text);
    std::fputc('"', out);
}

// A JSON line begins: its "file" and "line", then ", ".
void jsonplace(printout &r, const origin &o)
{
    r.beginjson();
    FILE *out = r.out();
    std::fputs(", \"file\": ", out);
    jsonstring(out, o.name);
    if (o.line) std::fprintf(out, ", \"line\": %d", o.line);
    std::fputs(", ", out);
}

// What --summary and "structure" tell of a factor: its variables (of the
// full vector, ascending), terms and degree.
struct shape {
    std::vector<int32_t> variables;
    int32_t terms;
    int32_t degree;
};

// The bits of a term's last word that stand for variables 0 .. nvars-1.
uint64_t lastwordbits(int32_t nvars)
{
    return nvars % 64 ? (uint64_t(1) << (nvars % 64)) - 1 : ~uint64_t(0);
}

// The shape of f, whose words are those kept says (null: full terms).
shape shapeof(const poly *f, const polywords *kept)
{
    int32_t w = termsize(f->nvars);
    std::vector<uint64_t> any(size_t(w), 0);
    shape sh{{}, f->nterms, 0};
    for (int32_t t = 0; t < f->nterms; t++) {
        const uint64_t *term = f->terms + size_t(t) * size_t(w);
        int32_t degree = 0;
        for (int32_t k = 0; k < w; k++) {
            uint64_t word = k == w - 1 ? term[k] & lastwordbits(f->nvars) : term[k];
            any[size_t(k)] |= word;
            degree += __builtin_popcountll(word);
        }
        if (degree > sh.degree) sh.degree = degree;
    }
    bool compact = kept && kept->words;
    for (int32_t k = 0; k < w; k++)
        for (uint64_t word = any[size_t(k)]; word; word &= word - 1)
            sh.variables.push_back(64 * (compact ? kept->words[k] : k) + __builtin_ctzll(word));
    return sh;
}

// The shape as a JSON object, the variables by their names.
void jsonshape(FILE *out, const shape &sh, const polynames *names)
{
    std::fputs("{\"variables\": [", out);
    for (size_t k = 0; k < sh.variables.size(); k++) {
        std::fputs(k ? ", \"" : "\"", out);
        writevariable(out, names, sh.variables[k]);
        std::fputc('"', out);
    }
    std::fprintf(out, "], \"terms\": %d, \"degree\": %d}", sh.terms, sh.degree);
}

// The shape as a --summary line of factor k.
void plainshape(FILE *out, int32_t k, const shape &sh, const polynames *names)
{
    std::fprintf(out, "f%d: terms=%d degree=%d variables=", k, sh.terms, sh.degree);
    for (size_t v = 0; v < sh.variables.size(); v++) {
        if (v) std::fputc(' ', out);
        writevariable(out, names, sh.variables[v]);
    }
    std::fputc('\n', out);
}

// g of a divisor (bit numbers of f's terms, compacted as kept says) in the
// listing's notation, no newline.
void writedivisor(FILE *out, const mulmod10::divisor &e, int32_t nvars, const polynames *names,
                  const polywords *kept)
{
    bool compacted = kept && kept->words;
    int32_t n = compacted ? kept->nvars : nvars, w = termsize(n);
    poly *g = newpoly(n, int32_t(e.g.size()));
    for (size_t t = 0; t < e.g.size(); t++)
        for (int32_t b : e.g[t])
            setbit(compacted ? kept->words[b / 64] * 64 + b % 64 : b, g->terms + t * size_t(w));
    writeanf(out, g, names);
    freepoly(g);
}

// The divisors' lines after a factor listing: "f = 1 implies G = 1", with
// " (new)" where the factors do not give G directly; a value f never takes
// says so, and one that implies no equation of degree <= d too.
void printdivisors(FILE *out, const mulmod10::divisorsets &d, int32_t degree, int32_t nvars,
                   const polynames *names, const polywords *kept)
{
    const mulmod10::divisorside *sides[2] = {&d.one, &d.zero};
    for (int32_t k = 0; k < 2; k++) {
        const char *value = k ? "0" : "1";
        if (sides[k]->never) std::fprintf(out, "f = %s never holds: no equation\n", value);
        else if (sides[k]->list.empty())
            std::fprintf(out, "f = %s implies no equation of degree <= %d\n", value, degree);
        for (const mulmod10::divisor &e : sides[k]->list) {
            std::fprintf(out, "f = %s implies ", value);
            writedivisor(out, e, nvars, names, kept);
            std::fputs(e.fresh ? " = 1 (new)\n" : " = 1\n", out);
        }
    }
}

// The JSON member "divisors": {"one": [...], "zero": [...]}, each element
// {"g": "...", "degree": D, "new": B}; a value f never takes is null.
void jsondivisors(FILE *out, const mulmod10::divisorsets &d, int32_t nvars, const polynames *names,
                  const polywords *kept)
{
    const mulmod10::divisorside *sides[2] = {&d.one, &d.zero};
    std::fprintf(out, ", \"divisors\": {");
    for (int32_t k = 0; k < 2; k++) {
        std::fprintf(out, k ? ", \"zero\": " : "\"one\": ");
        if (sides[k]->never) {
            std::fprintf(out, "null");
            continue;
        }
        std::fputc('[', out);
        for (size_t i = 0; i < sides[k]->list.size(); i++) {
            const mulmod10::divisor &e = sides[k]->list[i];
            std::fprintf(out, i ? ", {\"g\": \"" : "{\"g\": \"");
            writedivisor(out, e, nvars, names, kept);
            std::fprintf(out, "\", \"degree\": %d, \"new\": %s}", e.degree, e.fresh ? "true" : "false");
        }
        std::fputc(']', out);
    }
    std::fputc('}', out);
}

// The factors of a result apart from the content's own entry.
std::vector<const poly *> factorsbeside(const polylist *factors, const poly *content)
{
    std::vector<const poly *> list;
    bool hascontent = content && !isonepoly(content);
    for (const polylist *node = factors; node; node = node->next) {
        if (hascontent && equalpoly(node->factor, content)) {
            hascontent = false; // listed once, as the content
            continue;
        }
        list.push_back(node->factor);
    }
    return list;
}

// The --summary listing: the content, then each factor's shape.
void printsummary(FILE *out, const poly *content, const polylist *factors,
                  const polynames *names, const polywords *kept)
{
    std::fputs("content: ", out);
    if (content && !isonepoly(content))
        writenamed(out, content, names, kept);
    else
        std::fputc('1', out);
    std::fputc('\n', out);
    std::vector<const poly *> list = factorsbeside(factors, content);
    for (size_t k = 0; k < list.size(); k++)
        plainshape(out, int32_t(k + 1), shapeof(list[k], kept), names);
}

// The listing: a heading and the count of terms before each polynomial is
// factored (the factorizer's progress lines between), then the time and
// the factors, or their shapes with --summary; failures on standard error,
// the program's own format's on standard output as its reader prints them.
class listing : public reporter {
public:
    explicit listing(const reportform &form) : reporter(form) {}

    void heading(printout &r, const origin &o, int32_t nvars) const override
    {
        if (form.quiet) return;
        FILE *out = r.out();
        std::fprintf(out, "n=%d file=%s", nvars, o.name);
        if (o.line) std::fprintf(out, " line=%d", o.line);
        std::fputc('\n', out);
    }

    void termsread(printout &r, int32_t nterms) const override
    {
        if (!form.quiet) std::fprintf(r.out(), "#f = %d\n", nterms);
    }

    void failed(printout &r, const origin &o, const mulmod10::error &e) const override
    {
        if (form.format != mulmod10::notation::program) {
            byreason(r, o, e);
            return;
        }
        r.counts.failed++;
        std::fprintf(r.out(), "%s\n", e.what());
    }

private:
    void writeresult(printout &r, const origin &, const mulmod10::runresult &f) const override
    {
        FILE *out = r.out();
        if (!form.quiet) std::fprintf(out, "time = %8.3fs\n", f.seconds);
        if (form.summary) {
            printsummary(out, f.content, f.factors, f.names, f.kept);
        } else {
            int32_t k = 1;
            for (const polylist *node = f.factors; node; node = node->next) {
                std::fprintf(out, "f%d := ", k++);
                writefactor(out, form.format, node->factor, f.names, f.kept);
            }
        }
        if (f.divisors)
            printdivisors(out, *f.divisors, form.divisors, f.kept->nvars, f.names, f.kept);
    }

    // "FILE:LINE:COLUMN: message" on standard error.
    void writefailure(printout &r, const origin &o, int32_t column,
                      const char *message) const override
    {
        std::string line = o.name;
        if (o.line) line += ":" + std::to_string(o.line);
        if (column) line += ":" + std::to_string(column);
        r.errline(line + ": " + message + "\n");
    }
};

// JSON lines: one object a polynomial, its factors or a failure, nothing
// before it is factored.
class jsonlines : public reporter {
public:
    explicit jsonlines(const reportform &form) : reporter(form) {}

    void heading(printout &, const origin &, int32_t) const override {}
    void termsread(printout &, int32_t) const override {}

    void failed(printout &r, const origin &o, const mulmod10::error &e) const override
    {
        byreason(r, o, e);
    }

private:
    // The object of a factored polynomial; its monomial content is listed
    // apart and not among the factors; with --summary each factor is its
    // shape, else its text with the shapes in a parallel "structure".
    void writeresult(printout &r, const origin &o, const mulmod10::runresult &f) const override
    {
        jsonplace(r, o);
        FILE *out = r.out();
        std::fprintf(out, "\"n\": %d, \"terms_read\": %lld, \"terms\": %lld, \"content\": \"",
                     f.kept->nvars, static_cast<long long>(f.termsread),
                     static_cast<long long>(f.terms));
        if (f.content && !isonepoly(f.content))
            writenamed(out, f.content, f.names, f.kept);
        std::fputs("\", \"factors\": [", out);
        std::vector<const poly *> list = factorsbeside(f.factors, f.content);
        for (size_t k = 0; k < list.size(); k++) {
            if (k) std::fputs(", ", out);
            if (form.summary) {
                jsonshape(out, shapeof(list[k], f.kept), f.names);
                continue;
            }
            std::fputc('"', out);
            writenamed(out, list[k], f.names, f.kept);
            std::fputc('"', out);
        }
        if (!form.summary) {
            std::fputs("], \"structure\": [", out);
            for (size_t k = 0; k < list.size(); k++) {
                if (k) std::fputs(", ", out);
                jsonshape(out, shapeof(list[k], f.kept), f.names);
            }
        }
        std::fputc(']', out);
        if (f.divisors) jsondivisors(out, *f.divisors, f.kept->nvars, f.names, f.kept);
        std::fputs("}\n", out);
        r.endjson();
    }

    // The object of a failure: where, and the message.
    void writefailure(printout &r, const origin &o, int32_t column,
                      const char *message) const override
    {
        jsonplace(r, o);
        FILE *out = r.out();
        if (column) std::fprintf(out, "\"column\": %d, ", column);
        std::fputs("\"error\": ", out);
        jsonstring(out, message);
        std::fputs("}\n", out);
        r.endjson();
    }
};

} // namespace

void tally::add(const struct tally &t)
{
    inputs += t.inputs;
    right += t.right;
    failed += t.failed;
    nontrivial += t.nontrivial;
    terms += t.terms;
}

printout::printout(bool direct, int64_t base) : direct(direct), base(base)
{
    mem = open_memstream(&buf, &len);
    if (mem == nullptr) outofmemory();
}

printout::~printout()
{
    std::fclose(mem);
    std::free(buf);
}

void printout::beginjson()
{
    cut();
    injson = true;
}

void printout::endjson()
{
    cut(jsonpart);
    injson = false;
    if (direct) flush();
}

void printout::errline(const std::string &line)
{
    cut();
    parts.push_back(part{errpart, 0, 0, line});
    if (direct) flush();
}

int64_t printout::flush()
{
    cut();
    std::fflush(stdout);
    for (const part &p : parts) {
        if (p.kind == errpart) {
            writeall(2, p.line.data(), p.line.size());
            continue;
        }
        if (p.kind == textpart) {
            writeall(1, buf + p.begin, p.end - p.begin);
            continue;
        }
        char head[40];
        int32_t headlen = std::snprintf(head, sizeof head, "{\"index\": %lld",
                                        static_cast<long long>(base + ++numbered));
        jsonline(head, size_t(headlen), buf + p.begin, p.end - p.begin);
    }
    parts.clear();
    return numbered;
}

// The bytes printed since the last cut as one part of the given kind.
void printout::cut(partkind k)
{
    if (std::fflush(mem) != 0 || std::ferror(mem)) outofmemory();
    if (len > cutat || k == jsonpart) parts.push_back(part{k, cutat, len, std::string()});
    cutat = len;
}

std::unique_ptr<const reporter> reporter::chosen(const reportform &form)
{
    if (form.json) return std::make_unique<jsonlines>(form);
    return std::make_unique<listing>(form);
}

bool reporter::quietprogress() const
{
    return form.json || form.quiet || form.summary;
}

bool reporter::contentapart() const
{
    return form.json || form.summary;
}

void reporter::result(printout &r, const origin &o, const mulmod10::runresult &f) const
{
    r.counts.right++;
    r.counts.terms += f.terms;
    r.counts.nontrivial += f.factors && f.factors->next;
    writeresult(r, o, f);
}

void reporter::failure(printout &r, const origin &o, int32_t column, const char *message) const
{
    r.counts.failed++;
    writefailure(r, o, column, message);
}

void reporter::thrown(printout &r, const origin &o) const
{
    try {
        throw;
    } catch (const mulmod10::error &e) {
        failed(r, o, e);
    }
}

void reporter::byreason(printout &r, const origin &o, const mulmod10::error &e) const
{
    if (auto *file = dynamic_cast<const mulmod10::fileerror *>(&e))
        cannot(r, o, "read", file->code());
    else
        failure(r, o, 0, e.what());
}

void reporter::cannot(printout &r, const origin &o, const char *what, int32_t errnum) const
{
    char message[200];
    std::snprintf(message, sizeof message, "cannot %s the file: %s", what, std::strerror(errnum));
    failure(r, o, 0, message);
}

void reporter::read(printout &r, const origin &o, int32_t nvars, int32_t nterms) const
{
    if (form.format != mulmod10::notation::program) heading(r, o, nvars);
    termsread(r, nterms);
}

void reporter::warning(printout &r, const origin &o, const char *text) const
{
    r.errline(std::string(o.name) + ":" + std::to_string(o.line) + ": warning: " + text + "\n");
}

void inputsink::read(int32_t line, int32_t nvars, int32_t nterms)
{
    say.read(r, origin{name, line}, nvars, nterms);
}

void inputsink::result(int32_t line, const mulmod10::runresult &res)
{
    say.result(r, origin{name, line}, res);
}

void inputsink::fault(int32_t line, int32_t column, const char *message)
{
    say.failure(r, origin{name, line}, column, message);
}

void inputsink::warning(int32_t line, const char *text)
{
    say.warning(r, origin{name, line}, text);
}

void reporter::tally(const struct tally &t, double seconds) const
{
    if (t.inputs <= 1 || form.quiet) return;
    std::fprintf(stderr,
                 "facpoly: %lld inputs: %lld right, %lld failed, %lld nontrivial, %lld terms, "
                 "%.2f s\n",
                 static_cast<long long>(t.inputs), static_cast<long long>(t.right),
                 static_cast<long long>(t.failed), static_cast<long long>(t.nontrivial),
                 static_cast<long long>(t.terms), seconds);
}

} // namespace facpolyrun
