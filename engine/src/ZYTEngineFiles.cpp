// ZYTEngineFiles: removal over unlink(2).
#include "ZYTEngineFiles.h"

#include <cerrno>
#include <unistd.h>

namespace ZYTEngineFiles {

bool RemoveFile(const ZYTString& strPath) {
    return ::unlink(strPath.GetPtr()) == 0 || errno == ENOENT;
}

}  // namespace ZYTEngineFiles
