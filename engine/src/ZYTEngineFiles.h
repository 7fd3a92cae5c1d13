// ZYTEngineFiles.h - file-system helpers of the engine's build path that the
// library's file object does not cover.
#ifndef ZYT_ENGINE_FILES_H
#define ZYT_ENGINE_FILES_H

#include "ZYTString.h"

namespace ZYTEngineFiles {

// The directory separator. Directory settings end with it.
constexpr char kDirSeparator = '/';

// Removes the file at path; a missing file is not an error. Returns false
// only when an existing file could not be removed.
bool RemoveFile(const ZYTString& strPath);

}  // namespace ZYTEngineFiles

#endif  // ZYT_ENGINE_FILES_H
