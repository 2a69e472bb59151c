/* Factors the product of two random polynomials on disjoint variables:
 * g over x1..x4 and h over x5..x8, f = g*h, then lists the factors of f as
 * the facpoly program does and checks that they multiply back to f. */
#include <stdio.h>

#include <MULMOD10/MULMOD10.h>

enum { nvars = 8, split = 4, draws = 4 };

/* The product of every factor in the list; the constant 1 for an empty one. */
static poly *product(const polylist *list)
{
    poly *p = newpoly(nvars, 1);
    for (; list != NULL; list = list->next) {
        poly *next = mulpoly(p, list->factor);
        freepoly(p);
        p = next;
    }
    return p;
}

int main(void)
{
    mult = UINT64_C(0x5851f42d4c957f2b);
    seed = 1;
    poly *g = randpoly1(nvars, split, draws);
    poly *h = randpoly2(nvars, split, draws);
    poly *f = mulpoly(g, h);
    poly *kept = copypoly(f);
    printf("f := ");
    printpoly(f, 'x');

    polylist *factors = facpoly(f);
    int32_t k = 1;
    for (const polylist *node = factors; node != NULL; node = node->next) {
        printf("f%d := ", k++);
        printpoly(node->factor, 'x');
    }

    poly *back = product(factors);
    poly *difference = addpoly(kept, back);
    int32_t same = difference->nterms == 0;
    printf("%s\n", same ? "the factors multiply back to f"
                        : "the factors do not multiply back to f");
    freepoly(difference);
    freepoly(back);
    freepoly(kept);
    freepoly(g);
    freepoly(h);
    /* The factor list stays until the process ends, as in the program. */
    return same ? 0 : 1;
}
