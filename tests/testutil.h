// Test helpers: polynomials from text or term lists, captured standard output,
// and runs of the facpoly program.
#ifndef TESTUTIL_H
#define TESTUTIL_H

#include <functional>
#include <initializer_list>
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

// Releases a factor list and its polynomials.
void freelist(polylist *list);

#endif
