// The reader on many threads: the file is read in windows of a few megabytes
// per thread, each window is cut into parts at "+" signs outside comments
// (term boundaries), and the parts are parsed at once straight into the term
// array, every term at the place the serial reader would give it.
//
// A window can be decided this way when no byte 0 or 255 stands before the
// end of the text: then the character stream is the bytes themselves with
// each comment (from "#" to its newline) taken out, whatever the line
// lengths.  The first ";" outside a comment ends the text, and every "+"
// outside a comment ends a term.  Anything else (a byte 0 or 255, a fault of
// any kind, a term longer than a window, a file that is not a regular file)
// sends the whole file to the serial reader from its first byte, so the
// result and the first diagnostic are always the serial reader's own.  A
// read that fails is not such a case: it fails the whole read with the
// system's reason, as the serial reader's failed read does, and is not tried
// again by the serial reader (a fault that one read shows need not show the
// next time, and the result must not depend on it).
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "failure.h"
#include "alloc.h"
#include "terms.h"
#include "jobs.h"
#include "reader.h"
#include "output.h"
#include "compact.h"
#include "notations.h"
#include "parsekernels.h"

namespace mulmod10::detail {

namespace {

// New text read per thread and window.
const int64_t bytesperthread = int64_t(8) << 20;

// Text read at once by a thread on its range of a plain file: small enough
// to stay in cache from the read to the parse.
const int64_t chunkbytes = int64_t(256) << 10;

// ---------------------------------------------------------------------------
//  Scanning a window
// ---------------------------------------------------------------------------

// How a part passes the comment state on: a part with a newline ends inside
// a comment when a "#" follows its last newline; one without ends inside a
// comment when it holds a "#" or began inside one.
struct commentpass {
    bool newline, hashafter, anyhash;
};

commentpass passof(const unsigned char *text, int64_t begin, int64_t end)
{
    size_t length = size_t(end - begin);
    const void *nl = memrchr(text + begin, '\n', length);
    int64_t from = nl ? static_cast<const unsigned char *>(nl) - text + 1 : begin;
    return commentpass{nl != nullptr, std::memchr(text + from, '#', size_t(end - from)) != nullptr,
                       std::memchr(text + begin, '#', length) != nullptr};
}

// What one part of a window holds, as far as the cutting needs it: counted
// up to its first ";" outside comments (or its end).
struct partscan {
    int64_t pluses;    // "+" outside comments
    int64_t semicolon; // index of that ";", or -1
    int64_t firstplus; // index of the first "+" outside comments, or -1
    int64_t lastplus;  // index of the last, or -1
    bool unsafe;       // a byte 0 or 255
};

// The byte loop, from the comment state incomment.
partscan scanbytes(const unsigned char *text, int64_t begin, int64_t end, bool incomment)
{
    partscan s{0, -1, -1, -1, false};
    for (int64_t i = begin; i < end; i++) {
        unsigned char c = text[i];
        if (c == 0 || c == 255) {
            s.unsafe = true;
            break;
        }
        if (incomment) {
            incomment = c != '\n';
        } else if (c == '#') {
            incomment = true;
        } else if (c == '+') {
            if (s.pluses++ == 0) s.firstplus = i;
            s.lastplus = i;
        } else if (c == ';') {
            s.semicolon = i;
            break;
        }
    }
    return s;
}

// 16 bytes at once, in the vector extension of the compilers.
typedef unsigned char bytes16 __attribute__((vector_size(16)));

inline bool anyset(bytes16 v)
{
    uint64_t half[2];
    std::memcpy(half, &v, 16);
    return (half[0] | half[1]) != 0;
}

// A part up to its first byte that needs the byte loop (a "#", ";", 0 or
// 255), as one pass over 16 bytes at a time sees it.
struct survey {
    int64_t stop;    // index of that byte, or the part's end
    int64_t pluses;  // "+" before stop
    bool newline;    // a newline before stop
    int64_t firstplus, lastplus; // the first and last "+" before stop, or -1
};

// One block of a survey: its "+" lanes counted into plus and its newlines
// into newlines, up to its first byte that needs the byte loop; that byte's
// lane, or 16 for none.
inline bytes16 oddbytes(bytes16 v)
{
    return (bytes16)((v == '#') | (v == ';') | (v == 0) | (v == 255));
}

inline int32_t surveyblock(bytes16 v, bytes16 &plus, bytes16 &newlines)
{
    const bytes16 lane = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    bytes16 odd = oddbytes(v);
    bytes16 keep = bytes16{} + 255;
    int32_t at = 16;
    if (anyset(odd)) {
        at = 0;
        while (!odd[at]) at++;
        keep = (bytes16)(lane < (unsigned char)at);
    }
    plus -= (bytes16)(v == '+') & keep;
    newlines |= (bytes16)(v == '\n') & keep;
    return at;
}

survey surveypart(const unsigned char *text, int64_t begin, int64_t end)
{
    survey s{end, 0, false, -1, -1};
    bytes16 plus = {}, newlines = {};
    // The "+" lanes go into the count before any can wrap.
    int32_t blocks = 0;
    auto count = [&] {
        for (int32_t k = 0; k < 16; k++) s.pluses += plus[k];
        plus = bytes16{};
        blocks = 0;
    };
    int64_t i = begin;
    // Four blocks at once while none holds such a byte, then one at a time.
    for (; end - i >= 64; i += 64) {
        bytes16 v[4];
        std::memcpy(v, text + i, 64);
        if (anyset(oddbytes(v[0]) | oddbytes(v[1]) | oddbytes(v[2]) | oddbytes(v[3]))) break;
        for (int32_t k = 0; k < 4; k++) {
            plus -= (bytes16)(v[k] == '+');
            newlines |= (bytes16)(v[k] == '\n');
        }
        blocks += 4;
        if (blocks > 255 - 4) count();
    }
    for (; end - i >= 16 && s.stop == end; i += 16) {
        bytes16 v;
        std::memcpy(&v, text + i, 16);
        int32_t at = surveyblock(v, plus, newlines);
        if (at < 16) s.stop = i + at;
        if (++blocks == 255) count();
    }
    if (i < end && s.stop == end) {
        // The last bytes, the rest of the block of a byte that counts as nothing.
        bytes16 v = bytes16{} + 'x';
        std::memcpy(&v, text + i, size_t(end - i));
        int32_t at = surveyblock(v, plus, newlines);
        if (at < 16) s.stop = i + at;
    }
    count();
    s.newline = anyset(newlines);
    size_t length = size_t(s.stop - begin);
    if (s.pluses) {
        s.firstplus = static_cast<const unsigned char *>(std::memchr(text + begin, '+', length)) - text;
        s.lastplus = static_cast<const unsigned char *>(memrchr(text + begin, '+', length)) - text;
    }
    return s;
}

// ---------------------------------------------------------------------------
//  Parsing a part: the token and term rules of the serial reader on memory
// ---------------------------------------------------------------------------

// A cursor over text that holds no byte 0 or 255 and no ";" outside
// comments before end, where a ";" or a 0 stands as the terminator.
// comments: whether the text may hold a "#"; without, no character needs a
// test but the terminator's.
struct cursor {
    const unsigned char *p, *end;
};

// The character at the cursor (comments taken out), not consumed; -1 at the
// terminator.
template <bool comments> inline int32_t peekch(cursor &c)
{
    for (;;) {
        int32_t ch = *c.p;
        if (comments && ch == '#') {
            const void *nl = std::memchr(c.p, '\n', size_t(c.end - c.p));
            c.p = nl ? static_cast<const unsigned char *>(nl) + 1 : c.end;
            continue;
        }
        return ch == ';' || ch == 0 ? -1 : ch;
    }
}

template <bool comments> inline int32_t skipblanks(cursor &c)
{
    int32_t ch = peekch<comments>(c);
    while (ch == ' ' || ch == '\n') {
        c.p++;
        ch = peekch<comments>(c);
    }
    return ch;
}

inline bool letterbyte(int32_t ch)
{
    return static_cast<uint32_t>((ch | 32) - 'a') < 26;
}

inline bool digitbyte(int32_t ch)
{
    return static_cast<uint32_t>(ch - '0') < 10;
}

// What a part learns of the variable letter: the first letter it met, 0
// before any; a second, different letter is a fault.
struct partresult {
    int32_t letter;
    bool fault;
    int64_t terms = 0;                  // terms read before the end or the fault
    const unsigned char *at = nullptr;  // where the term after them begins
};

// The digits of a variable number at the cursor, the first one 1 to 9, as
// the number (0 when there is none).  Without comments the digits stand
// together; with them, a comment may join two lines inside a number.
// More than 9 digits exceed every variable count: they give a number above
// it without being read further.
template <bool comments> inline int64_t number(cursor &c)
{
    const int64_t toolong = int64_t(1) << 40;
    if (!comments) {
        const unsigned char *p = c.p;
        uint32_t d = uint32_t(*p - '1');
        if (d > 8) return 0;
        int64_t value = d + 1;
        int32_t digits = 1;
        for (p++; (d = uint32_t(*p - '0')) < 10; p++) {
            if (++digits > 9) return toolong;
            value = value * 10 + d;
        }
        c.p = p;
        return value;
    }
    int32_t d = peekch<comments>(c);
    if (d < '1' || d > '9') return 0;
    int64_t value = 0;
    for (int32_t digits = 0; digitbyte(d); d = peekch<comments>(c)) {
        if (++digits > 9) return toolong;
        c.p++;
        value = value * 10 + (d - '0');
    }
    return value;
}

// One factor at ch, the character at the cursor: "1" or a variable of at
// most n, set through the sink and consumed.  False on anything the serial reader
// would refuse.
template <bool comments>
inline bool factor(cursor &c, int32_t ch, int32_t n, const termsink &sink, uint64_t *vector,
                   int32_t &letter)
{
    c.p++;
    if (ch == '1') return true;
    if (!letterbyte(ch)) return false;
    if (letter == 0)
        letter = ch;
    else if (ch != letter)
        return false;
    int64_t value = number<comments>(c);
    if (value == 0 || value > n) return false;
    setvariable(sink, vector, value - 1);
    return true;
}

// One term into vector (w words); the character after it (blanks skipped,
// not consumed) in after.  False on a fault.
template <bool comments>
bool term(cursor &c, int32_t n, int32_t w, const termsink &sink, uint64_t *vector,
          int32_t &letter, int32_t &after)
{
    for (int32_t k = 0; k < w; k++) vector[k] = 0;
    for (;;) {
        if (!factor<comments>(c, skipblanks<comments>(c), n, sink, vector, letter)) return false;
        int32_t ch = skipblanks<comments>(c);
        if (ch != '*') {
            after = ch;
            return true;
        }
        c.p++;
    }
}

// Terms whose vectors are zeroed at once.
const int64_t zeroblock = 256;

// The variables a kernel may set in terms of w words stored through sink:
// all n on the full vector's words; through a compacting table, those of the
// leading full words that it has numbered as themselves (the word a kernel
// stores in is then the one the sink would), none while word 0 is not.  A
// word's number never changes once given, so this holds for the run.
int32_t kernelvars(const termsink &sink, int32_t n, int32_t w)
{
    if (sink.table == nullptr || sink.table->number == nullptr) return n;
    int32_t lead = 0;
    while (lead < w && lead < sink.room &&
           __atomic_load_n(sink.table->number + lead, __ATOMIC_ACQUIRE) == lead + 1)
        lead++;
    return 64 * lead < n ? 64 * lead : n;
}

// count terms from c into vectors of w words, each but the last followed by
// "+", the last by "+" (more text follows) or by the end (last = true).
// letter: the letter met before, 0 for none.  run: the kernel that reads the
// runs of tight terms into the full vector's words, or null (the terms go
// through the sink one at a time).
template <bool comments>
partresult parsepart(cursor c, int32_t n, int32_t w, const termsink &shared, int64_t count,
                     bool last, uint64_t *vectors, int32_t letter, tightrun run)
{
    // A copy of its own, which the stores into the vectors cannot change.
    const termsink sink = shared;
    partresult r{letter, false};
    // The terms that a "+" ends.
    int64_t ended = last ? count - 1 : count, k = 0;
    while (k < count) {
        uint64_t *vector = vectors + size_t(k) * size_t(w);
        // The vectors zeroed a block at a time, while the block is in cache.
        if (k % zeroblock == 0) {
            int64_t block = count - k < zeroblock ? count - k : zeroblock;
            std::memset(vector, 0, size_t(block) * size_t(w) * 8);
        }
        if (k < ended && r.letter != 0) {
            int32_t vars = run ? kernelvars(sink, n, w) : 0;
            if (vars > 0) {
                int64_t blockend = k - k % zeroblock + zeroblock;
                int64_t upto = ended < blockend ? ended : blockend;
                int64_t got = run(c.p, c.end, tightform{r.letter, vars, w}, vector, upto - k);
                if (got > 0) {
                    k += got;
                    continue;
                }
            }
            const unsigned char *next =
                tightterm(c.p, n, r.letter, [&](int64_t v) { setvariable(sink, vector, v); });
            if (next) {
                c.p = next;
                k++;
                continue;
            }
        }
        int32_t after;
        bool end = k == ended;
        const unsigned char *from = c.p;
        if (!term<comments>(c, n, w, sink, vector, r.letter, after) ||
            after != (end ? -1 : '+')) {
            r.fault = true;
            c.p = from;
            break;
        }
        c.p++;
        k++;
    }
    r.terms = k;
    r.at = c.p;
    return r;
}

// ---------------------------------------------------------------------------
//  The windows
// ---------------------------------------------------------------------------

struct reading {
    int fd;
    int32_t n, w, k;           // variables, words per stored term, parts (threads)
    termsink sink;
    int64_t fresh;             // new bytes per window of this pass
    int64_t freshmost;         // new bytes per window at most
    int64_t offset;            // file bytes read so far
    int64_t size;              // the file's size when the read began
    unsigned char *text;       // carry, then the new bytes (2 freshmost + 1 bytes); null at first
    int64_t chunk;             // bytes read at once by a thread on a range
    unsigned char *buffers;    // a buffer of chunk + 1 bytes per thread
    int64_t carry;             // bytes kept from the last window
    poly *f;                   // terms so far in f->nterms
    int64_t room;              // terms that f->terms has room for
    int32_t letter;            // the file's variable letter, 0 before one
    bool semicolon;            // the text ended at a ";"
    int32_t readerror;         // errno of a read that failed (any thread's first), 0 for none
    bool straight;             // one thread's windows parsed straight (until one is not)
    tightrun kernel;           // the parse kernel chosen
    tightrun run;              // the kernel for this pass's sink, or null
};

// Up to want bytes at the file offset at into buffer: the count read (short
// only at the end of the file), or -1 when a read fails (its errno kept in
// r.readerror: the whole read fails then, on every thread).
int64_t readat(reading &r, unsigned char *buffer, int64_t want, int64_t at)
{
    int64_t done = 0;
    while (done < want) {
        ssize_t m = pread(r.fd, buffer + done, size_t(want - done), off_t(at + done));
        if (m < 0 && errno == EINTR) continue;
        if (m < 0) {
            int32_t none = 0;
            __atomic_compare_exchange_n(&r.readerror, &none, int32_t(errno ? errno : EIO), false,
                                        __ATOMIC_RELAXED, __ATOMIC_RELAXED);
            return -1;
        }
        if (m == 0) break;
        done += m;
    }
    return done;
}

// Reads up to want bytes at the file offset into text after the carry; the
// count read, or -1 on an error.
int64_t readwindow(reading &r, int64_t want)
{
    int64_t got[maxthreads] = {0};
    int32_t k = r.k;
    int64_t slice = (want + k - 1) / k;
    auto job = [&](int32_t i) {
        int64_t from = i * slice, to = from + slice < want ? from + slice : want;
        got[i] = from < to ? readat(r, r.text + r.carry + from, to - from, r.offset + from) : 0;
    };
    parallel(k, job);
    // The bytes up to the first short slice are the file's.
    int64_t total = 0;
    for (int32_t i = 0; i < k; i++) {
        if (got[i] < 0) return -1;
        total += got[i];
        if (got[i] < slice) break;
    }
    r.offset += total;
    return total;
}

// The results of parts 0 .. count-1 into r's letter; false on a fault or a
// second letter.
bool mergeresults(reading &r, const partresult *results, int32_t count)
{
    for (int32_t i = 0; i < count; i++) {
        if (results[i].fault) return false;
        int32_t letter = results[i].letter;
        if (letter == 0) continue;
        if (r.letter == 0) r.letter = letter;
        if (letter != r.letter) return false;
    }
    return true;
}

// Room for need terms; false when it would be too large.  The room doubles
// from 1 as the serial reader's does, and a room too large for need is left
// to it: it refuses the file only if no fault comes first.
bool growterms(reading &r, int64_t need)
{
    if (need <= r.room) return true;
    // The room that the whole file will need at the density of the text so
    // far, when it fits: a block of huge pages costs more to move than the
    // room it may leave unused (and never touched).
    int64_t guess = r.offset > 0 ? int64_t(double(need) * double(r.size) / double(r.offset)) : 0;
    int64_t room = r.room ? r.room : 1;
    while (room < guess && room < int64_t(MAXWORDS)) room *= 2;
    if (!wordsfit(room, r.w)) room = r.room ? r.room : 1;
    while (room < need) room *= 2;
    if (!wordsfit(room, r.w)) return false;
    uint32_t words = wordcount(room, r.w);
    r.f->terms = static_cast<uint64_t *>(reallocbytes(r.f->terms, size_t(words) * 8));
    r.room = room;
    return true;
}

// One thread's window text[0, length) that is not the last, parsed straight
// from its bytes up to its last "+" with the file's letter, the room grown
// at the density so far as the terms come: 0 when that decides it (the text
// after the last "+" kept for the next window), -1 when the window must be
// counted first (a comment, a ";", a byte 0 or 255, a fault, no "+", a
// term left longer than a window), since then every term and diagnostic is
// the counted window's.  The term after the last "+" always stops the parse
// as a fault (the 0 after the window ends it), where it begins.
int32_t straightwindow(reading &r, int64_t length)
{
    const void *plus = memrchr(r.text, '+', size_t(length));
    if (plus == nullptr) return -1;
    const unsigned char *stop = static_cast<const unsigned char *>(plus) + 1;
    if (length - (stop - r.text) > r.fresh) return -1;
    r.text[length] = 0;
    int64_t base = r.f->nterms, terms = 0;
    partresult got{r.letter, false};
    got.at = r.text;
    for (;;) {
        if (base + terms == r.room && !growterms(r, base + terms + 1)) return -1;
        uint64_t *out = r.f->terms + size_t(base + terms) * size_t(r.w);
        got = parsepart<false>(cursor{got.at, stop}, r.n, r.w, r.sink, r.room - base - terms,
                               false, out, got.letter, r.run);
        terms += got.terms;
        if (got.fault) break;
    }
    if (got.at != stop) return -1;
    r.letter = got.letter;
    r.f->nterms = int32_t(base + terms);
    r.carry = length - (stop - r.text);
    std::memmove(r.text, stop, size_t(r.carry));
    return 0;
}

// Parses the window text[0, length) (final: the text ends there or at its
// first ";"); keeps the text after the last "+" for the next window unless
// final.  Returns 1 when the text has ended, 0 to go on, -1 when the window
// cannot be decided here.  One thread parses every window after the first
// straight from its bytes while that decides them (the first gives the
// density that sizes the room, the last may end at a ";").
int32_t window(reading &r, int64_t length, bool final)
{
    if (r.k == 1 && r.straight && !final && r.f->nterms > 0) {
        if (straightwindow(r, length) == 0) return 0;
        r.straight = false;
    }
    int32_t k = r.k;
    int64_t bounds[maxthreads + 1];
    for (int32_t i = 0; i <= k; i++) bounds[i] = length * i / k;
    // One pass over each part finds what a part up to its first ";" holds
    // when no "#", 0 or 255 comes first; a part with one of those passes the
    // comment state on as its comments say.
    survey surveys[maxthreads];
    commentpass passes[maxthreads];
    auto pass = [&](int32_t i) {
        surveys[i] = surveypart(r.text, bounds[i], bounds[i + 1]);
        if (surveys[i].stop < bounds[i + 1]) passes[i] = passof(r.text, bounds[i], bounds[i + 1]);
        else passes[i] = commentpass{surveys[i].newline, false, false};
    };
    parallel(k, pass);
    // The comment state at each part's start (a window starts outside one);
    // a part that starts inside one or meets a "#", 0 or 255 goes to the
    // byte loop.
    bool startstate[maxthreads], byteloop[maxthreads], anybyteloop = false;
    bool incomment = false, comments = false;
    partscan scans[maxthreads];
    for (int32_t i = 0; i < k; i++) {
        startstate[i] = incomment;
        incomment = passes[i].hashafter || (!passes[i].newline && incomment);
        const survey &v = surveys[i];
        byteloop[i] = startstate[i] || (v.stop < bounds[i + 1] && r.text[v.stop] != ';');
        anybyteloop = anybyteloop || byteloop[i];
        int64_t semicolon = v.stop < bounds[i + 1] ? v.stop : -1;
        scans[i] = partscan{v.pluses, semicolon, v.firstplus, v.lastplus, false};
    }
    auto scan = [&](int32_t i) {
        if (byteloop[i]) scans[i] = scanbytes(r.text, bounds[i], bounds[i + 1], startstate[i]);
    };
    if (anybyteloop) parallel(k, scan);
    // The parts up to the first ";".
    int32_t used = k;
    bool ended = final;
    int64_t textend = length, lastplus = -1, first[maxthreads + 1];
    first[0] = 0;
    for (int32_t i = 0; i < k; i++) {
        if (scans[i].unsafe) return -1;
        comments = comments || passes[i].anyhash;
        first[i + 1] = first[i] + scans[i].pluses;
        if (scans[i].lastplus >= 0) lastplus = scans[i].lastplus;
        if (scans[i].semicolon >= 0) {
            used = i + 1;
            ended = r.semicolon = true;
            textend = scans[i].semicolon;
            break;
        }
    }
    // Unless the text ends here, the term after the last "+" waits for the
    // next window; it must fit in one.
    if (!ended && (lastplus < 0 || length - (lastplus + 1) > r.fresh)) return -1;
    int64_t terms = ended ? first[used] + 1 : first[used];
    int64_t base = r.f->nterms;
    if (!growterms(r, base + terms)) return -1;
    // The terminator the parsers stop at: the ";" or a 0 after the text.
    if (!r.semicolon) r.text[textend] = 0;
    // Part i parses the terms that follow its "+" signs (part 0 also the one
    // at the window's start), each at its place in the array.
    partresult results[maxthreads];
    auto parse = [&](int32_t i) {
        results[i] = partresult{0, false};
        int64_t from = i == 0 ? 0 : first[i] + 1;
        int64_t to = first[i + 1] + 1 < terms ? first[i + 1] + 1 : terms;
        if (i >= used || to <= from) return;
        int64_t start = i == 0 ? 0 : scans[i].firstplus + 1;
        cursor c{r.text + start, r.text + textend};
        bool last = ended && to == terms;
        uint64_t *out = r.f->terms + size_t(base + from) * size_t(r.w);
        results[i] = comments ? parsepart<true>(c, r.n, r.w, r.sink, to - from, last, out, 0, r.run)
                              : parsepart<false>(c, r.n, r.w, r.sink, to - from, last, out, 0, r.run);
    };
    parallel(k, parse);
    if (!mergeresults(r, results, used)) return -1;
    r.f->nterms = int32_t(base + terms);
    if (ended) return 1;
    r.carry = length - (lastplus + 1);
    std::memmove(r.text, r.text + lastplus + 1, size_t(r.carry));
    return 0;
}

// The whole file through windows of fresh new bytes (at most freshmost);
// false when it must go to the serial reader.
bool readwindows(reading &r, int64_t fresh)
{
    if (r.text == nullptr)
        r.text = static_cast<unsigned char *>(allocbytes(size_t(2 * r.freshmost + 1)));
    r.fresh = fresh;
    for (;;) {
        int64_t got = readwindow(r, r.fresh);
        if (got < 0) return false;
        int32_t done = window(r, r.carry + got, got < r.fresh);
        if (done < 0) return false;
        if (done > 0) return true;
    }
}

// ---------------------------------------------------------------------------
//  Plain texts: a range of the file per thread
// ---------------------------------------------------------------------------

// A text with no "#", 0 or 255 before its end needs no window: each thread
// counts the "+" signs of its own range of the file, read a chunk at a time
// into its own buffer (the text stays in cache, and the threads start
// twice per file), then parses the terms after those signs, each at its
// place in the array, reading on past its range for its last term.

// What one thread found in its range, up to the first "#", ";", 0 or 255.
struct rangesurvey {
    int64_t pluses;    // "+" before stop
    int64_t firstplus; // file offset of the first, or -1
    int64_t stop;      // file offset of that byte, or the range's end
    int32_t stopbyte;  // that byte, or -1 (also when a read came short)
};

rangesurvey surveyrange(reading &r, unsigned char *buffer, int64_t from, int64_t to)
{
    rangesurvey s{0, -1, to, -1};
    for (int64_t at = from; at < to;) {
        int64_t want = to - at < r.chunk ? to - at : r.chunk;
        if (readat(r, buffer, want, at) != want) {
            s.stop = at;
            break;
        }
        survey v = surveypart(buffer, 0, want);
        if (s.firstplus < 0 && v.firstplus >= 0) s.firstplus = at + v.firstplus;
        s.pluses += v.pluses;
        if (v.stop < want) {
            s.stop = at + v.stop;
            s.stopbyte = buffer[v.stop];
            break;
        }
        at += want;
    }
    return s;
}

// count terms from the file offset at into out, the last one ended by the
// text's end at textend when holdslast, each other by a "+"; read a chunk at
// a time, the bytes after the last "+" of a chunk kept for the next.  A
// fault, a term longer than a chunk, or text that is not plain (the file
// changed) fail the range.
partresult parserange(reading &r, unsigned char *buffer, int64_t at, int64_t count,
                      bool holdslast, int64_t textend, uint64_t *out)
{
    partresult result{0, false};
    int64_t carry = 0;
    while (count > 0 && !result.fault) {
        int64_t left = textend - (at + carry);
        int64_t want = left < r.chunk - carry ? left : r.chunk - carry;
        int64_t length = carry + want;
        bool final = at + length == textend;
        survey v{0, 0, false, -1, -1};
        if (readat(r, buffer + carry, want, at + carry) == want)
            v = surveypart(buffer, 0, length);
        // The terms that end in this chunk: one at each "+", the last at the text's end.
        int64_t terms = v.pluses + (final && holdslast ? 1 : 0);
        if (terms > count) terms = count;
        if (v.stop < length || terms == 0) {
            result.fault = true;
            break;
        }
        buffer[length] = 0;
        bool last = final && holdslast && terms == count;
        result = parsepart<false>(cursor{buffer, buffer + length}, r.n, r.w, r.sink, terms, last,
                                  out, result.letter, r.run);
        count -= terms;
        out += size_t(terms) * size_t(r.w);
        carry = length - (v.lastplus + 1);
        std::memmove(buffer, buffer + v.lastplus + 1, size_t(carry));
        at += v.lastplus + 1;
    }
    return result;
}

// The whole text through the ranges; false when it is not plain, or a
// thread cannot decide its range (the windows read it then).
bool readranges(reading &r)
{
    int32_t k = r.k;
    unsigned char *buffers = r.buffers;
    int64_t stride = r.chunk + 1;
    rangesurvey surveys[maxthreads];
    auto count = [&](int32_t i) {
        surveys[i] = surveyrange(r, buffers + i * stride, r.size * i / k, r.size * (i + 1) / k);
    };
    parallel(k, count);
    // The text ends at the first ";" or at the end of the file (as fstat
    // gave it: a file that has grown since goes to the windows).
    int32_t used = k;
    int64_t textend = r.size;
    bool semicolon = false;
    for (int32_t i = 0; i < k && !semicolon; i++) {
        if (surveys[i].stop == r.size * (i + 1) / k) continue;
        if (surveys[i].stopbyte != ';') return false;
        used = i + 1;
        textend = surveys[i].stop;
        semicolon = true;
    }
    unsigned char byte;
    if (!semicolon && readat(r, &byte, 1, r.size) != 0) return false;
    // Range i parses the terms after its "+" signs (range 0 also the first).
    int64_t first[maxthreads + 1];
    first[0] = 0;
    int32_t lastrange = 0;
    for (int32_t i = 0; i < used; i++) {
        first[i + 1] = first[i] + surveys[i].pluses;
        if (surveys[i].pluses) lastrange = i;
    }
    int64_t terms = first[used] + 1;
    if (!growterms(r, terms)) return false;
    partresult results[maxthreads];
    auto parse = [&](int32_t i) {
        results[i] = partresult{0, false};
        int64_t from = i == 0 ? 0 : first[i] + 1, to = first[i + 1] + 1;
        if (i >= used || to <= from) return;
        int64_t at = i == 0 ? 0 : surveys[i].firstplus + 1;
        uint64_t *out = r.f->terms + size_t(from) * size_t(r.w);
        results[i] =
            parserange(r, buffers + i * stride, at, to - from, i == lastrange, textend, out);
    };
    parallel(k, parse);
    if (!mergeresults(r, results, used)) return false;
    r.f->nterms = int32_t(terms);
    r.semicolon = semicolon;
    return true;
}

// The size of a regular file read from its start, else -1.
int64_t regularsize(FILE *file)
{
    struct stat st;
    if (fstat(fileno(file), &st) != 0 || !S_ISREG(st.st_mode) || std::ftell(file) != 0) return -1;
    return int64_t(st.st_size);
}

// The state of a read from the file's start.
void restart(reading &r)
{
    if (r.f) r.f->nterms = 0;
    r.offset = r.carry = 0;
    r.letter = 0;
    r.semicolon = false;
    r.straight = true;
}

// One pass over the file through the sink, the terms into f (w words per
// term); false when the file must go to the serial reader.
bool readpass(reading &r, termsink sink, poly *f, int32_t w)
{
    r.sink = sink;
    r.run = w <= tightwords ? r.kernel : nullptr;
    r.f = f;
    r.w = w;
    r.room = 0;
    // Several threads count their ranges first; one reads windows of a
    // chunk, so that it passes over the text once, in cache.
    restart(r);
    if (r.k > 1 ? readranges(r) : readwindows(r, r.chunk)) return true;
    if (r.readerror) return false;
    restart(r);
    return readwindows(r, r.freshmost);
}

// The terms of the full vector, or null when the file must go to the serial
// reader.
poly *readfull(reading &r)
{
    poly *f = newpoly(r.n, 0);
    if (readpass(r, termsink{nullptr, 0, nullptr}, f, r.w)) return f;
    freepoly(f);
    return nullptr;
}

// The parallel read of a regular file of size bytes on parts threads, or
// null when it must go to the serial reader (a read that failed fails).
poly *readparts(FILE *file, int64_t size, int32_t n, int32_t parts, int64_t partbytes,
                wordtable &table, polywords *kept, readerstate &state)
{
    // Chosen before anything is allocated: a FACPOLY_PARSE that names no
    // kernel here fails the read.
    tightrun kernel = parsekernelchosen().run;
    int64_t fresh = partbytes * parts;
    int64_t chunk = partbytes < chunkbytes ? partbytes : chunkbytes;
    auto *buffers = static_cast<unsigned char *>(allocbytes(size_t(parts * (chunk + 1))));
    reading r{fileno(file), n, termsize(n), parts, termsink{nullptr, 0, nullptr},
              fresh, fresh, 0, size, nullptr, chunk, buffers, 0, nullptr, 0, 0, false, 0,
              true, kernel, nullptr};
    auto pass = [&r](const termsink &sink, poly *g, int32_t w) { return readpass(r, sink, g, w); };
    poly *f = table.number ? readonwords(table, kept, pass) : readfull(r);
    // Any read that failed fails the read, also one whose bytes the text
    // turned out not to need (past its ";", or a thread's slice past the
    // end): which read a fault hits must not decide the outcome.
    if (r.readerror && f) {
        freepoly(f);
        f = nullptr;
    }
    release(r.text);
    release(r.buffers);
    if (f == nullptr && r.readerror) failread(state.source.name, r.readerror);
    if (f) {
        // The reader's state as the serial reader leaves it.
        if (r.letter) state.variable = char(r.letter);
        state.symbol = 0;
        state.lastch = int8_t(r.semicolon ? ';' : -1);
    }
    return f;
}

} // namespace

poly *readtextparts(readerstate &state, int32_t n, int32_t parts, int64_t partbytes,
                    polywords *kept, int32_t keepfrom, bool sorted)
{
    wordtable table;
    initwords(table, n, kept ? keepfrom : INT32_MAX);
    FILE *file = state.source.file;
    int64_t size = file ? regularsize(file) : -1;
    poly *f = nullptr;
    polywords words{n, termsize(n), nullptr};
    if (n > 0 && parts >= 1 && parts <= maxthreads && partbytes >= 1 && size >= 0)
        f = readparts(file, size, n, parts, partbytes, table, &words, state);
    if (f == nullptr) {
        // The serial reader from the first byte, on a table of its own.
        freewords(table);
        initwords(table, n, kept ? keepfrom : INT32_MAX);
        readerinit(state);
        checkatleast(n, 0, "readpoly", "n");
        f = readerkept(state, n, table, &words);
    }
    freewords(table);
    if (sorted) sortpoly(f);
    if (kept)
        *kept = words;
    else
        release(words.words);
    return f;
}

namespace {

// Parts for a file: a part of less than a megabyte is not worth a thread; 0
// for no file or a stream that is not a regular file.
int32_t partsfor(FILE *file)
{
    int64_t size = file ? regularsize(file) : -1;
    return size < 0 ? 0 : threadsfor(size, int64_t(1) << 20);
}

} // namespace

poly *readtext(readerstate &state, int32_t n, polywords *kept, bool sorted)
{
    return readtextparts(state, n, partsfor(state.source.file), bytesperthread, kept, compactwords,
                         sorted);
}

int32_t readprogramfile(FILE *file, const char *path, int32_t n, notationsink &sink)
{
    char buffer[1024];
    readerstate r = newreader(buffer, readsource{file, nullptr, 0, 0, false, path});
    // Only the term words that the file's variables fall in are kept.
    readpolynomial p{nullptr, polywords{}, nullptr, 0, 0, false};
    p.f = readtext(r, n, &p.kept, false);
    p.termsread = p.f->nterms;
    polynames names;
    initnames(&names);
    letternames(&names, r.variable, n);
    p.names = &names;
    sink.take(p);
    freenames(&names);
    release(p.kept.words);
    return 0;
}

} // namespace mulmod10::detail
