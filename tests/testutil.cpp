/*
 * Runs test bodies and the program itself in child processes, and builds, lists and frees
 * polynomials for the tests. Most process helpers go through forked, which collects the child's
 * standard output through a pipe and turns its end into a single status number; runwithinput uses
 * files instead, so that it can also feed input and keep standard error apart. Code that may exit
 * can thus be tested without ending the test run. The masking functions replace run times in
 * captured text so that two runs can be compared.
 */
#include "testutil.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Ends at end of file or on a read error. On a pipe, end of file comes only once every copy of the
// write end is closed.
std::string readall(int fd)
{
    std::string out;
    char chunk[4096];
    for (;;) {
        ssize_t got = read(fd, chunk, sizeof chunk);
        if (got <= 0) break;
        out.append(chunk, size_t(got));
    }
    return out;
}

// A signal is mapped as shells do it: SIGKILL, number 9, gives 137. Anything that is neither an
// exit nor a signal gives -1.
int statusof(int raw)
{
    if (WIFEXITED(raw)) return WEXITSTATUS(raw);
    if (WIFSIGNALED(raw)) return 128 + WTERMSIG(raw);
    return -1;
}

// Forks; the child sends its standard output into a pipe and runs body.
outcome forked(const std::function<void()> &body)
{
    int fds[2];
    if (pipe(fds) != 0) std::abort();
    // Text still buffered here would be copied into the child and written a second time, into the
    // pipe.
    std::fflush(stdout);
    pid_t pid = fork();
    if (pid < 0) std::abort();
    if (pid == 0) {
        close(fds[0]);
        dup2(fds[1], 1);
        close(fds[1]);
        body();
        std::fflush(stdout);
        // _exit skips the exit handlers, among them the one from tempfile, which would delete
        // files the parent still needs.
        _exit(0);
    }
    // The parent must drop its own write end, or readall would never see the end of the file.
    close(fds[1]);
    // Reading comes before waitpid: a child with more output than the pipe holds would block, and
    // waiting first would then never return.
    outcome result{0, readall(fds[0])};
    close(fds[0]);
    int raw = 0;
    waitpid(pid, &raw, 0);
    result.status = statusof(raw);
    return result;
}

// Replaces this (child) process by the program with these arguments.
[[noreturn]] void execprogram(const std::vector<std::string> &args)
{
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(FACPOLY_EXE));
    for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    execv(FACPOLY_EXE, argv.data());
    // Reached only when execv fails, since on success it doesn't return.
    _exit(127);
}

// Appends option to the sanitizer option list in the environment variable name.
void appendoption(const char *name, const char *option)
{
    const char *old = std::getenv(name);
    // Sanitizer options are separated by colons, so options already in the environment stay in
    // force.
    std::string value = old && *old ? std::string(old) + ":" + option : option;
    setenv(name, value.c_str(), 1);
}

} // namespace

outcome inchild(const std::function<void()> &fn)
{
    return forked(fn);
}

testing::AssertionResult exitswith(const std::function<void()> &fn, const std::string &line)
{
    outcome o = forked(fn);
    if (o.status == 1 && o.out == line) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "status " << o.status << ", printed \"" << o.out
                                       << "\", expected status 1 and \"" << line << "\"";
}

// Captures output within this process by pointing descriptor 1 at a temporary file while fn runs.
// The flush before keeps earlier text out of the capture, and the flush after must come before
// descriptor 1 is restored. If fn exits, so does the whole test run; inchild is for that case.
std::string printed(const std::function<void()> &fn)
{
    std::fflush(stdout);
    FILE *sink = std::tmpfile();
    int saved = dup(1);
    dup2(fileno(sink), 1);
    fn();
    std::fflush(stdout);
    dup2(saved, 1);
    close(saved);
    std::rewind(sink);
    std::string out;
    int ch;
    while ((ch = std::fgetc(sink)) != EOF) out.push_back(char(ch));
    std::fclose(sink);
    return out;
}

outcome runprogram(const std::vector<std::string> &args)
{
    return forked([&] { execprogram(args); });
}

namespace {

// In a child about to run the program: a sanitizer report ends it with
// reportstatus, and SIGALRM after seconds.
void bound(unsigned seconds)
{
    std::string exitcode = "exitcode=" + std::to_string(reportstatus);
    appendoption("ASAN_OPTIONS", exitcode.c_str());
    appendoption("UBSAN_OPTIONS", exitcode.c_str());
    // A pending alarm survives execv, so it limits the program itself. Statusof then reports 128
    // plus the number of SIGALRM.
    alarm(seconds);
}

// All that stream holds, from its start; closes it.
std::string readback(FILE *stream)
{
    // The child wrote through the same open file, so the shared position stands at the end of its
    // output.
    std::rewind(stream);
    std::string all;
    char chunk[4096];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, stream)) > 0) all.append(chunk, got);
    std::fclose(stream);
    return all;
}

} // namespace

outcome runbounded(const std::vector<std::string> &args, unsigned seconds)
{
    return forked([&] {
        bound(seconds);
        execprogram(args);
    });
}

// Both outputs go to files, so neither can fill up and block the child while the parent waits. The
// program gets 60 seconds.
fullrun runwithinput(const std::vector<std::string> &args, const std::string &input)
{
    std::string in = tempfile(input);
    FILE *out = std::tmpfile();
    FILE *err = std::tmpfile();
    if (out == nullptr || err == nullptr) std::abort();
    std::fflush(stdout);
    pid_t pid = fork();
    if (pid < 0) std::abort();
    if (pid == 0) {
        int fd = open(in.c_str(), O_RDONLY);
        if (fd < 0) _exit(127);
        dup2(fd, 0);
        dup2(fileno(out), 1);
        dup2(fileno(err), 2);
        bound(60);
        execprogram(args);
    }
    int raw = 0;
    waitpid(pid, &raw, 0);
    return fullrun{statusof(raw), readback(out), readback(err)};
}

void seedasdriver()
{
    mult = drivermult;
    seed = 1;
}

// Makes one draw for each entry of vars, which are indices from 0. Density 1 sets them all;
// density 0 is not allowed, as it would divide by zero.
std::vector<uint64_t> randomterm(std::mt19937_64 &rng, int32_t nvars,
                                 const std::vector<int32_t> &vars, uint64_t density)
{
    std::vector<uint64_t> t(size_t(termsize(nvars)), 0);
    for (int32_t v : vars)
        if (rng() % density == 0) t[size_t(v) / 64] |= uint64_t(1) << (v % 64);
    return t;
}

std::vector<int32_t> allvars(int32_t nvars)
{
    std::vector<int32_t> vars(static_cast<size_t>(nvars));
    for (int32_t i = 0; i < nvars; i++) vars[size_t(i)] = i;
    return vars;
}

std::string tempfile(const std::string &text)
{
    static std::vector<std::string> made;
    static bool registered = false;
    if (!registered) {
        registered = true;
        // Registered once, after the list was constructed, so at exit it runs before the list is
        // destroyed.
        std::atexit([] {
            for (const std::string &p : made) unlink(p.c_str());
        });
    }
    char path[] = "/tmp/facpolytestXXXXXX";
    int fd = mkstemp(path);
    if (fd < 0) std::abort();
    if (write(fd, text.data(), text.size()) != ssize_t(text.size())) std::abort();
    close(fd);
    made.push_back(path);
    return path;
}

// Masks the time in the last tally: "12 terms, 0.5 s" becomes "12 terms, # s". The 8 is the length
// of " terms, ". Text without such a line is returned unchanged.
std::string masktally(std::string err)
{
    size_t at = err.rfind(" terms, ");
    size_t end = err.find(" s\n", at);
    if (at == std::string::npos || end == std::string::npos) return err;
    return err.replace(at + 8, end - at - 8, "#");
}

// Works line by line and matches a prefix only at the line's start, so "time = 0.12" becomes "time
// = #". A last line without a newline stays without one.
std::string masktimes(const std::string &out)
{
    static const char *const prefixes[] = {"time = ", "facpoly: time=", "facpoly2: time="};
    std::string masked;
    size_t start = 0;
    while (start < out.size()) {
        size_t end = out.find('\n', start);
        end = end == std::string::npos ? out.size() : end + 1;
        std::string line = out.substr(start, end - start);
        for (const char *prefix : prefixes)
            if (line.rfind(prefix, 0) == 0) line = std::string(prefix) + "#" + (line.back() == '\n' ? "\n" : "");
        masked += line;
        start = end;
    }
    return masked;
}

// Variables count from 1 here, and an empty inner list is the constant term 1. Terms keep the
// given order, so sort the result where canonical order matters.
poly *makepoly(int nvars, std::initializer_list<std::initializer_list<int>> terms)
{
    poly *f = newpoly(nvars, int32_t(terms.size()));
    int32_t w = termsize(nvars);
    int32_t k = 0;
    for (const auto &term : terms) {
        for (int v : term) setbit(v - 1, f->terms + size_t(k) * w);
        k++;
    }
    return f;
}

// Copies the words, so the list stays valid after f is freed or changed.
std::vector<std::vector<uint64_t>> termlist(const poly *f)
{
    std::vector<std::vector<uint64_t>> out;
    int32_t w = termsize(f->nvars);
    for (int32_t k = 0; k < f->nterms; k++)
        out.emplace_back(f->terms + size_t(k) * w, f->terms + size_t(k + 1) * w);
    return out;
}

void freelist(polylist *list)
{
    while (list) {
        // The link must be read before its node is freed. The list owns its factors, so they go
        // too.
        polylist *next = list->next;
        freepoly(list->factor);
        std::free(list);
        list = next;
    }
}
