// Factors polynomials given as text and as monomial lists, and reports bad
// input, through the embedding interface.  Its globals counter and seed
// share their names with globals of the library's C interface, which the
// embedding interface leaves alone.
#include <MULMOD10/factor.hpp>

#include <iostream>

int counter = 0;
unsigned seed = 42;

int main()
{
    // (x1+x2)*(x3+x4)*x5
    mulmod10::factorization r = mulmod10::factor("x1*x3*x5+x1*x4*x5+x2*x3*x5+x2*x4*x5;");
    std::cout << r;
    std::cout << "content:";
    for (int32_t v : r.content) std::cout << " x" << v;
    std::cout << "\n" << r.factors.size() << " factors\n";

    // (x1*x2+1)*(x3+x4+1) as monomials; a repeated pair cancels.
    mulmod10::polynomial monomials = {{1, 2, 3}, {1, 2, 4}, {1, 2}, {3}, {4}, {}, {5}, {5}};
    std::cout << mulmod10::factor(monomials);

    try {
        mulmod10::factor("x1+y2");
    } catch (const mulmod10::error &e) {
        std::cout << "error: " << e.what() << "\n";
    }
    ++counter;
    return counter == 1 && seed == 42 ? 0 : 1;
}
