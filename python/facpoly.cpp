// The Python module facpoly: the embedding interface (factor.hpp) for
// Python.  Inputs are converted while the interpreter lock is held; the
// factorization itself runs with the lock released.
#include <pybind11/pybind11.h>

#include <cstring>
#include <sstream>
#include <string>
#include <utility>

#include "factor.hpp"

namespace py = pybind11;

namespace {

using mulmod10::factorization;
using mulmod10::monomial;
using mulmod10::polynomial;

// The library's failures as ValueError.  The text is the program's line,
// bytes as they stand; a byte that is not ASCII (the end of input shown as
// the byte 255, an unexpected character) becomes the character of that code.
void raisevalueerror(const char *text)
{
    py::object message = py::reinterpret_steal<py::object>(
        PyUnicode_DecodeLatin1(text, Py_ssize_t(std::strlen(text)), nullptr));
    if (!message) throw py::error_already_set();
    PyErr_SetObject(PyExc_ValueError, message.ptr());
}

// A file that cannot be opened or read as OSError(errno, strerror, path),
// which Python makes the subclass the number names (FileNotFoundError,
// PermissionError, IsADirectoryError, ...).
void raiseoserror(const mulmod10::fileerror &e)
{
    const std::string &path = e.path();
    py::object filename = py::reinterpret_steal<py::object>(
        PyUnicode_DecodeFSDefaultAndSize(path.data(), Py_ssize_t(path.size())));
    if (!filename) throw py::error_already_set();
    py::object error = py::reinterpret_steal<py::object>(
        PyObject_CallFunction(PyExc_OSError, "isO", int(e.code()), std::strerror(e.code()),
                              filename.ptr()));
    if (!error) throw py::error_already_set();
    PyErr_SetObject(reinterpret_cast<PyObject *>(Py_TYPE(error.ptr())), error.ptr());
}

[[noreturn]] void refuse(const std::string &text)
{
    raisevalueerror(text.c_str());
    throw py::error_already_set();
}

// A Python int as a signed 32-bit number, or the message when it is not one.
int32_t int32of(py::handle value, const char *message, const std::string &prefix = "")
{
    if (!PyLong_Check(value.ptr())) throw py::type_error(message);
    int overflow = 0;
    long long v = PyLong_AsLongLongAndOverflow(value.ptr(), &overflow);
    if (overflow || v < INT32_MIN || v > INT32_MAX)
        refuse(prefix + py::str(value).cast<std::string>());
    return int32_t(v);
}

// nvars: None for the largest variable number, else 0 .. 536870911.
int32_t nvarsof(py::object nvars)
{
    const char *message = "variable count must be a whole number from 0 to 536870911";
    if (nvars.is_none()) return -1;
    if (!PyLong_Check(nvars.ptr())) throw py::type_error("nvars must be an int or None");
    int overflow = 0;
    long long v = PyLong_AsLongLongAndOverflow(nvars.ptr(), &overflow);
    if (overflow || v < 0 || v > INT32_MAX) refuse(message);
    return int32_t(v);
}

mulmod10::notation notationof(const std::string &name)
{
    if (name == "program") return mulmod10::notation::program;
    if (name == "anf") return mulmod10::notation::anf;
    if (name == "monomials") return mulmod10::notation::monomials;
    if (name == "bits") return mulmod10::notation::bits;
    refuse("notation must be \"program\", \"anf\", \"monomials\" or \"bits\"");
}

mulmod10::options optionsof(py::object seed, const std::string &notation)
{
    mulmod10::options opt;
    opt.format = notationof(notation);
    if (seed.is_none()) return opt;
    if (!PyLong_Check(seed.ptr())) throw py::type_error("seed must be an int or None");
    unsigned long long s = PyLong_AsUnsignedLongLong(seed.ptr());
    if (PyErr_Occurred()) {
        PyErr_Clear();
        refuse("seed must be a whole number from 0 to 2^64-1");
    }
    opt.seed = s;
    return opt;
}

// An iterable of monomials, each an iterable of variable numbers.
polynomial polynomialof(py::handle monomials)
{
    polynomial p;
    for (py::handle m : monomials) {
        if (PyUnicode_Check(m.ptr()) || PyBytes_Check(m.ptr()))
            throw py::type_error("a monomial is an iterable of variable numbers");
        monomial vars;
        for (py::handle v : m)
            vars.push_back(int32of(v, "a variable number is an int", "variable out of range x"));
        p.push_back(std::move(vars));
    }
    return p;
}

py::tuple tupleof(const monomial &m)
{
    py::tuple t(m.size());
    for (size_t k = 0; k < m.size(); k++) t[k] = py::int_(m[k]);
    return t;
}

py::list factorof(const polynomial &p)
{
    py::list factor;
    for (const monomial &m : p) factor.append(tupleof(m));
    return factor;
}

py::list factorsof(const factorization &r)
{
    py::list factors;
    for (const polynomial &p : r.factors) factors.append(factorof(p));
    return factors;
}

std::string listing(const factorization &r)
{
    std::ostringstream out;
    out << r;
    return out.str();
}

// One call of the embedding interface with the lock released.
template <typename input>
factorization unlocked(const input &in, int32_t nvars, const mulmod10::options &opt)
{
    py::gil_scoped_release unlocked;
    return mulmod10::factor(in, nvars, opt);
}

// call(input) on poly as factor takes it: the bytes of a str or bytes where
// they are (a str's UTF-8 form, kept by the str, or the bytes object's
// buffer; poly holds both while the lock is off), or its monomials.
template <typename F> auto oninput(py::object poly, const mulmod10::options &opt, F call)
{
    if (PyUnicode_Check(poly.ptr()) || PyBytes_Check(poly.ptr())) {
        const char *data = nullptr;
        Py_ssize_t size = 0;
        if (PyUnicode_Check(poly.ptr()))
            data = PyUnicode_AsUTF8AndSize(poly.ptr(), &size);
        else if (PyBytes_AsStringAndSize(poly.ptr(), const_cast<char **>(&data), &size) < 0)
            data = nullptr;
        if (data == nullptr) throw py::error_already_set();
        return call(std::string_view(data, size_t(size)));
    }
    if (opt.format != mulmod10::notation::program) refuse("a monomial list has no notation");
    return call(polynomialof(poly));
}

factorization factor(py::object poly, py::object nvars, py::object seed,
                     const std::string &notation)
{
    int32_t n = nvarsof(nvars);
    mulmod10::options opt = optionsof(seed, notation);
    return oninput(poly, opt, [&](const auto &in) { return unlocked(in, n, opt); });
}

// One side of the divisors: None for a value f never takes, else a list of
// {"g": [monomials], "degree": d, "new": b}.
py::object sideof(const mulmod10::divisorside &side)
{
    if (side.never) return py::none();
    py::list out;
    for (const mulmod10::divisor &e : side.list) {
        py::dict d;
        d["g"] = factorof(e.g);
        d["degree"] = e.degree;
        d["new"] = e.fresh;
        out.append(d);
    }
    return std::move(out);
}

py::tuple divisors(py::object poly, int32_t degree, py::object nvars, py::object seed,
                   const std::string &notation)
{
    int32_t n = nvarsof(nvars);
    mulmod10::options opt = optionsof(seed, notation);
    mulmod10::divisorsets r = oninput(poly, opt, [&](const auto &in) {
        py::gil_scoped_release unlocked;
        return mulmod10::divisors(in, degree, n, opt);
    });
    return py::make_tuple(sideof(r.one), sideof(r.zero));
}

factorization factorfile(py::object path, py::object nvars, py::object seed,
                         const std::string &notation)
{
    int32_t n = nvarsof(nvars);
    mulmod10::options opt = optionsof(seed, notation);
    std::string name(py::bytes(py::module_::import("os").attr("fsencode")(path)));
    py::gil_scoped_release unlocked;
    return mulmod10::factorfile(name, n, opt);
}

} // namespace

PYBIND11_MODULE(facpoly, m)
{
    m.doc() = "Factor multilinear polynomials over GF(2): the monomial content and the factors "
              "on pairwise disjoint variable sets.";

    py::register_exception_translator([](std::exception_ptr p) {
        try {
            if (p) std::rethrow_exception(p);
        } catch (const mulmod10::fileerror &e) {
            raiseoserror(e);
        } catch (const mulmod10::error &e) {
            raisevalueerror(e.what());
        }
    });

    py::class_<factorization>(m, "Factorization",
                              "The result of factor: content times the factors.")
        .def_property_readonly(
            "content", [](const factorization &r) { return tupleof(r.content); },
            "The variables common to every term, ascending (a tuple; () when none).")
        .def_property_readonly("factors", &factorsof,
                               "The factors in the program's order: x's factor first, then by "
                               "lowest variable; each a list of monomials, each a tuple of "
                               "ascending variable numbers (() for 1).")
        .def_readonly("nvars", &factorization::nvars, "The variable count used.")
        .def_readonly("first", &factorization::first,
                      "The number of the first variable: 1, or 0 in the other notations.")
        .def_readonly("terms_read", &factorization::termsread, "Terms of the input.")
        .def_readonly("terms_left", &factorization::termsleft,
                      "Terms left when equal terms have cancelled in pairs.")
        .def("__len__", [](const factorization &r) { return r.factors.size(); })
        .def("__iter__", [](const factorization &r) { return py::iter(factorsof(r)); })
        .def("__getitem__",
             [](const factorization &r, py::object k) {
                 py::list factors = factorsof(r);
                 return py::object(factors[k]);
             })
        .def("__str__", &listing)
        .def("__repr__", [](const factorization &r) {
            return "Factorization(content=" + py::repr(tupleof(r.content)).cast<std::string>() +
                   ", factors=" + py::repr(factorsof(r)).cast<std::string>() + ")";
        });

    m.def("factor", &factor, py::arg("poly"), py::arg("nvars") = py::none(),
          py::arg("seed") = py::none(), py::arg("notation") = "program",
          "Factors poly: a str or bytes in the program's text format (the final ';' "
          "optional; or in notation \"anf\", \"monomials\" or \"bits\", variables from 0), "
          "or an iterable of monomials, each an iterable of variable numbers (() is 1).  "
          "nvars: the variable count, None for the largest variable number.  seed: the "
          "generator's start, None for the program's.  Bad input raises ValueError with the "
          "program's diagnostic.");
    m.def("divisors", &divisors, py::arg("poly"), py::arg("degree") = 2,
          py::arg("nvars") = py::none(), py::arg("seed") = py::none(),
          py::arg("notation") = "program",
          "The equations g = 1 of degree <= degree (1 or 2) that f = 1 and f = 0 imply, "
          "for poly as factor takes it: a tuple (one, zero), each None when f never takes "
          "that value, else a list of {\"g\": g as a list of monomials (numbered as "
          "factors are), \"degree\": 1 or 2, \"new\": whether the disjoint factorization "
          "does not give it directly}; the affine ones first, then the quadratic ones modulo "
          "the affine ones' multiples.  Every g is checked by multiplying out.  A size "
          "past the limits raises ValueError with the program's line.");
    m.def("factor_file", &factorfile, py::arg("path"), py::arg("nvars") = py::none(),
          py::arg("seed") = py::none(), py::arg("notation") = "program",
          "Factors the polynomial in the file at path, read as the program reads it.  A "
          "file that cannot be opened or read (a failed read, a directory) raises OSError "
          "(FileNotFoundError, IsADirectoryError, ...) with errno and filename.");
}
