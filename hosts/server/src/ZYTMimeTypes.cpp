/*
 * Maps a file path to a content type with a linear search of a fixed table of lowercase endings,
 * compared without case. The table's strings are literals, so the pointer returned stays valid for
 * the program's run.
 */
#include "ZYTMimeTypes.h"

#include <cctype>

namespace {

struct MimeType {
    const char* ending;
    const char* type;
};

// Text types carry a charset: the sample site and most pages today are
// UTF-8, and without one browsers guess from the bytes.
const MimeType kTypes[] = {
    {"html", "text/html; charset=utf-8"},
    {"htm", "text/html; charset=utf-8"},
    {"css", "text/css; charset=utf-8"},
    {"js", "text/javascript; charset=utf-8"},
    {"mjs", "text/javascript; charset=utf-8"},
    {"json", "application/json"},
    {"txt", "text/plain; charset=utf-8"},
    {"log", "text/plain; charset=utf-8"},
    {"md", "text/markdown; charset=utf-8"},
    {"csv", "text/csv; charset=utf-8"},
    {"xml", "application/xml"},
    {"svg", "image/svg+xml"},
    {"png", "image/png"},
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"gif", "image/gif"},
    {"webp", "image/webp"},
    {"avif", "image/avif"},
    {"ico", "image/vnd.microsoft.icon"},
    {"bmp", "image/bmp"},
    {"pdf", "application/pdf"},
    {"zip", "application/zip"},
    {"gz", "application/gzip"},
    {"tar", "application/x-tar"},
    {"wasm", "application/wasm"},
    {"woff", "font/woff"},
    {"woff2", "font/woff2"},
    {"ttf", "font/ttf"},
    {"otf", "font/otf"},
    {"mp3", "audio/mpeg"},
    {"ogg", "audio/ogg"},
    {"wav", "audio/wav"},
    {"mp4", "video/mp4"},
    {"webm", "video/webm"},
};

// Only a is lowercased, so table entries must be lowercase; true only when both end together, so
// "htm" does not match "html", nor "html" "htm".
bool EqualNoCase(std::string_view a, const char* b) {
    std::size_t i = 0;
    for (; i < a.size() && b[i] != 0; ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != b[i]) {
            return false;
        }
    }
    return i == a.size() && b[i] == 0;
}

}  // namespace

const char* ZYTMimeType(std::string_view path) {
    // The last "." or "/" decides: "dir.d/README" has "/" last, so it has no ending and gets
    // octet-stream, while "a.tar.gz" gives "gz". A trailing dot leaves an empty ending, which
    // matches no entry.
    std::size_t dot = path.find_last_of("./");
    if (dot != std::string_view::npos && path[dot] == '.') {
        std::string_view ending = path.substr(dot + 1);
        for (const MimeType& t : kTypes) {
            if (EqualNoCase(ending, t.ending)) {
                return t.type;
            }
        }
    }
    return "application/octet-stream";
}
