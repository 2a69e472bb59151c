// Compressed files and archives through libarchive, loaded on first use
// (dlopen of libarchive.so.13), so that a run that reads none neither loads
// it nor the libraries it needs.  Each member is read once: a small one
// into memory for the threads that factor several inputs at once, a larger
// one through a stream straight from the decompressor.
#include "inputs.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#if defined(FACPOLY_ARCHIVE)
#include <archive.h>
#include <archive_entry.h>
#include <dlfcn.h>
#include <sys/stat.h>
#endif

namespace facpolyrun {

namespace {

void failedarchive(const std::string &name, const std::string &why, const taker &take)
{
    source s;
    s.name = name;
    s.error = why;
    take(std::move(s));
}

} // namespace

#if !defined(FACPOLY_ARCHIVE)

void eachmember(const std::string &path, const taker &take)
{
    failedarchive(path, "a compressed file or archive, and this facpoly is built without "
                        "libarchive", take);
}

#else

namespace {

// The functions of libarchive that the reader calls.
struct archiveapi {
    decltype(&archive_read_new) readnew;
    decltype(&archive_read_support_filter_gzip) gzip;
    decltype(&archive_read_support_filter_bzip2) bzip2;
    decltype(&archive_read_support_filter_xz) xz;
    decltype(&archive_read_support_filter_zstd) zstd;
    decltype(&archive_read_support_filter_lz4) lz4;
    decltype(&archive_read_support_format_tar) tar;
    decltype(&archive_read_support_format_zip) zip;
    decltype(&archive_read_support_format_7zip) sevenzip;
    decltype(&archive_read_support_format_cpio) cpio;
    decltype(&archive_read_support_format_raw) raw;
    decltype(&archive_read_open_filename) openfile;
    decltype(&archive_read_next_header) nextheader;
    decltype(&archive_read_data_block) readblock;
    decltype(&archive_error_string) errorstring;
    decltype(&archive_format) format;
    decltype(&archive_read_free) readfree;
    decltype(&archive_entry_pathname) pathname;
    decltype(&archive_entry_filetype) filetype;
    decltype(&archive_entry_size) entrysize;
    decltype(&archive_entry_size_is_set) sizeisset;
};

const char libraryname[] = "libarchive.so.13";

// Resolves one function into *slot; false when the library lacks it.
template <class F> bool resolve(void *library, const char *name, F *slot)
{
    *slot = reinterpret_cast<F>(dlsym(library, name));
    return *slot != nullptr;
}

// The library's functions, loaded on the first call (by the run's one
// reading thread); null with *why set when it cannot be loaded.
const archiveapi *loadapi(std::string *why)
{
    static archiveapi api;
    static int32_t state = 0; // 0 not tried, 1 loaded, -1 failed
    static std::string failure;
    if (state == 0) {
        void *lib = dlopen(libraryname, RTLD_NOW | RTLD_LOCAL);
        bool ok = lib != nullptr && resolve(lib, "archive_read_new", &api.readnew) &&
                  resolve(lib, "archive_read_support_filter_gzip", &api.gzip) &&
                  resolve(lib, "archive_read_support_filter_bzip2", &api.bzip2) &&
                  resolve(lib, "archive_read_support_filter_xz", &api.xz) &&
                  resolve(lib, "archive_read_support_filter_zstd", &api.zstd) &&
                  resolve(lib, "archive_read_support_filter_lz4", &api.lz4) &&
                  resolve(lib, "archive_read_support_format_tar", &api.tar) &&
                  resolve(lib, "archive_read_support_format_zip", &api.zip) &&
                  resolve(lib, "archive_read_support_format_7zip", &api.sevenzip) &&
                  resolve(lib, "archive_read_support_format_cpio", &api.cpio) &&
                  resolve(lib, "archive_read_support_format_raw", &api.raw) &&
                  resolve(lib, "archive_read_open_filename", &api.openfile) &&
                  resolve(lib, "archive_read_next_header", &api.nextheader) &&
                  resolve(lib, "archive_read_data_block", &api.readblock) &&
                  resolve(lib, "archive_error_string", &api.errorstring) &&
                  resolve(lib, "archive_format", &api.format) &&
                  resolve(lib, "archive_read_free", &api.readfree) &&
                  resolve(lib, "archive_entry_pathname", &api.pathname) &&
                  resolve(lib, "archive_entry_filetype", &api.filetype) &&
                  resolve(lib, "archive_entry_size", &api.entrysize) &&
                  resolve(lib, "archive_entry_size_is_set", &api.sizeisset);
        state = ok ? 1 : -1;
        if (!ok) {
            const char *reason = dlerror();
            failure = std::string("a compressed file or archive, and ") + libraryname +
                      " cannot be loaded" + (reason ? std::string(": ") + reason : "");
        }
    }
    if (state < 0) *why = failure;
    return state > 0 ? &api : nullptr;
}

// One archive open for reading.
class reader {
public:
    reader(const archiveapi &api, const std::string &path) : api(api), path(path)
    {
        a = api.readnew();
        if (a == nullptr) return;
        // Only the compressed streams and binary archives that the first
        // bytes told apart: none of libarchive's text formats.
        api.gzip(a);
        api.bzip2(a);
        api.xz(a);
        api.zstd(a);
        api.lz4(a);
        api.tar(a);
        api.zip(a);
        api.sevenzip(a);
        api.cpio(a);
        api.raw(a);
        opened = api.openfile(a, path.c_str(), 1 << 16) == ARCHIVE_OK;
    }
    ~reader()
    {
        if (a) api.readfree(a);
    }
    reader(const reader &) = delete;
    reader &operator=(const reader &) = delete;

    // The reason of the last failure, as the library words it.
    std::string why() const
    {
        const char *text = a ? api.errorstring(a) : nullptr;
        return std::string("damaged compressed file or archive: ") +
               (text ? text : a ? "unknown failure" : "out of memory");
    }

    // Every member in order to take; false (why() says why) when the
    // archive is damaged.
    bool members(const taker &take);

    // The member's next bytes as the decompressor holds them (valid until
    // the next call), appended to text, which a sparse member's holes
    // fill with zeros; false at its end or when it cannot be read (broken).
    bool more(std::string &text)
    {
        const void *data;
        size_t size;
        la_int64_t offset;
        int status = api.readblock(a, &data, &size, &offset);
        if (status == ARCHIVE_EOF) return false;
        if (status < ARCHIVE_WARN || offset < done) {
            broken = true;
            return false;
        }
        text.append(size_t(offset - done), '\0');
        text.append(static_cast<const char *>(data), size);
        done = offset + la_int64_t(size);
        return true;
    }

private:
    bool member(archive_entry *entry, const taker &take);

    const archiveapi &api;
    std::string path;
    archive *a = nullptr;
    la_int64_t done = 0; // the member's bytes handed on so far

public:
    bool opened = false;
    bool broken = false;
};

// The stream on a member too large to hold: the bytes read already, then
// the rest from the decompressor, a block at a time through text.
struct memberstream {
    reader *from;
    std::string text;
    size_t at;
};

ssize_t readmember(void *cookie, char *out, size_t want)
{
    auto *m = static_cast<memberstream *>(cookie);
    if (m->at == m->text.size()) {
        m->text.clear();
        m->at = 0;
        if (!m->from->more(m->text)) {
            if (m->from->broken) errno = EIO;
            return m->from->broken ? -1 : 0;
        }
    }
    size_t n = std::min(want, m->text.size() - m->at);
    std::memcpy(out, m->text.data() + m->at, n);
    m->at += n;
    return ssize_t(n);
}

int closemember(void *)
{
    return 0;
}

bool reader::member(archive_entry *entry, const taker &take)
{
    source s;
    done = 0;
    s.name = api.format(a) == ARCHIVE_FORMAT_RAW ? path : path + ":" + api.pathname(entry);
    if (api.sizeisset(entry)) s.size = int64_t(api.entrysize(entry));
    // A member is held when it fits, in a buffer that an input before it
    // has given back.
    std::string text = sparetext();
    if (s.size >= 0 && s.size <= heldmost) text.reserve(size_t(s.size));
    bool ended = false;
    while (!ended && text.size() <= size_t(heldmost)) ended = !more(text);
    if (broken) return false;
    if (ended) {
        s.held = true;
        s.size = int64_t(text.size());
        s.text = std::move(text);
        take(std::move(s));
        return true;
    }
    memberstream m{this, std::move(text), 0};
    cookie_io_functions_t io{readmember, nullptr, nullptr, closemember};
    s.stream = fopencookie(&m, "r", io);
    if (s.stream == nullptr) {
        s.error = "out of memory";
        take(std::move(s));
        return true;
    }
    // The stream is read while the input is taken, and closed after it.
    FILE *stream = s.stream;
    take(std::move(s));
    std::fclose(stream);
    return !broken;
}

bool reader::members(const taker &take)
{
    if (!opened) return false;
    archive_entry *entry;
    for (;;) {
        int status = api.nextheader(a, &entry);
        if (status == ARCHIVE_EOF) return true;
        if (status < ARCHIVE_WARN) return false;
        if (api.filetype(entry) != AE_IFREG && api.format(a) != ARCHIVE_FORMAT_RAW) continue;
        if (!member(entry, take)) return false;
    }
}

} // namespace

void eachmember(const std::string &path, const taker &take)
{
    std::string why;
    const archiveapi *api = loadapi(&why);
    if (api == nullptr) {
        failedarchive(path, why, take);
        return;
    }
    reader r(*api, path);
    if (!r.members(take)) failedarchive(path, r.why(), take);
}

#endif

} // namespace facpolyrun
