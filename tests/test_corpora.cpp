// Runs of many inputs end to end: one result per input and --merge, a list
// of files (--files-from, --null), a directory walked (-r), compressed
// files and archives (gzip, xz, tar.gz), a damaged one, --summary and the
// JSON structure; each case on one thread and on several, to the byte.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "testutil.h"

namespace {

// A directory of inputs, made once: two monomial files, the same packed in
// every way the cases read, a damaged archive, lists of paths.
class corpus {
public:
    corpus()
    {
        char pattern[] = "/tmp/facpolycorpusXXXXXX";
        if (mkdtemp(pattern) == nullptr) std::abort();
        dir = pattern;
        write("a.txt", "0 1\n0 2\n1 3\n2 3\n");
        write("tree/b.txt", "5 6\n5\n");
        write("tree/sub/c.txt", "\n\n7\n");
        write("p.txt", "x1*x3+x1*x4;");
        write("bad.txt", "x1+y2;");
        write("far1.txt", "x1*x536870911+x1;");
        write("far2.txt", "x2*x536870911+x2;");
        write("list", dir + "/tree/b.txt\n" + dir + "/a.txt\n");
        write("nulls", dir + "/a.txt" + std::string(1, '\0') + dir + "/tree/b.txt");
        // More than a member held in memory: read through a stream.
        std::string pairs;
        for (int32_t k = 0; k < 300000; k++) pairs += "0 1\n";
        write("big.txt", pairs + "2\n");
        shell("gzip -c a.txt > a.gz && xz -c tree/b.txt > b.xz && "
              "tar -czf t.tar.gz a.txt tree && head -c 100 t.tar.gz > bad.tar.gz && "
              "tar -czf big.tar.gz big.txt a.txt && rm big.txt");
    }
    ~corpus() { shell("cd / && rm -rf '" + dir + "'"); }

    // text with "$D" replaced by the directory.
    std::string at(std::string text) const
    {
        for (size_t k; (k = text.find("$D")) != std::string::npos;) text.replace(k, 2, dir);
        return text;
    }

private:
    void write(const std::string &name, const std::string &text)
    {
        std::string path = dir + "/" + name;
        shell("mkdir -p \"$(dirname '" + path + "')\"");
        std::ofstream(path, std::ios::binary) << text;
    }
    void shell(const std::string &command)
    {
        if (std::system(("cd '" + dir + "' && " + command).c_str()) != 0) std::abort();
    }

    std::string dir;
};

struct corpuscase {
    std::vector<std::string> args; // "$D" is the corpus directory
    std::string out, err;
    int status;
    int build = 0; // 1: a case of a build with libarchive, -1: of one without
};

// Whether this build reads compressed files and archives.
#if defined(FACPOLY_ARCHIVE)
const bool packing = true;
#else
const bool packing = false;
#endif

const char listed[] = "f1 := x3+x0;\nf2 := x2+x1;\n";   // a.txt
const char listedb[] = "f1 := x6+1;\nf2 := x5;\n";       // tree/b.txt
const char listedc[] = "f1 := x7+1;\n";                  // tree/sub/c.txt
const char warnc[] =
    "$D/tree/sub/c.txt:1: warning: 2 empty lines before the first monomial: read as the "
    "constant 1, once\n";

TEST(corpora, inputsandoptions)
{
    corpus c;
    const std::string m = "--format=monomials";
    const corpuscase cases[] = {
        // Each file its own polynomial; --merge their sum.
        {{m, "--quiet", "$D/a.txt", "$D/tree/b.txt"}, listed + std::string(listedb), "", 0},
        {{m, "--quiet", "--merge", "$D/a.txt", "$D/tree/b.txt"},
         "f1 := x5*x6+x5+x2*x3+x1*x3+x0*x2+x0*x1;\n", "", 0},
        // A merged input that fails is its own line (a JSON object with
        // --json), the others read, nothing factored.
        {{"--merge", "--json", "5", "$D/p.txt", "$D/bad.txt"},
         "{\"index\": 1, \"file\": \"$D/bad.txt\", \"error\": \"generror: expecting "
         "unexpected variable but got y\"}\n",
         "", 1},
        {{"--merge", "5", "$D/bad.txt", "$D/p.txt"},
         "generror: expecting unexpected variable but got y\n", "", 1},
        {{"--merge", "--quiet", "5", "$D/p.txt", "$D/p.txt", "$D/p.txt"},
         "f1 := x4+x3;\nf2 := x1;\n", "", 0},
        // Merged terms cost the words their variables use, not the count
        // declared (each full term of this N would take 64 MB).
        {{"--merge", "--quiet", "536870911", "$D/far1.txt", "$D/far2.txt"},
         "f1 := x2+x1;\nf2 := x536870911+1;\n", "", 0},
        // A list of paths, one a line or NUL-separated, after the operands.
        {{m, "--quiet", "--files-from=$D/list"}, listedb + std::string(listed), "", 0},
        {{m, "--quiet", "--null", "--files-from", "$D/nulls", "$D/tree/sub/c.txt"},
         listedc + std::string(listed) + listedb, warnc, 0},
        // A directory walked in name order, as --summary and JSON lines.
        {{m, "--summary", "-r", "$D/tree"},
         "n=7 file=$D/tree/b.txt\n#f = 2\ntime = #\ncontent: x5\n"
         "f1: terms=2 degree=1 variables=x6\n"
         "n=8 file=$D/tree/sub/c.txt\n#f = 2\ntime = #\ncontent: 1\n"
         "f1: terms=2 degree=1 variables=x7\n",
         warnc + std::string("facpoly: 2 inputs: 2 right, 0 failed, 1 nontrivial, 4 terms, # s\n"),
         0},
        {{m, "--json", "--summary", "-r", "--quiet", "$D/tree"},
         "{\"index\": 1, \"file\": \"$D/tree/b.txt\", \"n\": 7, \"terms_read\": 2, \"terms\": 2, "
         "\"content\": \"x5\", \"factors\": [{\"variables\": [\"x6\"], \"terms\": 2, "
         "\"degree\": 1}]}\n"
         "{\"index\": 2, \"file\": \"$D/tree/sub/c.txt\", \"n\": 8, \"terms_read\": 2, "
         "\"terms\": 2, \"content\": \"\", \"factors\": [{\"variables\": [\"x7\"], \"terms\": 2, "
         "\"degree\": 1}]}\n",
         warnc, 0},
        // Compressed files are one input each, an archive's members theirs.
        {{m, "--quiet", "$D/a.gz", "$D/b.xz"}, listed + std::string(listedb), "", 0, 1},
        {{m, "--json", "--quiet", "$D/t.tar.gz"},
         "{\"index\": 1, \"file\": \"$D/t.tar.gz:a.txt\", \"n\": 4, \"terms_read\": 4, "
         "\"terms\": 4, \"content\": \"\", \"factors\": [\"x3+x0\", \"x2+x1\"], \"structure\": "
         "[{\"variables\": [\"x0\", \"x3\"], \"terms\": 2, \"degree\": 1}, {\"variables\": "
         "[\"x1\", \"x2\"], \"terms\": 2, \"degree\": 1}]}\n"
         "{\"index\": 2, \"file\": \"$D/t.tar.gz:tree/b.txt\", \"n\": 7, \"terms_read\": 2, "
         "\"terms\": 2, \"content\": \"x5\", \"factors\": [\"x6+1\"], \"structure\": "
         "[{\"variables\": [\"x6\"], \"terms\": 2, \"degree\": 1}]}\n"
         "{\"index\": 3, \"file\": \"$D/t.tar.gz:tree/sub/c.txt\", \"n\": 8, \"terms_read\": 2, "
         "\"terms\": 2, \"content\": \"\", \"factors\": [\"x7+1\"], \"structure\": "
         "[{\"variables\": [\"x7\"], \"terms\": 2, \"degree\": 1}]}\n",
         "$D/t.tar.gz:tree/sub/c.txt:1: warning: 2 empty lines before the first monomial: read "
         "as the constant 1, once\n",
         0, 1},
        // A member too large to hold, read as a stream, then a small one.
        {{m, "--json", "--summary", "--quiet", "$D/big.tar.gz"},
         "{\"index\": 1, \"file\": \"$D/big.tar.gz:big.txt\", \"n\": 3, \"terms_read\": 300001, "
         "\"terms\": 1, \"content\": \"x2\", \"factors\": []}\n"
         "{\"index\": 2, \"file\": \"$D/big.tar.gz:a.txt\", \"n\": 4, \"terms_read\": 4, "
         "\"terms\": 4, \"content\": \"\", \"factors\": [{\"variables\": [\"x0\", \"x3\"], "
         "\"terms\": 2, \"degree\": 1}, {\"variables\": [\"x1\", \"x2\"], \"terms\": 2, "
         "\"degree\": 1}]}\n",
         "", 0, 1},
        // A damaged archive: one line, status 1, and the run goes on.
        {{m, "$D/bad.tar.gz", "--quiet", "$D/a.txt"}, listed,
         "$D/bad.tar.gz: damaged compressed file or archive: truncated gzip input\n", 1, 1},
        // Without libarchive a compressed file still reads as what it is.
        {{m, "--quiet", "$D/a.gz"}, "",
         "$D/a.gz: a compressed file or archive, and this facpoly is built without libarchive\n",
         1, -1},
    };
    for (const corpuscase &k : cases) {
        if (k.build == (packing ? -1 : 1)) continue;
        for (const char *threads : {"--threads=1", "--threads=4"}) {
            std::vector<std::string> args{threads};
            for (const std::string &a : k.args) args.push_back(c.at(a));
            std::string trace = "facpoly";
            for (const std::string &a : args) trace += " " + a;
            SCOPED_TRACE(trace);
            fullrun r = runwithinput(args, "");
            EXPECT_EQ(masktimes(r.out), c.at(k.out));
            EXPECT_EQ(masktally(r.err), c.at(k.err));
            EXPECT_EQ(r.status, k.status);
        }
    }
}

} // namespace
