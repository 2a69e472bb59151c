// Text format: the character layer (pieces, comments, the bytes 0 and 255),
// the token layer, terms and polynomials, every diagnostic of the reader,
// the writer, and the whole reader against a plain, character-at-a-time
// reference reader on random inputs.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "testutil.h"

// In the sanitizer build a report ends a process (also a child that reads
// bad input) with status 99, never with the 1 of a diagnostic.
extern "C" const char *__asan_default_options()
{
    // The sanitizer runtime calls this function by its fixed name at startup, hence the C linkage;
    // in an ordinary build nothing calls it.
    return "exitcode=99";
}
extern "C" const char *__ubsan_default_options()
{
    return "exitcode=99";
}

namespace {

using termvec = std::vector<uint64_t>;

// ---------------------------------------------------------------------------
//  Input streams
// ---------------------------------------------------------------------------

// An unnamed temporary file holding text, positioned at its start.
FILE *streamof(const std::string &text)
{
    // The C library deletes a tmpfile when it is closed, so callers need no cleanup beyond fclose.
    FILE *file = std::tmpfile();
    if (file == nullptr) std::abort();
    // The length is passed explicitly because the texts contain 0 bytes, which would cut a string
    // function short.
    if (!text.empty() && std::fwrite(text.data(), 1, text.size(), file) != text.size())
        std::abort();
    // Besides moving to the start, the rewind is what permits reading after writing: the C
    // standard asks for a flush or a positioning call between the two on one stream.
    std::rewind(file);
    return file;
}

// A stream over text that prints "[closed]" when it is closed: a diagnostic
// followed by "[closed]" closed the file before the process ended.
struct cookiedata {
    std::string text;
    // Next byte of text to hand out; it stays at text.size() once the end is reached.
    size_t at = 0;
};

FILE *closingstream(const std::string &text)
{
    // Zeroing leaves the write and seek hooks null, so the stream can be read but not
    // repositioned.
    cookie_io_functions_t io{};
    io.read = [](void *cookie, char *buf, size_t size) -> ssize_t {
        cookiedata *d = static_cast<cookiedata *>(cookie);
        // At the end n is 0, which stdio takes as end of file. Copying by length lets the bytes 0
        // and 255 through unchanged.
        size_t n = std::min(size, d->text.size() - d->at);
        std::memcpy(buf, d->text.data() + d->at, n);
        d->at += n;
        return ssize_t(n);
    };
    io.close = [](void *) -> int {
        // The marker goes through stdout like the diagnostics, so its place in the captured output
        // shows whether the message was printed before the close.
        std::fputs("[closed]", stdout);
        return 0;
    };
    // Each stream lives in a child process that ends with the diagnostic, so
    // one static slot serves, and nothing is left on the heap at that exit.
    static cookiedata data;
    // Assigning a fresh record also sets at back to 0, so a second stream in the same process
    // would start at its beginning.
    data = cookiedata{text};
    FILE *file = fopencookie(&data, "r", io);
    if (file == nullptr) std::abort();
    return file;
}

// Reads the polynomial from text in a child process and prints it; what the
// child printed and its status.
outcome readinchild(int n, const std::string &text)
{
    // A diagnostic ends the process, so the reader runs in a child; the test sees its output and
    // status and can go on.
    return inchild([&] {
        FILE *file = closingstream(text);
        // '0' means that no letter has been seen yet. It must be set by hand because readinit
        // leaves variable alone.
        variable = '0';
        readinit(file);
        poly *f = readpoly(file, n);
        // This line is reached only when readpoly returns, so "terms, letter" in the output marks
        // a successful read. The letter is reported here, while the polynomial itself is printed
        // with 'x' whatever letter the text used.
        std::printf("%d terms, letter %c: ", f->nterms, variable);
        printpoly(f, 'x');
        freepoly(f);
    });
}

// The characters of text as readinit and fgetchar deliver them: lastch after
// readinit, then count more calls of fgetchar.
std::vector<int> charsof(const std::string &text, int count)
{
    FILE *file = streamof(text);
    readinit(file);
    // readinit has already fetched the first character into lastch, so the list starts there and
    // ends up with count + 1 entries.
    std::vector<int> out{lastch};
    for (int k = 0; k < count; k++) out.push_back(fgetchar(file));
    std::fclose(file);
    return out;
}

// Every character up to the end: lastch after readinit, then fgetchar until
// it gives -1 (the -1 not included).
std::string allchars(const std::string &text)
{
    FILE *file = streamof(text);
    readinit(file);
    std::string out;
    for (int ch = lastch; ch != -1; ch = fgetchar(file)) {
        // EXPECT is used because ASSERT returns without a value and so cannot stand in a function
        // that returns a string.
        EXPECT_GE(ch, 1);
        EXPECT_LE(ch, 254);
        out.push_back(char(ch));
    }
    // One more call after the end must give -1 again; the end is a lasting state.
    EXPECT_EQ(fgetchar(file), -1);
    std::fclose(file);
    return out;
}

// The token codes of text, up to and including the first 0.
std::vector<int32_t> tokensof(const std::string &text)
{
    FILE *file = streamof(text);
    variable = '0';
    readinit(file);
    std::vector<int32_t> out;
    for (;;) {
        int32_t code = getsym(file);
        // getsym both returns the code and leaves it in symbol, and readers of either must see the
        // same value.
        EXPECT_EQ(code, symbol);
        out.push_back(code);
        // The end token is not consumed, so going on would yield 0 for ever.
        if (code == 0) break;
    }
    std::fclose(file);
    return out;
}

std::string bits(std::initializer_list<int> vars, int nvars)
{
    // vars becomes the single term of a polynomial; an empty list gives the constant 1, not the
    // zero polynomial.
    poly *f = makepoly(nvars, {vars});
    std::string s = text(f);
    freepoly(f);
    return s;
}

// ---------------------------------------------------------------------------
//  Character layer
// ---------------------------------------------------------------------------

TEST(chars, readinitfetchesthefirstpiece)
{
    // variable and bindex get odd values first: readinit must keep the one and overwrite the
    // other.
    variable = 'q';
    FILE *file = streamof("ab\ncd\n");
    bindex = 17;
    readinit(file);
    EXPECT_EQ(lastch, 'a');
    // bindex is the position of the next unread character, so it is 1 once 'a' has been taken.
    EXPECT_EQ(bindex, 1);
    EXPECT_STREQ(buffer, "ab\n");
    EXPECT_EQ(variable, 'q');  // not readinit's business
    EXPECT_EQ(fgetchar(file), 'b');
    EXPECT_EQ(fgetchar(file), '\n');
    // The newline was the last character of its piece, so this call has to fetch the next piece,
    // and bindex starts over.
    EXPECT_EQ(fgetchar(file), 'c');
    EXPECT_STREQ(buffer, "cd\n");
    EXPECT_EQ(bindex, 1);
    std::fclose(file);
}

TEST(chars, everycharacterthenendforever)
{
    EXPECT_EQ(allchars("x1 * x2\n+ 1;\n"), "x1 * x2\n+ 1;\n");
    EXPECT_EQ(charsof("a", 4), (std::vector<int>{'a', -1, -1, -1, -1}));
    EXPECT_EQ(charsof("", 3), (std::vector<int>{-1, -1, -1, -1}));
}

TEST(chars, highbytesaredelivered)
{
    std::string all;
    // '#' is left out because it would swallow what follows up to the newline. The newline itself
    // is included, so the text is read in two pieces.
    for (int c = 1; c <= 254; c++)
        if (c != '#') all.push_back(char(c));
    EXPECT_EQ(allchars(all), all);
    // High bytes come back as 128 and 254 rather than as negative numbers, which keeps them
    // distinct from the -1 of the end.
    EXPECT_EQ(charsof("a\x80\xfe", 3), (std::vector<int>{'a', 128, 254, -1}));
}

TEST(chars, commentsareremovedwiththeirnewline)
{
    EXPECT_EQ(allchars("a#note\nb"), "ab");
    // Three comments in a row vanish with their newlines; the one newline that survives is the one
    // after b.
    EXPECT_EQ(allchars("a#\n#\n##\nb\n"), "ab\n");
    EXPECT_EQ(allchars("#first\n#second\nq"), "q");
    EXPECT_EQ(allchars("a#no newline at the end"), "a");
    // Blanks before a '#' are not part of the comment: one after a, one before the second '#' and
    // one before b remain, three in all.
    EXPECT_EQ(allchars("a #x\n #y\n b"), "a   b");
    EXPECT_EQ(allchars("#only\n"), "");
}

TEST(chars, byte255endstheinputwithoutbeingconsumed)
{
    // The literal is split because a hex escape takes as many hex digits as follow, and c and d
    // are such digits.
    FILE *file = streamof("ab\xff" "cd");
    readinit(file);
    EXPECT_EQ(fgetchar(file), 'b');
    EXPECT_EQ(fgetchar(file), -1);
    // bindex stays on the 255, so the next call finds the same byte and reports the end again.
    // Moving past it would bring cd back to life.
    EXPECT_EQ(bindex, 2);
    EXPECT_EQ(fgetchar(file), -1);
    EXPECT_EQ(bindex, 2);
    std::fclose(file);
    EXPECT_EQ(charsof("\xff", 1), (std::vector<int>{-1, -1}));
}

TEST(chars, byte255insideacommentendstheinput)
{
    FILE *file = streamof("a#zz\xffq\nb");
    readinit(file);
    EXPECT_EQ(lastch, 'a');
    EXPECT_EQ(fgetchar(file), -1);
    EXPECT_EQ(bindex, 4);  // left on the 255
    EXPECT_EQ(static_cast<unsigned char>(buffer[bindex]), 255);
    // The comment state is gone by now, but the byte at bindex is still the 255, which ends the
    // input outside a comment too.
    EXPECT_EQ(fgetchar(file), -1);
    std::fclose(file);
}

TEST(chars, byte0endsthepieceoutsideacomment)
{
    using namespace std::string_literals;
    // The rest of the piece after the 0 is not read.
    EXPECT_EQ(allchars("ab\0cd\nef"s), "abef");
    // The s suffix gives strings whose length includes the 0; without it the literal would stop
    // there.
    EXPECT_EQ(allchars("ab\0"s), "ab");
    // A piece, not a line: the first piece of a longer line is its first
    // 1023 bytes, and the reader goes on with the line's next piece.
    EXPECT_EQ(allchars("ab\0"s + std::string(1100, ' ') + "cd\n"),
              "ab" + std::string(3 + 1100 - 1023, ' ') + "cd\n");
    // A 0 at the start of a piece: nothing of that piece is delivered (the
    // characters are 1 to 254), the reader goes on with the next one.
    EXPECT_EQ(allchars("\0cd\nef\n"s), "ef\n");
    // Two pieces in a row begin with 0, so skipping to the next piece has to be repeated until one
    // has something to deliver.
    EXPECT_EQ(allchars("\0\n\0\nz"s), "z");
}

TEST(chars, byte0insideacommentbelongstothecomment)
{
    using namespace std::string_literals;
    // Within a comment a 0 is skipped like another byte and the search for the newline goes on in
    // the same piece; otherwise d would be lost or c would show up.
    EXPECT_EQ(allchars("a#b\0c\nd"s), "ad");
    EXPECT_EQ(allchars("a#b\0c"s), "a");
    // The first newline closes the comment. The following piece then starts with a 0 outside a
    // comment and is dropped whole, so d comes next.
    EXPECT_EQ(allchars("a#\0\0\n\0\nd"s), "ad");
}

TEST(chars, longlinesarereadin1023characterpieces)
{
    // The 2500 letters take two pieces of 1023 and a third with the remaining 454 and the newline;
    // z is a fourth.
    std::string line;
    for (int k = 0; k < 2500; k++) line.push_back(char('a' + k % 26));
    line += "\nz";
    FILE *file = streamof(line);
    readinit(file);
    EXPECT_EQ(std::strlen(buffer), 1023u);
    std::string got(1, char(lastch));
    for (int k = 1; k < 1023; k++) got.push_back(char(fgetchar(file)));
    // The whole first piece has been taken but the second is not fetched yet; that happens on the
    // next call, which leaves bindex at 1.
    EXPECT_EQ(bindex, 1023);
    got.push_back(char(fgetchar(file)));
    EXPECT_EQ(bindex, 1);
    EXPECT_EQ(std::strlen(buffer), 1023u);
    for (int ch = fgetchar(file); ch != -1; ch = fgetchar(file)) got.push_back(char(ch));
    EXPECT_EQ(got, line);
    std::fclose(file);
}

TEST(chars, commentsrunacrosspieces)
{
    // The counts place the '#' around the piece ends: after 1022 or 2045 letters it is the last
    // byte of a piece, after 1023 or 2046 the first of the next. The 3000 comment bytes then run
    // over further pieces.
    for (int before : {0, 1, 1000, 1021, 1022, 1023, 1024, 2045, 2046}) {
        SCOPED_TRACE(before);
        std::string head(size_t(before), 'a');
        EXPECT_EQ(allchars(head + "#" + std::string(3000, 'c') + "\nb"), head + "b");
        EXPECT_EQ(allchars(head + "#" + std::string(3000, 'c')), head);
        // A second comment follows directly on the first, then a third, so the reader must look
        // for '#' again after each newline it removes.
        EXPECT_EQ(allchars(head + "#c\n#" + std::string(1100, 'd') + "\n#\nb"), head + "b");
    }
}

TEST(letters, lowbyteistested)
{
    // The range goes beyond a byte on both sides, so the result is checked to depend on the low
    // eight bits alone.
    for (int c = -300; c < 600; c++) {
        unsigned char low = static_cast<unsigned char>(c);
        int32_t letter = (low >= 'A' && low <= 'Z') || (low >= 'a' && low <= 'z');
        int32_t digit = low >= '0' && low <= '9';
        EXPECT_EQ(isletter(c), letter) << c;
        EXPECT_EQ(isnumber(c), digit) << c;
    }
    EXPECT_EQ(isletter('a' + 0x100), 1);
    // The low byte of -1 is 255, so the end of input counts as neither a letter nor a digit.
    EXPECT_EQ(isletter(-1), 0);
    EXPECT_EQ(isnumber(int32_t('7') | int32_t(0x7fffff00)), 1);
}

// ---------------------------------------------------------------------------
//  Token layer
// ---------------------------------------------------------------------------

TEST(tokens, codesofeverytoken)
{
    // A variable's code is its number; '+' is -1, '*' is -2, the constant 1 is -3 and the end is
    // 0. The negative codes cannot collide with variable numbers, which start at 1.
    EXPECT_EQ(tokensof("x1*x23+1;"), (std::vector<int32_t>{1, -2, 23, -1, -3, 0}));
    EXPECT_EQ(tokensof("  \n x7 \n\n*\n1 + x9"), (std::vector<int32_t>{7, -2, -3, -1, 9, 0}));
    EXPECT_EQ(tokensof(""), (std::vector<int32_t>{0}));
    EXPECT_EQ(tokensof("x1\xff+x2"), (std::vector<int32_t>{1, 0}));
}

TEST(tokens, lookaheadandletter)
{
    FILE *file = streamof("Q12 +Q3;rest");
    variable = '0';
    readinit(file);
    EXPECT_EQ(getsym(file), 12);
    // After a token lastch holds the character right behind it, blanks included; they are skipped
    // at the start of the next call.
    EXPECT_EQ(lastch, ' ');
    EXPECT_EQ(variable, 'Q');
    EXPECT_EQ(getsym(file), -1);
    EXPECT_EQ(lastch, 'Q');
    EXPECT_EQ(getsym(file), 3);
    EXPECT_EQ(lastch, ';');
    // The end token is not consumed.
    EXPECT_EQ(getsym(file), 0);
    EXPECT_EQ(getsym(file), 0);
    EXPECT_EQ(lastch, ';');
    EXPECT_EQ(symbol, 0);
    std::fclose(file);
}

TEST(tokens, endofinputleavesminusone)
{
    // The trailing blanks and the newline are passed over before the end is recognised, so lastch
    // is -1 and not a blank afterwards.
    FILE *file = streamof("x5  \n");
    variable = '0';
    readinit(file);
    EXPECT_EQ(getsym(file), 5);
    EXPECT_EQ(getsym(file), 0);
    EXPECT_EQ(lastch, -1);
    std::fclose(file);
}

TEST(tokens, numbersthatdonotfitsaturate)
{
    // INT32_MAX stands for itself and for larger numbers alike. The largest variable number that
    // can be told apart is 2147483646, far above the largest variable count used here, 536870911.
    const int32_t top = INT32_MAX;
    EXPECT_EQ(tokensof("x2147483646"), (std::vector<int32_t>{2147483646, 0}));
    EXPECT_EQ(tokensof("x2147483640+"), (std::vector<int32_t>{2147483640, -1, 0}));
    EXPECT_EQ(tokensof("x2147483647"), (std::vector<int32_t>{top, 0}));
    EXPECT_EQ(tokensof("x2147483648"), (std::vector<int32_t>{top, 0}));
    // 2^32 + 1 does not wrap to x1, 2^32 + 3 not to x3.
    EXPECT_EQ(tokensof("x4294967297*x4294967299"), (std::vector<int32_t>{top, -2, top, 0}));
    // The digits beyond the limit still belong to the token: all 5000 must be consumed so that '+'
    // is the next one.
    EXPECT_EQ(tokensof("x" + std::string(5000, '9') + "+1"), (std::vector<int32_t>{top, -1, -3, 0}));
    EXPECT_EQ(tokensof("x18446744073709551617"), (std::vector<int32_t>{top, 0}));
    // The look-ahead after a long number is the character after its digits.
    FILE *file = streamof("x99999999999999999999;");
    variable = '0';
    readinit(file);
    EXPECT_EQ(getsym(file), top);
    EXPECT_EQ(lastch, ';');
    std::fclose(file);
}

TEST(tokens, digitsjoinacrosscommentsandpieces)
{
    // A comment is removed below the token layer, newline included, so 1 and 2 become neighbours
    // and read as 12.
    EXPECT_EQ(tokensof("x1#c\n2+x3"), (std::vector<int32_t>{12, -1, 3, 0}));
    EXPECT_EQ(tokensof("x#c\n5"), (std::vector<int32_t>{5, 0}));
    // With 1010 blanks the whole expression fits into the first piece; with 1024 it starts in the
    // second. The steps between put the piece end at successive places inside the names and
    // operators.
    for (int blanks = 1010; blanks <= 1024; blanks++) {
        SCOPED_TRACE(blanks);
        std::string s = std::string(size_t(blanks), ' ') + "x123456*x7+1";
        EXPECT_EQ(tokensof(s), (std::vector<int32_t>{123456, -2, 7, -1, -3, 0}));
    }
}

// ---------------------------------------------------------------------------
//  Terms and polynomials
// ---------------------------------------------------------------------------

// readterm on text with n variables: the vector (prefilled with garbage) and
// the code left in symbol.
std::pair<termvec, int32_t> termof(int n, const std::string &text)
{
    FILE *file = streamof(text);
    variable = '0';
    readinit(file);
    // The extra word at the end is a sentinel. The ones in the other words show whether readterm
    // clears the vector before it sets bits.
    termvec v(size_t(termsize(n)) + 1, ~uint64_t(0));
    readterm(file, n, v.data());
    EXPECT_EQ(v.back(), ~uint64_t(0)) << "wrote past the vector";
    // The sentinel is removed so that the result compares with a term of exactly termsize(n)
    // words.
    v.pop_back();
    std::fclose(file);
    return {v, symbol};
}

TEST(terms, bitsacrosswords)
{
    // x130 is bit 129, so bit 1 of word 2; x65 is bit 0 of word 1; x64 and x1 are the two ends of
    // word 0. The order of the factors does not matter.
    auto r = termof(130, "x130*x1*x64*x65;");
    EXPECT_EQ(r.first, (termvec{(uint64_t(1) << 63) | 1, 1, 2}));
    EXPECT_EQ(r.second, 0);
}

TEST(terms, oneandrepeatedvariables)
{
    // The constant 1 sets no bit and a repeated variable sets the same bit twice, so x3*x3 is x3.
    EXPECT_EQ(termof(3, "1*x3").first, (termvec{4}));
    EXPECT_EQ(termof(3, "x3*x3").first, (termvec{4}));
    EXPECT_EQ(termof(3, "1*1").first, (termvec{0}));
    EXPECT_EQ(termof(3, "1").first, (termvec{0}));
    // With no variables the term has no words, yet the factors are still parsed and the sentinel
    // must stay intact.
    EXPECT_EQ(termof(0, "1*1;").first, termvec{});
}

TEST(terms, endtokenisleftinsymbol)
{
    // readterm has to read one token past its last factor to know that the term is over. That
    // token stays in symbol for the caller, which decides between another term and the end.
    EXPECT_EQ(termof(3, "x1+x2").second, -1);
    EXPECT_EQ(termof(3, "x1*x2;").second, 0);
    EXPECT_EQ(termof(3, "x1").second, 0);
}

// The state after readterm equals the state after reading the same tokens
// one at a time with getsym (readterm reads "*x<digits>" on its own path).
TEST(terms, samestateastokenbytoken)
{
    // The texts vary what follows the digits: an operator, a blank, a newline, a comment, the byte
    // 255, the end of the text, and digits that continue behind a comment.
    const char *texts[] = {"x1*x2*x3+", "x12*x3 +", "x1*x22;", "x1*x2\xff", "x1*x2#c\n+",
                           "x1*x2#c\n3+", "x3*x1*x2", "x1*x234567*x2 ", "x1*x2345678+",
                           "x1*x2\n*x3 +", "x1*1*x2;", "x1* x2*\nx3;", "1*x1*x4#\n;"};
    for (const char *t : texts) {
        SCOPED_TRACE(testing::PrintToString(std::string(t)));
        // The blanks shift the text over the end of the first piece, where a fast path that looks
        // only at the current buffer has to fall back.
        for (int blanks : {0, 1005, 1008, 1010, 1011, 1012, 1014, 1018, 1021}) {
            std::string s = std::string(size_t(blanks), ' ') + t;
            auto byterm = [&] {
                FILE *file = streamof(s);
                variable = '0';
                readinit(file);
                // x2345678 must be in range, hence the 3000000 variables.
                std::vector<uint64_t> v(size_t(termsize(3000000)));
                readterm(file, 3000000, v.data());
                // bindex and lastch are compared along with symbol: a reader that ends one
                // character off can return the right token and still spoil the next one.
                std::vector<int64_t> state{bindex, lastch, symbol};
                std::fclose(file);
                return state;
            };
            auto bytokens = [&] {
                FILE *file = streamof(s);
                variable = '0';
                readinit(file);
                for (;;) {
                    int32_t a = getsym(file);
                    // The second getsym runs only when the first gave a factor, a variable or the
                    // 1. Reading stops at the first token after a factor that is not '*', as
                    // readterm does.
                    if ((a <= 0 && a != -3) || getsym(file) != -2) break;
                }
                std::vector<int64_t> state{bindex, lastch, symbol};
                std::fclose(file);
                return state;
            };
            EXPECT_EQ(byterm(), bytokens()) << blanks;
        }
    }
}

TEST(polys, canonicalorderandcount)
{
    // As words the terms read are 5, 9, 6 and 10; sorted in descending order they are 10, 9, 6, 5,
    // which is the order printed.
    poly *f = readtext(4, "x1*x3+x1*x4+x2*x3+x2*x4;");
    EXPECT_EQ(f->nvars, 4);
    EXPECT_EQ(f->nterms, 4);
    EXPECT_EQ(text(f), "x2*x4+x1*x4+x2*x3+x1*x3;\n");
    // The reader leaves the ';' as look-ahead and does not take it from the file.
    EXPECT_EQ(lastch, ';');
    EXPECT_EQ(variable, 'x');
    freepoly(f);
}

TEST(polys, repeatsarekept)
{
    // Reading does not cancel equal terms, although their sum over GF(2) is zero; nterms counts
    // what was written.
    poly *f = readtext(3, "x1+x1;");
    EXPECT_EQ(f->nterms, 2);
    EXPECT_EQ(text(f), "x1+x1;\n");
    freepoly(f);
    f = readtext(3, "1+x2*x1+1+x1*x2");
    EXPECT_EQ(text(f), "x1*x2+x1*x2+1+1;\n");
    EXPECT_EQ(lastch, -1);
    freepoly(f);
}

TEST(polys, constantonlyandletter)
{
    // A text without variables sets no letter, so variable keeps the '0' that means none was seen.
    poly *f = readtext(0, "1;");
    EXPECT_EQ(f->nterms, 1);
    EXPECT_EQ(variable, '0');
    EXPECT_EQ(text(f), "1;\n");
    freepoly(f);
    // Factors may come in any order, since a term is a bit vector; the writer lists them
    // ascending.
    f = readtext(5, "Y5*Y1 + 1");
    EXPECT_EQ(variable, 'Y');
    EXPECT_EQ(text(f, 'Y'), "Y1*Y5+1;\n");
    freepoly(f);
}

TEST(polys, manytermsgrowthearray)
{
    // The reader cannot know the number of terms in advance. Here 3000 terms go through 150
    // variables, which makes 20 copies of each.
    std::string s;
    for (int k = 0; k < 3000; k++) s += (k ? "+x" : "x") + std::to_string(1 + k % 150);
    poly *f = readtext(150, s);
    EXPECT_EQ(f->nterms, 3000);
    EXPECT_TRUE(issorted(f));
    // Word 0 decides first: x64 comes first, x129 last; 20 copies of each.
    std::vector<termvec> t = termlist(f);
    EXPECT_EQ(t.front(), (termvec{uint64_t(1) << 63, 0, 0}));
    EXPECT_EQ(t.back(), (termvec{0, 0, 1}));
    EXPECT_EQ(t[19], t.front());
    EXPECT_NE(t[20], t.front());
    freepoly(f);
}

TEST(polys, largestvariablecount)
{
    // A term of this size takes 8388608 words, 64 MiB. The order is turned round: x1 sets a bit in
    // word 0, where x536870910 has none, so x1*x536870911 comes first.
    outcome r = readinchild(536870911, "x536870910 + x1*x536870911;");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "2 terms, letter x: x1*x536870911+x536870910;\n");
}

TEST(polys, longlinereadsasthesametextsplitoverlines)
{
    std::mt19937_64 rng(7);
    for (int round = 0; round < 20; round++) {
        // Tokens separated by blanks, with comments ending some lines; the
        // one-line form has every line end but the comments' replaced by a
        // blank, so tokens and comments fall across the 1023 boundaries.
        std::string lines, oneline;
        int terms = 300 + int(rng() % 300);
        for (int t = 0; t < terms; t++) {
            std::string term;
            int factors = 1 + int(rng() % 4);
            for (int k = 0; k < factors; k++)
                term += (k ? "*x" : "x") + std::to_string(1 + rng() % 200);
            std::string sep = t ? (rng() % 2 ? " + " : "+") : "";
            lines += sep + term;
            oneline += sep + term;
            // A line end is put between terms and not inside a token, so a blank in its place
            // separates the same tokens.
            if (rng() % 5 == 0) {
                lines += "\n";
                oneline += " ";
            }
            if (rng() % 40 == 0) {
                // Comments go into both forms with their newline. Without it the comment in the
                // one-line form would run on over the terms behind it.
                std::string comment = "#" + std::string(rng() % 1500, 'c') + "\n";
                lines += comment;
                oneline += comment;
            }
        }
        lines += ";";
        oneline += ";";
        poly *a = readtext(200, lines), *b = readtext(200, oneline);
        // Random terms may coincide; the count still equals the number written because repeats are
        // kept.
        EXPECT_EQ(a->nterms, terms);
        EXPECT_EQ(termlist(a), termlist(b));
        freepoly(a);
        freepoly(b);
    }
}

// ---------------------------------------------------------------------------
//  Diagnostics
// ---------------------------------------------------------------------------

struct errorcase {
    int n;
    std::string text;
    std::string out;  // with "[closed]" when the reader closes the file
};

const std::string closed = "[closed]";
// A look-ahead of -1 is printed as a single character, and that is the byte 255.
const std::string ff = "\xff";

TEST(diagnostics, everymessageexactly)
{
    using namespace std::string_literals;
    // The texts are matched literally, doubled words included. In "x1+12" the 1 is a complete
    // token, so the 2 is the character refused. In "x1 x2;" the second variable is read as the
    // token after the term, so the message names the ';' behind it. A bad factor after '*' has its
    // own message, which shows the token code and leaves the file open. "x1;x9" succeeds because
    // nothing after ';' is read.
    const errorcase cases[] = {
        {3, "x1\t;", "getsym: unexpected character \t\n" + closed},
        {3, "x1\r\n;", "getsym: unexpected character \r\n" + closed},
        {3, "0", "getsym: unexpected character 0\n" + closed},
        {3, "x1+2", "getsym: unexpected character 2\n" + closed},
        {3, "x1+12", "getsym: unexpected character 2\n" + closed},
        {3, "x1+$", "getsym: unexpected character $\n" + closed},
        {3, "\x80", "getsym: unexpected character \x80\n" + closed},
        {3, "x1+y2", "generror: expecting unexpected variable but got y\n" + closed},
        {3, "X1*x2", "generror: expecting unexpected variable but got x\n" + closed},
        {3, "x0", "generror: expecting 1-9 but got 0\n" + closed},
        {3, "x01", "generror: expecting 1-9 but got 0\n" + closed},
        {3, "x\t1", "generror: expecting 1-9 but got \t\n" + closed},
        {3, "x 1", "generror: expecting 1-9 but got  \n" + closed},
        {3, "x", "generror: expecting 1-9 but got " + ff + "\n" + closed},
        {3, "x#c\n;", "generror: expecting 1-9 but got ;\n" + closed},
        {3, "", "generror: expecting expecting a term but got " + ff + "\n" + closed},
        {3, " \n#c\n  ", "generror: expecting expecting a term but got " + ff + "\n" + closed},
        {3, "\xff" "x1", "generror: expecting expecting a term but got " + ff + "\n" + closed},
        // the look-ahead is the character after the token that cannot begin a term
        {3, ";", "generror: expecting expecting a term but got ;\n" + closed},
        {3, "+x1", "generror: expecting expecting a term but got x\n" + closed},
        {3, "*;", "generror: expecting expecting a term but got ;\n" + closed},
        {3, "++", "generror: expecting expecting a term but got +\n" + closed},
        {3, "x1+;", "generror: expecting expecting a term but got ;\n" + closed},
        {3, "x1++x2", "generror: expecting expecting a term but got x\n" + closed},
        {3, "x1+ +", "generror: expecting expecting a term but got " + ff + "\n" + closed},
        {3, "x1**x2", "expecting a term -2\n"},
        {3, "x1*+x2", "expecting a term -1\n"},
        {3, "x1*;", "expecting a term 0\n"},
        {3, "x1*", "expecting a term 0\n"},
        {3, "x1* \xff", "expecting a term 0\n"},
        {3, "x4", "variable out of range x4\n" + closed},
        {3, "x1*x2+x3*x4", "variable out of range x4\n" + closed},
        {3, "y1*y4", "variable out of range y4\n" + closed},
        {0, "1+x1", "variable out of range x1\n" + closed},
        {3, "x1 x2;", "generror: expecting EOF but got ;\n" + closed},
        {3, "x1 x2", "generror: expecting EOF but got " + ff + "\n" + closed},
        {3, "x1 1", "generror: expecting EOF but got " + ff + "\n" + closed},
        {3, "x1x2;", "generror: expecting EOF but got ;\n" + closed},
        {3, "1x2+", "generror: expecting EOF but got +\n" + closed},
        {3, "x1;x9", "1 terms, letter x: x1;\n"},
        {3, "x1 x", "generror: expecting 1-9 but got " + ff + "\n" + closed},
    };
    for (const errorcase &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.text));
        outcome r = readinchild(c.n, c.text);
        // The expected text itself tells which ending is due: only a successful read prints
        // "terms, letter", with status 0; a diagnostic has status 1.
        EXPECT_EQ(r.status, c.out.find("terms, letter") == std::string::npos ? 1 : 0);
        EXPECT_EQ(r.out, c.out);
    }
}

TEST(diagnostics, variablenumbersthatdonotfit)
{
    // The digits cycle through 1 to 9, so a number cut at the wrong place would show.
    std::string digits5000;
    for (int k = 0; k < 5000; k++) digits5000.push_back(char('1' + k % 9));
    const std::string forty = digits5000.substr(0, 40);
    // The message repeats the digits as written, not the value they were clamped to. Up to 40
    // digits are shown whole; from the 41st on, the first 40 are followed by "...". A 5000-digit
    // number thus still gives a short line.
    const errorcase cases[] = {
        {3, "x4294967297", "variable out of range x4294967297\n" + closed},
        {3, "x1*x4294967299", "variable out of range x4294967299\n" + closed},
        {3, "x2147483647", "variable out of range x2147483647\n" + closed},
        {3, "x2147483648;", "variable out of range x2147483648\n" + closed},
        {3, "x2147483646", "variable out of range x2147483646\n" + closed},
        {536870911, "x536870912", "variable out of range x536870912\n" + closed},
        {3, "x1*x999999999", "variable out of range x999999999\n" + closed},
        {3, "x1*x1234567890", "variable out of range x1234567890\n" + closed},
        {3, "x" + digits5000 + "+x1", "variable out of range x" + forty + "...\n" + closed},
        {3, "x" + forty, "variable out of range x" + forty + "\n" + closed},
        {3, "x" + forty + "0", "variable out of range x" + forty + "...\n" + closed},
        // digits joined across a comment and across a piece boundary
        {3, "x99999#c\n99999#d\n9", "variable out of range x99999999999\n" + closed},
        {3, std::string(1020, ' ') + "x12345678901", "variable out of range x12345678901\n" + closed},
    };
    for (const errorcase &c : cases) {
        // The trace is cut to 60 characters because some texts are thousands long.
        SCOPED_TRACE(c.text.substr(0, 60));
        outcome r = readinchild(c.n, c.text);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, c.out);
    }
}

TEST(diagnostics, generrorprintsthelookaheadandcloses)
{
    // -1 and -2 are printed as the bytes 255 and 254, so the look-ahead must be converted to an
    // unsigned byte for output.
    for (int ch : {int('a'), int(';'), int(' '), int('\n'), -1, -2}) {
        outcome r = inchild([&] {
            // The text does not matter here; the stream is passed so that its close can be seen
            // after the message.
            FILE *file = closingstream("");
            lastch = int8_t(ch);
            generror(file, "something");
        });
        EXPECT_EQ(r.status, 1);
        std::string shown(1, char(static_cast<unsigned char>(ch)));
        EXPECT_EQ(r.out, "generror: expecting something but got " + shown + "\n" + closed);
    }
}

// ---------------------------------------------------------------------------
//  Writer
// ---------------------------------------------------------------------------

TEST(writer, statedforms)
{
    poly *zero = newpoly(3, 0);
    EXPECT_EQ(text(zero), "0;\n");
    freepoly(zero);
    poly *f = makepoly(3, {{3}, {1, 2}, {}});
    EXPECT_EQ(text(f), "x3+x1*x2+1;\n");
    EXPECT_EQ(text(f, 'y'), "y3+y1*y2+1;\n");
    freepoly(f);
    EXPECT_EQ(bits({2}, 3), "x2;\n");
    EXPECT_EQ(bits({}, 3), "1;\n");
    EXPECT_EQ(bits({}, 0), "1;\n");
    // The variables are given out of order and come out ascending, because the writer goes through
    // the bits from the lowest up.
    EXPECT_EQ(bits({64, 1, 63}, 64), "x1*x63*x64;\n");
}

TEST(writer, bitsatorabovenvarsareignored)
{
    // nvars = 70: x65..x70 are bits 0..5 of word 1, bits 6 and above unused.
    poly *f = newpoly(70, 3);
    // A term takes two words, so the entries pair up: 0 and 1, 2 and 3, 4 and 5. The second term
    // has nothing below bit 70 and must print as 1, not as an empty term. The terms are not
    // sorted, and the writer keeps their order.
    f->terms[0] = 1;
    f->terms[1] = 0x3f | (uint64_t(0xffff) << 6);
    f->terms[2] = 0;
    f->terms[3] = ~uint64_t(0) << 6;  // only bits at or above nvars
    f->terms[4] = uint64_t(1) << 63;
    f->terms[5] = uint64_t(1) << 5;
    EXPECT_EQ(text(f), "x1*x65*x66*x67*x68*x69*x70+1+x64*x70;\n");
    freepoly(f);
    poly *g = newpoly(3, 2);
    // In three variables bits 0 to 2 count. 0xf8 has none of them and prints as 1; 0xff has all
    // three.
    g->terms[0] = 0xf8;
    g->terms[1] = 0xff;
    EXPECT_EQ(text(g), "1+x1*x2*x3;\n");
    freepoly(g);
}

// printpoly against a printf per variable, on polynomials whose line runs
// far beyond the writer's block.
TEST(writer, sameasplainprintf)
{
    std::mt19937_64 rng(3);
    for (int nvars : {1, 63, 64, 65, 200, 1000}) {
        int32_t w = termsize(nvars);
        int32_t n = 1 + int32_t(rng() % 3000);
        poly *f = newpoly(nvars, n);
        // The AND of two random words sets a bit with chance 1/4. Bits above nvars are filled as
        // well, which the writer has to ignore; the loop below stops at nvars for the same reason.
        for (size_t k = 0; k < size_t(n) * w; k++) f->terms[k] = rng() & rng();
        std::string expect = printed([&] {
            for (int32_t t = 0; t < n; t++) {
                if (t) std::printf("+");
                bool any = false;
                for (int i = 0; i < nvars; i++)
                    if ((f->terms[size_t(t) * w + i / 64] >> (i % 64)) & 1) {
                        // The first factor of a term gets no '*' in front. Names count from 1,
                        // bits from 0, hence i + 1.
                        std::printf(any ? "*%c%d" : "%c%d", 'z', i + 1);
                        any = true;
                    }
                if (!any) std::printf("1");
            }
            std::printf(";\n");
        });
        EXPECT_EQ(text(f, 'z'), expect) << nvars;
        freepoly(f);
    }
}

TEST(writer, interleaveswithotheroutput)
{
    // The writer must hand its text over in order with printf, or the labels and the polynomials
    // would change places.
    poly *f = makepoly(2, {{1}, {2}});
    std::string out = printed([&] {
        std::printf("f1 := ");
        printpoly(f, 'x');
        std::printf("f2 := ");
        printpoly(f, 'y');
    });
    EXPECT_EQ(out, "f1 := x1+x2;\nf2 := y1+y2;\n");
    freepoly(f);
}

TEST(writer, readbackgivesthesameterms)
{
    std::mt19937_64 rng(11);
    for (int nvars : {1, 5, 64, 70, 300}) {
        int32_t w = termsize(nvars);
        poly *f = newpoly(nvars, 400);
        // This relies on newpoly giving zeroed terms, since bits are only added.
        for (int32_t t = 0; t < 400; t++)
            for (int i = 0; i < nvars; i++)
                if (rng() % 4 == 0) setbit(i, f->terms + size_t(t) * w);
        // The reader returns terms in descending order, so f has to be sorted first for the two
        // lists to agree. Equal terms, frequent with one variable, must survive the round trip.
        sortpoly(f);
        poly *g = readtext(nvars, text(f));
        EXPECT_EQ(termlist(g), termlist(f));
        freepoly(f);
        freepoly(g);
    }
}

// ---------------------------------------------------------------------------
//  The reader against a plain reference reader
// ---------------------------------------------------------------------------

// The file as fgets would cut it, character by character, and the three
// reader layers written out plainly, one character at a time.  The result is the output
// of readinchild.
struct reference {
    std::string file;
    size_t pos = 0;           // next byte of the file
    std::string piece;        // the bytes of the current piece
    // The initial 1023 means that the current piece is used up, so the first getchar fetches one
    // without a special case.
    size_t index = 1023;      // bindex
    int look = -1;            // lastch
    char letter = '0';        // variable
    std::string bigdigits;    // digits of the last variable token
    std::string out;

    bool readpiece()
    {
        // At the end of the file piece and index stay as they are, so a later call fails in the
        // same way and the end is lasting.
        if (pos >= file.size()) return false;
        size_t end = pos;
        while (end < file.size() && end - pos < 1023 && file[end] != '\n') end++;
        // A newline belongs to the piece it ends if there is room. A line of exactly 1023 other
        // bytes fills its piece, and its newline becomes the start of the next one.
        if (end < file.size() && end - pos < 1023) end++;  // the newline
        piece = file.substr(pos, end - pos);
        pos = end;
        index = 0;
        return true;
    }
    // Behind the last byte this gives 0, like the terminator fgets writes. Outside comments a 0 in
    // the file and the end of the piece therefore look alike.
    int at(size_t i) const { return i < piece.size() ? static_cast<unsigned char>(piece[i]) : 0; }

    int getchar()
    {
        for (;;) {
            // This is a loop because the next piece may also start with a 0. The bound 1023 covers
            // a full piece.
            while (index >= 1023 || at(index) == 0)
                if (!readpiece()) return -1;
            int ch = at(index);
            // The return comes before the index moves, so the 255 is found again by the next call.
            if (ch == 255) return -1;
            index++;
            if (ch != '#') return ch;
            for (;;) {
                // A comment is measured by the true length of the piece, not by the first 0, so 0
                // bytes inside it are passed over.
                if (index >= piece.size()) {
                    if (!readpiece()) return -1;
                    continue;
                }
                int c = at(index);
                if (c == '\n') {
                    // The newline is consumed with the comment, and the outer loop then starts
                    // afresh, which handles a '#' or a piece end right behind it.
                    index++;
                    break;
                }
                // The 255 is left in place here too; the next call meets it outside the comment
                // and ends there.
                if (c == 255) return -1;
                index++;
            }
        }
    }
    // Narrowing to int8_t makes the bytes 128 to 254 negative, -128 to -2, and leaves -1 for the
    // end. Messages turn the value back into an unsigned byte before printing it.
    void next() { look = int8_t(getchar()); }
    // The result is false in all cases, so that callers can record the message and leave with one
    // return. The first failure must end the run, because out holds just one message.
    bool fail(const std::string &message, bool closes = true)
    {
        out = message + (closes ? closed : "");
        return false;
    }
    bool generror(const std::string &what)
    {
        return fail("generror: expecting " + what + " but got " +
                    std::string(1, char(static_cast<unsigned char>(look))) + "\n");
    }
    bool getsym(int64_t &code)
    {
        while (look == ' ' || look == '\n') next();
        // The end token does not call next, so asking again gives 0 again.
        if (look == -1 || look == ';') {
            code = 0;
        } else if (look == '1' || look == '+' || look == '*') {
            code = look == '1' ? -3 : look == '+' ? -1 : -2;
            next();
        } else if (isletter(look)) {
            // The first letter met fixes the name of the variables for the whole text; from then
            // on another letter is an error, and case counts.
            if (letter == '0')
                letter = char(look);
            else if (char(look) != letter)
                return generror("unexpected variable");
            next();
            // The first digit must not be 0, which refuses both x0 and x01. After it zeros are
            // fine.
            if (look < '1' || look > '9') return generror("1-9");
            bigdigits.clear();
            code = 0;
            while (look >= '0' && look <= '9') {
                bigdigits.push_back(char(look));
                // Clamping at every digit keeps code at most INT32_MAX, so the next step stays
                // below 2^35 and cannot overflow int64_t. For 4294967297 the value is 429496729
                // after nine digits and is clamped at the tenth.
                code = std::min<int64_t>(code * 10 + (look - '0'), INT32_MAX);
                next();
            }
        } else {
            return fail("getsym: unexpected character " +
                        std::string(1, char(static_cast<unsigned char>(look))) + "\n");
        }
        return true;
    }
    bool readterm(int n, termvec &v, int64_t &sym)
    {
        v.assign(size_t(termsize(n)), 0);
        int64_t a;
        if (!getsym(a)) return false;
        // The look-ahead is printed, not the bad token, which is already consumed: for "+x1" the
        // message shows x.
        if (a != -3 && a <= 0) return generror("expecting a term");
        for (;;) {
            // The range is checked before the next token is read, so a number too large is
            // reported ahead of trouble behind it. A clamped number exceeds the variable counts in
            // use and always ends up here, where its digits come from bigdigits instead of a.
            if (a > n) {
                std::string shown = a < INT32_MAX ? std::to_string(a)
                                    : bigdigits.size() > 40 ? bigdigits.substr(0, 40) + "..."
                                                            : bigdigits;
                return fail("variable out of range " + std::string(1, letter) + shown + "\n");
            }
            // a = 65 gives word 1, bit 0. The constant 1 has code -3 and sets nothing.
            if (a > 0) v[size_t(a - 1) / 64] |= uint64_t(1) << ((a - 1) % 64);
            if (!getsym(sym)) return false;
            if (sym != -2) return true;
            if (!getsym(a)) return false;
            // After a '*' the wording differs from that for the first factor: it gives the code of
            // the token and does not close the file.
            if (a != -3 && a <= 0) return fail("expecting a term " + std::to_string(a) + "\n", false);
        }
    }
    void run(int n)
    {
        // This plays the part of readinit: one character of look-ahead must be there before the
        // first token.
        next();
        std::vector<termvec> terms(1);
        int64_t sym;
        if (!readterm(n, terms[0], sym)) return;
        while (sym == -1) {
            terms.emplace_back();
            if (!readterm(n, terms.back(), sym)) return;
        }
        // readterm returns with any token but '*', and '+' was handled by the loop, so what is
        // left is the end or a factor without an operator before it.
        if (sym != 0) {
            generror("EOF");
            return;
        }
        std::sort(terms.begin(), terms.end(), std::greater<termvec>());
        poly *f = newpoly(n, int32_t(terms.size()));
        int32_t w = termsize(n);
        for (size_t t = 0; t < terms.size(); t++)
            for (int32_t k = 0; k < w; k++) f->terms[t * w + k] = terms[t][k];
        // The terms are printed by the writer under test, so this comparison checks the reading;
        // the writer has its own tests above.
        out = std::to_string(terms.size()) + " terms, letter " + std::string(1, letter) + ": " +
              text(f, 'x');
        freepoly(f);
    }
};

std::string expected(int n, const std::string &file)
{
    // The model records a diagnostic as a string instead of ending the process, so it can run here
    // without a child.
    reference r;
    r.file = file;
    r.run(n);
    return r.out;
}

// Random texts close to the format, with every kind of trouble sprinkled in
// and blank runs that move tokens and comments across piece boundaries.
std::string randomtext(std::mt19937_64 &rng, int n)
{
    using namespace std::string_literals;
    // The entries with a 0 byte need the s suffix to keep it. The n + 1 entry is the smallest
    // variable number out of range.
    const std::string trouble[] = {
        "\t", "\r", "\0"s, "\xff", "\x80", "0", "5", "y3", "X2", "x", "x0", "x01", "+", "*",
        ";", "#", "#c\n", "#\0c\n"s, "1", "x2147483647", "x4294967297", "x" + std::string(50, '7'),
        "x" + std::to_string(n + 1), "\n", " ",
    };
    // About two texts in three get no trouble inside, so that many of them are read to the end.
    bool dirty = rng() % 3 == 0;
    std::string s;
    auto gap = [&] {
        // Seven of the twelve draws add nothing. The long blank runs and comments, up to 1099 and
        // 2100 bytes or so, push the following text across one or more piece ends.
        switch (rng() % 12) {
        case 0: s += " "; break;
        case 1: s += "\n"; break;
        case 2: s += "#" + std::string(rng() % 40, 'c') + "\n"; break;
        case 3: s += std::string(rng() % 1100, ' '); break;
        case 4: s += "#" + std::string(900 + rng() % 1200, 'd') + "\n"; break;
        default: break;
        }
        if (dirty && rng() % 10 == 0) s += trouble[rng() % (sizeof trouble / sizeof trouble[0])];
    };
    auto number = [&](const std::string &digits) {
        // digits of a variable, sometimes split by a comment
        if (digits.size() > 1 && rng() % 10 == 0) {
            // The cut lies between 1 and size - 1, so both parts have digits. The comment between
            // them disappears with its newline and the number is whole again: 130 may be written
            // as 1, a comment, 30.
            size_t cut = 1 + rng() % (digits.size() - 1);
            s += digits.substr(0, cut) + "#" + std::string(rng() % 5, 'k') + "\n" + digits.substr(cut);
        } else {
            s += digits;
        }
    };
    int terms = 1 + int(rng() % 60);
    for (int t = 0; t < terms; t++) {
        if (t) {
            gap();
            s += "+";
        }
        int factors = 1 + int(rng() % 5);
        for (int k = 0; k < factors; k++) {
            gap();
            if (k) {
                s += "*";
                gap();
            }
            // With n = 0 there is no variable to name, and the remainder by n in the other branch
            // would divide by zero.
            if (n == 0 || rng() % 10 == 0) {
                s += "1";
            } else {
                s += "x";
                number(std::to_string(1 + rng() % uint64_t(n)));
            }
        }
    }
    gap();
    // One text in four has no ';' and must end at the end of the file.
    if (rng() % 4) s += ";";
    // Behind a ';' this tail must go unread. Without one the tab is met as an unexpected
    // character.
    if (rng() % 2) s += "\t\r\n" + trouble[rng() % 5];
    return s;
}

TEST(reference, randomtextsreadasspecified)
{
    // The counts include no variables, full words, one bit more than a word, and several words.
    const int counts[] = {0, 1, 3, 12, 64, 65, 130, 1000};
    int good = 0;
    for (uint64_t seed = 1; seed <= 600; seed++) {
        std::mt19937_64 rng(seed);
        int n = counts[rng() % 8];
        std::string s = randomtext(rng, n);
        outcome r = readinchild(n, s);
        std::string want = expected(n, s);
        EXPECT_EQ(r.out, want) << "seed " << seed << ", n = " << n << ", text "
                               << testing::PrintToString(s);
        EXPECT_EQ(r.status, want.find("terms, letter") != std::string::npos ? 0 : 1);
        good += r.status == 0;
        // One mismatch prints a whole text; stopping at the first keeps the output readable, and
        // its seed is enough to repeat it.
        if (HasFailure()) return;
    }
    // Both kinds of ending must be well represented.
    EXPECT_GT(good, 150);
    EXPECT_LT(good, 550);
}

TEST(reference, modelagreeswiththestatedexamples)
{
    // The strings here are written out by hand. They tie the model to the format itself, because
    // the random comparison would not notice a mistake that the model and the reader share.
    EXPECT_EQ(expected(4, "x1*x3+x1*x4+x2*x3+x2*x4;"),
              "4 terms, letter x: x2*x4+x1*x4+x2*x3+x1*x3;\n");
    EXPECT_EQ(expected(3, "x1**x2"), "expecting a term -2\n");
    EXPECT_EQ(expected(3, "x4"), "variable out of range x4\n" + closed);
    EXPECT_EQ(expected(12, "x1#c\n2;"), "1 terms, letter x: x12;\n");
}

} // namespace
