// ZYTEngineFiles.h - whole-file helpers of the engine's build path.
//
// The precompiler and the compiler driver read and write their files whole:
// a page source, a generated C++ file, a static-data file, a build log. These
// helpers do that over open(2) and report plain results, never exceptions, so
// that the callers can turn them into engine error codes.
#ifndef ZYT_ENGINE_FILES_H
#define ZYT_ENGINE_FILES_H

#include <cstdint>
#include <vector>

#include "ZYTString.h"

namespace ZYTEngineFiles {

// The directory separator. Directory settings end with it.
constexpr char kDirSeparator = '/';

enum class ReadResult {
    Ok,
    CannotOpen,  // the file does not exist or may not be opened for reading
    CannotRead,  // opened, but reading failed or the file exceeds 4 GiB - 1
};

// Replaces bytes with the whole content of the file at path.
ReadResult ReadFile(const ZYTString& strPath, std::vector<char>& bytes);

// Creates or truncates the file at path and writes count bytes to it.
// Returns false when the file cannot be created or not every byte could be
// written (a partial file may then remain).
bool WriteFile(const ZYTString& strPath, const char* pBytes, std::uint32_t dwCount);

// Removes the file at path; a missing file is not an error. Returns false
// only when an existing file could not be removed.
bool RemoveFile(const ZYTString& strPath);

// True when a file (of any kind) exists at path.
bool Exists(const ZYTString& strPath);

}  // namespace ZYTEngineFiles

#endif  // ZYT_ENGINE_FILES_H
