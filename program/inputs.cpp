// The run's inputs in order: paths of the command line and of a list,
// directories walked in name order, compressed files and archives told
// from their first bytes and handed to the archive reader.
#include "inputs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>

namespace facpolyrun {

namespace {

bool startswith(const unsigned char *head, size_t size, const char *magic, size_t len)
{
    return size >= len && std::memcmp(head, magic, len) == 0;
}

// Whether head[from, from + count) are digits of the given base (8 or 16).
bool digitsof(const unsigned char *head, size_t size, size_t from, size_t count, int32_t base)
{
    if (size < from + count) return false;
    for (size_t k = from; k < from + count; k++) {
        unsigned char c = head[k];
        bool octal = c >= '0' && c <= '7';
        bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!(base == 8 ? octal : hex)) return false;
    }
    return true;
}

// A tar header: "ustar" at 257 and a checksum that holds (the sum of the
// header's bytes, its own field counted as blanks), which no text has by
// chance.
bool tarheader(const unsigned char *head, size_t size)
{
    if (size < 512 || std::memcmp(head + 257, "ustar", 5) != 0) return false;
    uint32_t sum = 0, stored = 0;
    for (size_t k = 0; k < 512; k++) sum += k >= 148 && k < 156 ? ' ' : head[k];
    size_t k = 148;
    while (k < 156 && head[k] == ' ') k++;
    if (k == 156 || head[k] < '0' || head[k] > '7') return false;
    for (; k < 156 && head[k] >= '0' && head[k] <= '7'; k++) stored = stored * 8 + (head[k] - '0');
    return stored == sum;
}

// A cpio header: the portable (octal) or the new (hex) ASCII header with
// the digits that follow its magic, or the old binary one.
bool cpioheader(const unsigned char *head, size_t size)
{
    if (startswith(head, size, "070707", 6)) return digitsof(head, size, 6, 70, 8);
    if (startswith(head, size, "070701", 6) || startswith(head, size, "070702", 6))
        return digitsof(head, size, 6, 104, 16);
    return startswith(head, size, "\x71\xc7", 2) || startswith(head, size, "\xc7\x71", 2);
}

// A bzip2 stream: "BZh", the block size digit, then a block's or the
// stream end's magic.
bool bzip2stream(const unsigned char *head, size_t size)
{
    if (size < 10 || !startswith(head, size, "BZh", 3) || head[3] < '1' || head[3] > '9')
        return false;
    return std::memcmp(head + 4, "\x31\x41\x59\x26\x53\x59", 6) == 0 ||
           std::memcmp(head + 4, "\x17\x72\x45\x38\x50\x90", 6) == 0;
}

void addpath(const std::string &path, const taker &take)
{
    int32_t kind = sniff(path);
    if (kind == packed) {
        eachmember(path, take);
        return;
    }
    source s;
    s.name = s.path = path;
    s.readerror = kind < 0 ? -kind : 0;
    take(std::move(s));
}

// An input that cannot be read at all: name and the line that says why.
void failedinput(const std::string &name, const char *what, const taker &take)
{
    source s;
    s.name = name;
    s.error = std::string(what) + ": " + std::strerror(errno);
    take(std::move(s));
}

// The regular files below dir in name order (the entries of each directory
// sorted by name, a directory's files where its name sorts); symbolic links
// to directories are not followed, so that a walk ends.
void walk(const std::string &dir, const taker &take)
{
    DIR *d = opendir(dir.c_str());
    if (d == nullptr) {
        failedinput(dir, "cannot read the directory", take);
        return;
    }
    std::vector<std::string> names;
    while (dirent *e = readdir(d))
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
            names.emplace_back(e->d_name);
    closedir(d);
    std::sort(names.begin(), names.end());
    std::string prefix = dir.empty() || dir.back() == '/' ? dir : dir + "/";
    for (const std::string &name : names) {
        std::string path = prefix + name;
        struct stat st;
        if (lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            walk(path, take);
            continue;
        }
        if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) addpath(path, take);
    }
}

void named(const std::string &path, bool recursive, const taker &take)
{
    struct stat st;
    if (recursive && path != "-" && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        walk(path, take);
        return;
    }
    addpath(path, take);
}

// The paths of the list, one a line (or NUL-separated); empty entries are
// left out.
void listed(const naming &names, const taker &take)
{
    bool standard = std::strcmp(names.list, "-") == 0;
    FILE *list = standard ? stdin : std::fopen(names.list, "r");
    if (list == nullptr) {
        failedinput(names.list, "cannot open the list", take);
        return;
    }
    int32_t separator = names.nulls ? 0 : '\n';
    std::string path;
    for (int c; (c = std::getc(list)) != EOF;) {
        if (c != separator) {
            path.push_back(char(c));
            continue;
        }
        if (!path.empty()) named(path, names.recursive, take);
        path.clear();
    }
    if (std::ferror(list))
        failedinput(names.list, "cannot read the list", take);
    else if (!path.empty())
        named(path, names.recursive, take);
    if (!standard) std::fclose(list);
}

// Buffers given back: at most sparemost, none much larger than a held
// input, so that what they keep stays below the inputs in flight.
const size_t sparemost = 32;
std::mutex sparelock;
std::vector<std::string> spares;

} // namespace

std::string sparetext()
{
    std::lock_guard<std::mutex> hold(sparelock);
    if (spares.empty()) return std::string();
    std::string text = std::move(spares.back());
    spares.pop_back();
    text.clear();
    return text;
}

void givebacktext(std::string &&text)
{
    if (text.capacity() == 0 || text.capacity() > size_t(2 * heldmost)) return;
    std::lock_guard<std::mutex> hold(sparelock);
    if (spares.size() < sparemost) spares.push_back(std::move(text));
}

bool packedbytes(const unsigned char *head, size_t size)
{
    return startswith(head, size, "\x1f\x8b", 2) ||                 // gzip
           bzip2stream(head, size) ||                               // bzip2
           startswith(head, size, "\xfd" "7zXZ\0", 6) ||            // xz
           startswith(head, size, "\x28\xb5\x2f\xfd", 4) ||         // zstd
           startswith(head, size, "\x04\x22\x4d\x18", 4) ||         // lz4 frame
           startswith(head, size, "\x02\x21\x4c\x18", 4) ||         // lz4 legacy
           startswith(head, size, "PK\x03\x04", 4) ||               // zip
           startswith(head, size, "PK\x05\x06", 4) ||               // empty zip
           startswith(head, size, "7z\xbc\xaf\x27\x1c", 6) ||       // 7z
           tarheader(head, size) || cpioheader(head, size);
}

int32_t sniff(const std::string &path)
{
    if (path == "-") return plain;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return plain;
    struct stat st;
    unsigned char head[512];
    ssize_t got = 0;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) got = pread(fd, head, sizeof head, 0);
    int32_t errnum = errno;
    close(fd);
    if (got < 0) return -errnum;
    return got > 0 && packedbytes(head, size_t(got)) ? packed : plain;
}

void eachinput(const naming &names, const taker &take)
{
    for (int32_t k = 0; k < names.npaths; k++) named(names.paths[k], names.recursive, take);
    if (names.list) listed(names, take);
}

} // namespace facpolyrun
