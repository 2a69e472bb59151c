// A host program that embeds the library through factor.hpp alone and has
// globals of its own named as the C interface's: it must link (with the
// static and with the shared library) and keep its globals' values.
//
// embedhost N FILE factors FILE with N variables (N < 0: the largest number
// in it) and prints the factor listing, or "error: " and the failure's text.
// Status 0 either way; 2 for a wrong command line or a changed global.
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "factor.hpp"

char buffer[8] = "host";
long counter = 7;
double seed = 2.5;
int mult = 3;
const char *variable = "v";
short symbol = 11;

int main(int argc, char **argv)
{
    if (argc != 3) return 2;
    try {
        std::cout << mulmod10::factorfile(argv[2], std::atoi(argv[1]));
    } catch (const mulmod10::error &e) {
        std::cout << "error: " << e.what() << '\n';
    }
    bool kept = std::strcmp(buffer, "host") == 0 && counter == 7 && seed == 2.5 && mult == 3 &&
                std::strcmp(variable, "v") == 0 && symbol == 11;
    return kept ? 0 : 2;
}
