/*
 * flintpeer N FILE: the peer of the benchmark ladder.  Reads the polynomial
 * of FILE (the program's text format: terms joined by "+", variables joined
 * by "*", "1", up to ";", "#" comments) in x1..xN, builds it as an nmod_mpoly
 * modulo 2 and factors it with FLINT's nmod_mpoly_factor on one thread.
 * Prints "flint SECONDS s, K factors: T1 T2 ..." with the processor time of
 * the factorization alone and each irreducible factor's term count.
 */
#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <flint/nmod_mpoly.h>
#include <flint/nmod_mpoly_factor.h>

static void stop(const char *what, const char *name)
{
    printf("flintpeer: %s %s\n", what, name);
    exit(1);
}

/* The whole file as one 0-terminated string. */
static char *readfile(const char *name)
{
    FILE *file = fopen(name, "rb");
    if (file == NULL) stop("cannot open", name);
    fseek(file, 0, SEEK_END);
    long size = ftell(file);
    rewind(file);
    char *text = malloc((size_t)size + 1);
    if (text == NULL || fread(text, 1, (size_t)size, file) != (size_t)size)
        stop("cannot read", name);
    text[size] = 0;
    fclose(file);
    return text;
}

/* Skips blanks, newlines and comments. */
static const char *skip(const char *p)
{
    for (;;) {
        if (*p == ' ' || *p == '\n') p++;
        else if (*p == '#') p += strcspn(p, "\n");
        else return p;
    }
}

/* Appends each term of text to a (coefficient 1); exps has room for n. */
static void parse(const char *text, slong n, nmod_mpoly_t a, const nmod_mpoly_ctx_t ctx,
                  ulong *exps, const char *name)
{
    const char *p = skip(text);
    for (;;) {
        memset(exps, 0, (size_t)n * sizeof(ulong));
        for (;;) {
            if (*p == '1' && !isdigit((unsigned char)p[1])) p++;
            else if (isalpha((unsigned char)*p)) {
                char *end;
                long k = strtol(p + 1, &end, 10);
                if (end == p + 1 || k < 1 || k > n) stop("bad variable in", name);
                exps[k - 1] = 1;
                p = end;
            } else stop("bad term in", name);
            p = skip(p);
            if (*p != '*') break;
            p = skip(p + 1);
        }
        nmod_mpoly_push_term_ui_ui(a, 1, exps, ctx);
        if (*p != '+') break;
        p = skip(p + 1);
    }
    if (*p != ';' && *p != 0) stop("bad text in", name);
}

int main(int argc, char **argv)
{
    if (argc != 3) {
        puts("usage: flintpeer N FILE");
        return 1;
    }
    slong n = atol(argv[1]);
    if (n < 1) stop("bad variable count", argv[1]);
    char *text = readfile(argv[2]);
    ulong *exps = malloc((size_t)n * sizeof(ulong));
    if (exps == NULL) stop("out of memory for", argv[2]);

    nmod_mpoly_ctx_t ctx;
    nmod_mpoly_t a;
    nmod_mpoly_factor_t factors;
    nmod_mpoly_ctx_init(ctx, n, ORD_LEX, 2);
    nmod_mpoly_init(a, ctx);
    parse(text, n, a, ctx, exps, argv[2]);
    free(text);
    nmod_mpoly_sort_terms(a, ctx);
    nmod_mpoly_combine_like_terms(a, ctx);
    nmod_mpoly_factor_init(factors, ctx);

    clock_t start = clock();
    if (!nmod_mpoly_factor(factors, a, ctx)) stop("nmod_mpoly_factor failed on", argv[2]);
    double seconds = (double)(clock() - start) / CLOCKS_PER_SEC;

    printf("flint %.3f s, %ld factors:", seconds, (long)factors->num);
    for (slong i = 0; i < factors->num; i++)
        printf(" %ld", (long)nmod_mpoly_length(factors->poly + i, ctx));
    printf("\n");

    nmod_mpoly_factor_clear(factors, ctx);
    nmod_mpoly_clear(a, ctx);
    nmod_mpoly_ctx_clear(ctx);
    free(exps);
    return 0;
}
