/* A host of the C interface's readers, for the read-fault table:
 * readhost serial|parallel N FILE reads FILE with readpoly (after readinit)
 * or readpolyparallel and prints the polynomial; a failure prints the
 * library's line and exits 1.  Status 2 for a wrong command line or a file
 * that does not open. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "MULMOD10.h"

int main(int argc, char **argv)
{
    if (argc != 4) return 2;
    FILE *file = fopen(argv[3], "r");
    if (file == NULL) return 2;
    int32_t n = atoi(argv[2]);
    variable = '0';
    poly *f;
    if (strcmp(argv[1], "serial") == 0) {
        readinit(file);
        f = readpoly(file, n);
    } else {
        f = readpolyparallel(file, n);
    }
    printpoly(f, variable);
    freepoly(f);
    fclose(file);
    return 0;
}
