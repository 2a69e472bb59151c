// The Python module facpoly (its compiled part, facpoly._facpoly): the
// embedding interface (factor.hpp) for Python.  Arguments are checked and
// converted while the interpreter lock is held; reading and factoring run
// with the lock released, on the threads the call asks for.  The program
// itself is compiled in too, for python -m facpoly.
#include <pybind11/pybind11.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <sys/stat.h>

#include "factor.hpp"

// The program's entry point, facpoly.cpp's main under this name.
int facpolymain(int argc, char **argv);

namespace py = pybind11;

namespace {

using mulmod10::factorization;
using mulmod10::monomial;
using mulmod10::nameblock;
using mulmod10::polynomial;

// Largest variable count, as the program's.
const int64_t maxvars = 536870911;

// Most threads a call may ask for, as the program's --threads.
const int64_t mostthreads = 256;

// ---------------------------------------------------------------------------
//  Errors
// ---------------------------------------------------------------------------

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

// ---------------------------------------------------------------------------
//  Arguments, each refused in its own name
// ---------------------------------------------------------------------------

// value as a whole number from low to high, or ValueError(range) (TypeError
// for a value that is no int).
int64_t wholeof(py::handle value, int64_t low, int64_t high, const char *type,
                const std::string &range)
{
    if (!PyLong_Check(value.ptr())) throw py::type_error(type);
    int overflow = 0;
    long long v = PyLong_AsLongLongAndOverflow(value.ptr(), &overflow);
    if (v == -1 && PyErr_Occurred()) throw py::error_already_set();
    if (overflow || v < low || v > high) refuse(range);
    return v;
}

// nvars: None for the largest variable number, else 0 .. maxvars.
int32_t nvarsof(py::object nvars)
{
    if (nvars.is_none()) return -1;
    return int32_t(wholeof(nvars, 0, maxvars, "nvars must be an int or None",
                           "nvars must be a whole number from 0 to 536870911"));
}

// The threads of a call: threads, else FACPOLY_THREADS, else 0 (every
// processor available), as the program takes them.
int32_t threadsof(py::object threads)
{
    const std::string range = " must be a whole number from 1 to 256";
    if (!threads.is_none())
        return int32_t(
            wholeof(threads, 1, mostthreads, "threads must be an int or None", "threads" + range));
    const char *env = std::getenv("FACPOLY_THREADS");
    if (env == nullptr) return 0;
    char *end = nullptr;
    long v = std::strtol(env, &end, 10);
    bool digits = *env >= '0' && *env <= '9' && *end == 0;
    if (!digits || v < 1 || v > mostthreads) refuse("FACPOLY_THREADS" + range);
    return int32_t(v);
}

// The notation named name in the library's table of notations.
mulmod10::notation notationof(const std::string &name)
{
    const mulmod10::notationinfo *info = mulmod10::findnotation(name);
    if (info == nullptr) refuse("notation must be " + mulmod10::notationnames(false, "\""));
    return info->id;
}

// The library's table of notations: (name, --format name, first variable).
py::list notationlist()
{
    py::list list;
    for (const mulmod10::notationinfo &info : mulmod10::notations())
        list.append(py::make_tuple(info.name, info.option, info.first));
    return list;
}

// The options of a call: seed (None: the program's start; the generator
// needs a non-zero one), notation and threads.
mulmod10::options optionsof(py::object seed, const std::string &notation, py::object threads)
{
    mulmod10::options opt;
    opt.format = notationof(notation);
    opt.threads = threadsof(threads);
    if (seed.is_none()) return opt;
    if (!PyLong_Check(seed.ptr())) throw py::type_error("seed must be an int or None");
    if (PyObject_RichCompareBool(seed.ptr(), py::int_(0).ptr(), Py_LE) == 1)
        refuse("seed must be a non-zero integer");
    unsigned long long s = PyLong_AsUnsignedLongLong(seed.ptr());
    if (PyErr_Occurred()) {
        PyErr_Clear();
        refuse("seed must be a non-zero integer below 2**64");
    }
    opt.seed = s;
    return opt;
}

// ---------------------------------------------------------------------------
//  Monomial lists in the caller's numbers
// ---------------------------------------------------------------------------

// A list of monomials in the caller's variable numbers (any from 0 up) and
// the same list on the numbers 1 .. k of the distinct ones, in order, which
// the factorizer takes (so its cost follows the variables used, not their
// numbers).
struct numbered {
    polynomial monomials;        // 1 .. numbers.size()
    std::vector<int32_t> numbers; // the caller's number of each, ascending
    int32_t nvars;               // the caller's count: given, or largest + 1
};

// An iterable of monomials, each an iterable of variable numbers from 0 to
// nvars - 1 (nvars < 0: to maxvars - 1).
numbered numberedof(py::handle monomials, int32_t nvars)
{
    int64_t limit = nvars >= 0 ? nvars : maxvars;
    std::string range = ": numbers go from 0 to " + std::to_string(limit - 1);
    numbered n;
    int32_t largest = -1;
    for (py::handle m : monomials) {
        if (PyUnicode_Check(m.ptr()) || PyBytes_Check(m.ptr()))
            throw py::type_error("a monomial is an iterable of variable numbers, not a string");
        monomial vars;
        for (py::handle v : m) {
            if (!PyLong_Check(v.ptr())) throw py::type_error("a variable number is an int");
            int overflow = 0;
            long long x = PyLong_AsLongLongAndOverflow(v.ptr(), &overflow);
            if (overflow || x < 0 || x >= limit)
                refuse("variable out of range: " + py::str(v).cast<std::string>() + range);
            vars.push_back(int32_t(x));
            largest = std::max(largest, int32_t(x));
        }
        n.monomials.push_back(std::move(vars));
    }
    n.nvars = nvars >= 0 ? nvars : largest + 1;
    for (const monomial &m : n.monomials) n.numbers.insert(n.numbers.end(), m.begin(), m.end());
    std::sort(n.numbers.begin(), n.numbers.end());
    n.numbers.erase(std::unique(n.numbers.begin(), n.numbers.end()), n.numbers.end());
    for (monomial &m : n.monomials)
        for (int32_t &v : m)
            v = int32_t(std::lower_bound(n.numbers.begin(), n.numbers.end(), v) - n.numbers.begin()) + 1;
    return n;
}

// m, on 1 .. k, back in the caller's numbers.
void numberback(monomial &m, const numbered &n)
{
    for (int32_t &v : m) v = n.numbers[size_t(v - 1)];
}

// r, factored on 1 .. k, back in the caller's numbers (from 0, named x0,
// x1, ... as the Boolean-polynomial notation writes them).
factorization renumbered(factorization r, const numbered &n)
{
    numberback(r.content, n);
    for (polynomial &p : r.factors)
        for (monomial &m : p) numberback(m, n);
    r.nvars = n.nvars;
    r.first = 0;
    r.letter = 'x';
    return r;
}

// The divisors of a list, back in the caller's numbers.
mulmod10::divisorsets renumbered(mulmod10::divisorsets r, const numbered &n)
{
    for (mulmod10::divisorside *side : {&r.one, &r.zero})
        for (mulmod10::divisor &e : side->list)
            for (monomial &m : e.g) numberback(m, n);
    return r;
}

// ---------------------------------------------------------------------------
//  Results as Python objects
// ---------------------------------------------------------------------------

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

// The index k of r's factors as Python counts (negative from the end).
size_t factorindex(const factorization &r, int64_t k)
{
    int64_t size = int64_t(r.factors.size());
    if (k < 0) k += size;
    if (k < 0 || k >= size) throw py::index_error("factor index out of range");
    return size_t(k);
}

// The variables of p, ascending, each once.
monomial variablesof(const polynomial &p)
{
    monomial vars;
    for (const monomial &m : p) vars.insert(vars.end(), m.begin(), m.end());
    std::sort(vars.begin(), vars.end());
    vars.erase(std::unique(vars.begin(), vars.end()), vars.end());
    return vars;
}

// Variable number -> name, for every variable of r (content and factors).
py::dict namesof(const factorization &r)
{
    polynomial all{r.content};
    for (const polynomial &p : r.factors) all.push_back(variablesof(p));
    py::dict names;
    for (int32_t v : variablesof(all)) names[py::int_(v)] = py::str(variablename(r, v));
    return names;
}

py::list variablenames(const factorization &r, int64_t k)
{
    py::list names;
    for (int32_t v : variablesof(r.factors[factorindex(r, k)]))
        names.append(py::str(variablename(r, v)));
    return names;
}

bool sameblock(const nameblock &a, const nameblock &b)
{
    return a.prefix == b.prefix && a.offset == b.offset && a.size == b.size && a.style == b.style;
}

bool equal(const factorization &a, const factorization &b)
{
    return a.nvars == b.nvars && a.letter == b.letter && a.first == b.first &&
           a.termsread == b.termsread && a.termsleft == b.termsleft && a.content == b.content &&
           a.factors == b.factors && a.names.size() == b.names.size() &&
           std::equal(a.names.begin(), a.names.end(), b.names.begin(), sameblock);
}

// A hash of everything equal compares.
size_t hashof(const factorization &r)
{
    size_t h = std::hash<int64_t>()(int64_t(r.nvars) * 1000003 + r.first * 131 + r.letter);
    auto mix = [&h](size_t v) { h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2); };
    mix(size_t(r.termsread));
    mix(size_t(r.termsleft));
    auto monomials = [&mix](const monomial &m) {
        mix(m.size());
        for (int32_t v : m) mix(size_t(v));
    };
    monomials(r.content);
    for (const polynomial &p : r.factors) {
        mix(p.size());
        for (const monomial &m : p) monomials(m);
    }
    for (const nameblock &b : r.names) mix(std::hash<std::string>()(b.prefix) + size_t(b.offset));
    return h;
}

// A short description: sizes, not the polynomial.
std::string reprof(const factorization &r)
{
    std::string text = "<facpoly.Factorization of " + std::to_string(r.termsleft) + " terms in " +
                       std::to_string(r.nvars) + " variables: content of " +
                       std::to_string(r.content.size()) + " variables, " +
                       std::to_string(r.factors.size()) + " factors";
    const size_t shown = 8;
    for (size_t k = 0; k < r.factors.size() && k < shown; k++)
        text += (k ? ", " : " of ") + std::to_string(r.factors[k].size());
    if (r.factors.size() > shown) text += ", ...";
    return text + (r.factors.empty() ? ">" : " terms>");
}

// The state that pickle keeps: every field, in Python's own types.
py::tuple stateof(const factorization &r)
{
    py::list names;
    for (const nameblock &b : r.names) names.append(py::make_tuple(b.prefix, b.offset, b.size, b.style));
    return py::make_tuple(r.nvars, std::string(1, r.letter), r.first, r.termsread, r.termsleft,
                          tupleof(r.content), factorsof(r), names);
}

monomial monomialof(py::handle m)
{
    monomial vars;
    for (py::handle v : m) vars.push_back(v.cast<int32_t>());
    return vars;
}

factorization fromstate(py::tuple state)
{
    if (state.size() != 8) throw py::value_error("not the state of a Factorization");
    factorization r;
    r.nvars = state[0].cast<int32_t>();
    std::string letter = state[1].cast<std::string>();
    r.letter = letter.empty() ? 'x' : letter[0];
    r.first = state[2].cast<int32_t>();
    r.termsread = state[3].cast<int64_t>();
    r.termsleft = state[4].cast<int64_t>();
    r.content = monomialof(state[5]);
    for (py::handle f : state[6]) {
        polynomial p;
        for (py::handle m : f) p.push_back(monomialof(m));
        r.factors.push_back(std::move(p));
    }
    for (py::handle b : state[7]) {
        py::tuple t = py::reinterpret_borrow<py::tuple>(b);
        r.names.push_back(nameblock{t[0].cast<std::string>(), t[1].cast<int32_t>(),
                                    t[2].cast<int32_t>(), t[3].cast<int32_t>()});
    }
    return r;
}

// ---------------------------------------------------------------------------
//  Calls
// ---------------------------------------------------------------------------

// call() with the lock released.
template <typename F> factorization unlocked(F call)
{
    py::gil_scoped_release unlocked;
    return call();
}

// call(input, nvars) with the lock released on poly as factor takes it:
// the bytes of a str or bytes where they are (a str's UTF-8 form, kept by
// the str, or the bytes object's buffer; poly holds both while the lock is
// off), or its monomials on the numbers of the distinct ones; the result,
// with a list's numbers given back.
template <typename F>
auto oninput(py::object poly, int32_t nvars, const mulmod10::options &opt, F call)
{
    if (PyUnicode_Check(poly.ptr()) || PyBytes_Check(poly.ptr())) {
        const char *data = nullptr;
        Py_ssize_t size = 0;
        if (PyUnicode_Check(poly.ptr()))
            data = PyUnicode_AsUTF8AndSize(poly.ptr(), &size);
        else if (PyBytes_AsStringAndSize(poly.ptr(), const_cast<char **>(&data), &size) < 0)
            data = nullptr;
        if (data == nullptr) throw py::error_already_set();
        std::string_view text(data, size_t(size));
        py::gil_scoped_release unlocked;
        return call(text, nvars);
    }
    if (opt.format != mulmod10::notation::program) refuse("a monomial list has no notation");
    numbered list = numberedof(poly, nvars);
    int32_t k = int32_t(list.numbers.size());
    py::gil_scoped_release unlocked;
    return renumbered(call(list.monomials, k), list);
}

factorization factor(py::object poly, py::object nvars, py::object seed,
                     const std::string &notation, py::object threads)
{
    mulmod10::options opt = optionsof(seed, notation, threads);
    return oninput(poly, nvarsof(nvars), opt, [&](const auto &in, int32_t n) {
        return mulmod10::factor(in, n, opt);
    });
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
                   const std::string &notation, py::object threads)
{
    mulmod10::options opt = optionsof(seed, notation, threads);
    mulmod10::divisorsets r = oninput(poly, nvarsof(nvars), opt, [&](const auto &in, int32_t n) {
        return mulmod10::divisors(in, degree, n, opt);
    });
    return py::make_tuple(sideof(r.one), sideof(r.zero));
}

std::string pathof(py::handle path)
{
    return std::string(py::bytes(py::module_::import("os").attr("fsencode")(path)));
}

factorization factorfile(py::object path, py::object nvars, py::object seed,
                         const std::string &notation, py::object threads)
{
    int32_t n = nvarsof(nvars);
    mulmod10::options opt = optionsof(seed, notation, threads);
    std::string name = pathof(path);
    return unlocked([&] { return mulmod10::factorfile(name, n, opt); });
}

// The indices of paths, the largest file first (one that cannot be looked
// at counts as empty), so that no large file is left to start last.
std::vector<size_t> largestfirst(const std::vector<std::string> &paths)
{
    std::vector<std::pair<int64_t, size_t>> sized;
    for (size_t k = 0; k < paths.size(); k++) {
        struct stat st;
        sized.emplace_back(::stat(paths[k].c_str(), &st) == 0 ? -int64_t(st.st_size) : 0, k);
    }
    std::sort(sized.begin(), sized.end());
    std::vector<size_t> order;
    for (const auto &s : sized) order.push_back(s.second);
    return order;
}

// Every path factored, the paths shared out among the threads (each file on
// one thread when there are at least as many files as threads, else the
// threads left over shared among the calls); the results in the order of
// the paths.  A failure raises the first failing path's error once all
// have run.
py::list factorfiles(py::object paths, py::object nvars, py::object seed,
                     const std::string &notation, py::object threads)
{
    int32_t n = nvarsof(nvars);
    mulmod10::options opt = optionsof(seed, notation, threads);
    // One path given alone would be taken for its characters.
    if (PyUnicode_Check(paths.ptr()) || PyBytes_Check(paths.ptr()) ||
        PyObject_HasAttrString(paths.ptr(), "__fspath__"))
        throw py::type_error("paths is an iterable of paths, not one path");
    std::vector<std::string> names;
    for (py::handle path : py::iter(paths)) names.push_back(pathof(path));
    size_t count = names.size();
    std::vector<factorization> results(count);
    std::vector<std::exception_ptr> failures(count);
    {
        py::gil_scoped_release unlocked;
        int32_t total = opt.threads > 0 ? opt.threads : mulmod10::processors();
        size_t workers = std::min(count, size_t(total));
        opt.threads = workers ? std::max(1, total / int32_t(workers)) : 1;
        std::vector<size_t> order = largestfirst(names);
        std::atomic<size_t> next{0};
        auto work = [&] {
            for (size_t j; (j = next.fetch_add(1)) < count;) {
                size_t k = order[j];
                try {
                    results[k] = mulmod10::factorfile(names[k], n, opt);
                } catch (...) {
                    failures[k] = std::current_exception();
                }
            }
        };
        // This thread works too, so a thread that cannot be started only
        // leaves its share to the others.
        std::vector<std::thread> pool;
        for (size_t w = 1; w < workers; w++) {
            try {
                pool.emplace_back(work);
            } catch (const std::system_error &) {
                break;
            }
        }
        work();
        for (std::thread &t : pool) t.join();
    }
    for (const std::exception_ptr &failure : failures)
        if (failure) std::rethrow_exception(failure);
    py::list list;
    for (factorization &r : results) list.append(py::cast(std::move(r)));
    return list;
}

// The program on args (python -m facpoly ARGS): its exit status.  It writes
// to the process's standard output and error as the program does.
int32_t runprogram(py::iterable args)
{
    std::vector<std::string> words{"facpoly"};
    for (py::handle a : args) words.push_back(pathof(a));
    std::vector<char *> argv;
    for (std::string &w : words) argv.push_back(&w[0]);
    argv.push_back(nullptr);
    py::gil_scoped_release unlocked;
    return facpolymain(int(words.size()), argv.data());
}

} // namespace

PYBIND11_MODULE(_facpoly, m)
{
    m.doc() = "Factor multilinear polynomials over GF(2): the monomial content and the factors "
              "on pairwise disjoint variable sets.";
    m.attr("__version__") = FACPOLY_VERSION;

    py::register_exception_translator([](std::exception_ptr p) {
        try {
            if (p) std::rethrow_exception(p);
        } catch (const mulmod10::fileerror &e) {
            raiseoserror(e);
        } catch (const mulmod10::readerror &e) {
            // Where, as the other notations say it: [PATH:]LINE:COLUMN: message.
            std::string place = e.path().empty() ? "" : e.path() + ":";
            if (e.line()) place += std::to_string(e.line()) + ":" + std::to_string(e.column()) + ": ";
            raisevalueerror((place + e.what()).c_str());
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
        .def_property_readonly("names", &namesof,
                               "Each variable of the result (content and factors) by number: "
                               "its name in the input.")
        .def("variables", &variablenames, py::arg("i"),
             "The variables of factor i, ascending, by their names in the input.")
        .def_readonly("nvars", &factorization::nvars, "The variable count used.")
        .def_readonly("first", &factorization::first,
                      "The number of the first variable: 1 in the program's format, else 0.")
        .def_readonly("terms_read", &factorization::termsread, "Terms of the input.")
        .def_readonly("terms_left", &factorization::termsleft,
                      "Terms left when equal terms have cancelled in pairs.")
        .def("__len__", [](const factorization &r) { return r.factors.size(); })
        .def("__iter__", [](const factorization &r) { return py::iter(factorsof(r)); })
        .def("__getitem__",
             [](const factorization &r, int64_t k) {
                 return factorof(r.factors[factorindex(r, k)]);
             })
        .def("__getitem__",
             [](const factorization &r, py::slice k) {
                 return factorsof(r).attr("__getitem__")(k);
             })
        .def("__str__", &listing)
        .def("__repr__", &reprof)
        .def("__eq__", [](const factorization &a, const factorization &b) { return equal(a, b); })
        .def("__eq__", [](const factorization &, py::object) { return false; })
        .def("__hash__", &hashof)
        .def(py::pickle(&stateof, &fromstate));

    const char *common =
        "  nvars: the variable count, None for the largest variable number (+ 1 from 0).  "
        "seed: the generator's start (a non-zero integer below 2**64), None for the "
        "program's.  notation: \"program\" (the program's own format), \"anf\", "
        "\"monomials\" or \"bits\".  threads: 1 to 256, None for FACPOLY_THREADS, else every "
        "processor available; the result is the same for every count.  Bad input raises "
        "ValueError with the program's message; a file that cannot be opened or read raises "
        "OSError (FileNotFoundError, IsADirectoryError, ...) with errno and filename.";
    m.def("factor", &factor, py::arg("poly"), py::arg("nvars") = py::none(),
          py::arg("seed") = py::none(), py::arg("notation") = "program",
          py::arg("threads") = py::none(),
          (std::string("Factors poly: a str or bytes in the notation, or an iterable of "
                       "monomials, each an iterable of variable numbers (any from 0; () is 1), "
                       "which the result keeps.") +
           common)
              .c_str());
    m.def("divisors", &divisors, py::arg("poly"), py::arg("degree") = 2,
          py::arg("nvars") = py::none(), py::arg("seed") = py::none(),
          py::arg("notation") = "program", py::arg("threads") = py::none(),
          "The equations g = 1 of degree <= degree (1 or 2) that f = 1 and f = 0 imply, "
          "for poly as factor takes it: a tuple (one, zero), each None when f never takes "
          "that value, else a list of {\"g\": g as a list of monomials (numbered as "
          "factors are), \"degree\": 1 or 2, \"new\": whether the disjoint factorization "
          "does not give it directly}; the affine ones first, then the quadratic ones modulo "
          "the affine ones' multiples.  Every g is checked by multiplying out.  A size "
          "past the limits raises ValueError with the program's line.");
    m.def("factor_file", &factorfile, py::arg("path"), py::arg("nvars") = py::none(),
          py::arg("seed") = py::none(), py::arg("notation") = "program",
          py::arg("threads") = py::none(),
          (std::string("Factors the polynomial in the file at path, read as the program "
                       "reads it.") +
           common)
              .c_str());
    m.def("factor_files", &factorfiles, py::arg("paths"), py::arg("nvars") = py::none(),
          py::arg("seed") = py::none(), py::arg("notation") = "program",
          py::arg("threads") = py::none(),
          (std::string("factor_file of every path, the files shared out among the threads; "
                       "the results in the order of the paths.  The first failing path's "
                       "error is raised once all have run.") +
           common)
              .c_str());
    m.def("field_path", &mulmod10::fieldpathname,
          "field_path() -> str\n\nThe field path the products take (wide256, clmul128, pmull or "
          "loop), as facpoly --version names it; FACPOLY_FIELD may force one.");
    m.def("notations", &notationlist,
          "notations() -> list[tuple[str, str, int]]\n\nThe notations, each as (name for "
          "notation=, the program's --format name, the number of its first variable).");
    m.def("_main", &runprogram, py::arg("args"),
          "Runs the program facpoly on args (the arguments after its name): its exit status.");
}
