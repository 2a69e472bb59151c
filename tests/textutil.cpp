// Test helpers that go through the text format (kept apart so that tests of
// other subsystems link without it).
#include <cstdio>

#include "testutil.h"

poly *readtext(int n, const std::string &text)
{
    FILE *file = fmemopen(const_cast<char *>(text.data()), text.size(), "r");
    variable = '0';
    readinit(file);
    poly *f = readpoly(file, n);
    std::fclose(file);
    return f;
}

std::string text(const poly *f, char letter)
{
    return printed([&] { printpoly(f, letter); });
}

