// ZYTMimeTypes.h - the content type of a static file, chosen by its ending.
#ifndef ZYT_MIME_TYPES_H
#define ZYT_MIME_TYPES_H

#include <string_view>

// The content type for a file path or name, by the ending after its last "."
// compared without case ("page.HTML" gives "text/html; charset=utf-8").
// Unknown endings and names without one give "application/octet-stream".
// The text returned is static.
const char* ZYTMimeType(std::string_view path);

#endif  // ZYT_MIME_TYPES_H
