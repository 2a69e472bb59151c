// Test helpers: polynomials from text or term lists, random terms, the driver's
// seeding, captured standard output, and runs of the facpoly program (plain
// or bounded in time).
#ifndef TESTUTIL_H
#define TESTUTIL_H

#include <functional>
#include <initializer_list>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "MULMOD10.h"

// What a process printed and how it ended: the exit status, or 128 + signal.
struct outcome {
    int status;
    std::string out;
};

// Runs fn in a child process with standard output captured; a function that
// returns normally gives status 0.
outcome inchild(const std::function<void()> &fn);

// Success when fn, run in a child process, prints exactly line and ends
// with status 1 (the library's way of failing); otherwise what it did.
testing::AssertionResult exitswith(const std::function<void()> &fn, const std::string &line);

// Runs fn in this process and returns what it printed on standard output.
std::string printed(const std::function<void()> &fn);

// Runs the facpoly program with these arguments.
outcome runprogram(const std::vector<std::string> &args);

// A sanitizer report (also a leak at exit) ends a bounded run with this
// status, told apart from the program's own 1.
const int reportstatus = 99;

// runprogram with a bound: a run still going after seconds (a reader that
// went wrong can hand the factorizer what it cannot handle) ends by SIGALRM,
// status 142; in the sanitizer build a report ends it with reportstatus.
outcome runbounded(const std::vector<std::string> &args, unsigned seconds = 60);

// A bounded run with both output streams captured.
struct fullrun {
    int status;
    std::string out;
    std::string err;
};

// runbounded (60 s) with input as standard input, capturing standard output
// and standard error.
fullrun runwithinput(const std::vector<std::string> &args, const std::string &input);

// The generator's multiplier as the driver sets it.
const uint64_t drivermult = UINT64_C(0x5851f42d4c957f2b);

// mult and seed as the driver sets them at the start of a run (seed 1).
void seedasdriver();

// A random term vector of termsize(nvars) words: each variable of vars
// (0-based bit numbers) present with chance 1/density.
std::vector<uint64_t> randomterm(std::mt19937_64 &rng, int32_t nvars,
                                 const std::vector<int32_t> &vars, uint64_t density);

// The variables 0 .. nvars-1.
std::vector<int32_t> allvars(int32_t nvars);

// A new temporary file holding text (removed at exit); its path.
std::string tempfile(const std::string &text);

// The polynomial read from text with n variables (sorted, as readpoly does).
poly *readtext(int n, const std::string &text);

// A polynomial with the given terms in the given order; each term lists its
// 1-based variable numbers (an empty list is the constant 1).
poly *makepoly(int nvars, std::initializer_list<std::initializer_list<int>> terms);

// printpoly's line for f with the letter x.
std::string text(const poly *f, char letter = 'x');

// The term vectors of f, each as its words, in stored order.
std::vector<std::vector<uint64_t>> termlist(const poly *f);

// Measured figures blanked: a line that starts with "time = ",
// "facpoly: time=" or "facpoly2: time=" becomes that prefix and "#".
std::string masktimes(const std::string &out);

// The seconds of the line at the end of a run of several inputs blanked:
// "..., T terms, S s" becomes "..., T terms, # s".
std::string masktally(std::string err);

// Releases a factor list and its polynomials.
void freelist(polylist *list);

#endif
