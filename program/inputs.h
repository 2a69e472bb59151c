// The inputs of one run of facpoly: the files named on the command line or
// in a list, the regular files below a directory, and the members of
// archives and compressed files, each handed on in the order of the run.
#ifndef FACPOLY_INPUTS_H
#define FACPOLY_INPUTS_H

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace facpolyrun {

// Where one input's bytes are: a file to open (path; "-" is standard
// input), bytes held in text (a small member of an archive), or a stream
// open on a larger member, valid only while the input is taken.  error, when
// not empty, is the line of an input that cannot be read at all (a damaged
// archive, a list or directory that cannot be read).
struct source {
    std::string name; // as printed: the path, or ARCHIVE:MEMBER
    std::string path;
    bool held = false;
    std::string text;
    FILE *stream = nullptr;
    int64_t size = -1; // bytes, when known
    std::string error;
    int32_t readerror = 0; // errno of a first read that failed
};

using taker = std::function<void(source &&)>;

// What the command line names: the paths in order, whether a directory
// stands for the regular files below it, the list of more paths (null for
// none; "-" is standard input) and whether that list is NUL-separated.
struct naming {
    char **paths;
    int32_t npaths;
    bool recursive;
    const char *list;
    bool nulls;
};

// Bytes that an input held in memory may have; a larger one is read as a
// stream, on all threads.
const int64_t heldmost = int64_t(1) << 20;

// Hands every input that names gives to take, in the run's order: each
// path, a directory (with recursive) as the regular files below it in name
// order, the list's paths after those of the command line, and each
// compressed file or archive as its members.
void eachinput(const naming &names, const taker &take);

// What the first bytes of the file at path say: packed when it starts as a
// compressed stream (gzip, bzip2, xz, zstd, lz4) or a binary archive (tar,
// zip, 7z, cpio) does, which a text file never does; plain for any other,
// also a file that is not regular or cannot be opened (its reader reports
// that); or -errno when the read of those bytes failed.
const int32_t plain = 0;
const int32_t packed = 1;
int32_t sniff(const std::string &path);

// Whether the first size bytes of a file (up to 512) are such a start.
bool packedbytes(const unsigned char *head, size_t size);

// An empty buffer for an input's bytes held in memory: one given back by an
// input done with it (its room kept, its pages in memory), else a new one.
// givebacktext takes such a buffer back; both may be called on any thread.
std::string sparetext();
void givebacktext(std::string &&text);

// Hands the members of the compressed file or archive at path to take, in
// archive order: a compressed file is one input named path, an archive's
// regular members are inputs named PATH:MEMBER.  A damaged archive ends
// with one input whose error says why.
void eachmember(const std::string &path, const taker &take);

} // namespace facpolyrun

#endif
