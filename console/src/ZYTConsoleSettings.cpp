// Loading, checking and saving the console's settings.
#include "ZYTConsoleSettings.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <vector>

#include "ZYTConfig.h"

namespace {

// Indexed by ZYTConsoleField, so the rows must keep the enum's order. Only the five path rows have
// a check name, and those are the fields ValidateConsoleSettings checks.
const ZYTConsoleFieldInfo kFields[FIELD_COUNT] = {
    {"EnginePath", "Engine dir.:", "Engine Path", ZYTConsoleChooser::SELECT_DIRECTORY},
    {"ModulesPath", "Modules dir.:", "Modules Path", ZYTConsoleChooser::SELECT_DIRECTORY},
    {"INCLUDE", "Inlude path:", "Include Path", ZYTConsoleChooser::ADD_DIRECTORY},
    {"LIB", "Lib path:", "Lib Path", ZYTConsoleChooser::ADD_DIRECTORY},
    {"PATH", "Execution path:", "Path", ZYTConsoleChooser::ADD_DIRECTORY},
    {"SessionManagerPath", "Session Manager:", nullptr, ZYTConsoleChooser::OPEN_FILE},
    {"AppManagerPath", "Application Manager:", nullptr, ZYTConsoleChooser::OPEN_FILE},
    {"CompilerCmdLine", "Compiler command line:", nullptr, ZYTConsoleChooser::NONE},
    {"LinkerCmdLine", "Linker command line:", nullptr, ZYTConsoleChooser::NONE},
    {"ModulePoolingTime", "Module timeout:", nullptr, ZYTConsoleChooser::NONE},
};

// The list separator of "INCLUDE", "LIB" and "PATH", as the engine reads them.
const char kListSeparator = ':';

// The leading decimal digits of the text, at most 4294967295.
std::uint32_t LeadingNumber(const std::string& str) {
    // 64 bits hold the largest step before the cap, 4294967295 * 10 + 9, without wrapping. For
    // example, "15 minutes" gives 15 and "" gives 0.
    std::uint64_t n = 0;
    for (char c : str) {
        if (!std::isdigit(static_cast<unsigned char>(c))) {
            break;
        }
        n = n * 10 + static_cast<std::uint64_t>(c - '0');
        // Caps as soon as the value passes 32 bits, so "99999999999" gives 4294967295.
        if (n > 0xFFFFFFFFu) {
            return 0xFFFFFFFFu;
        }
    }
    return static_cast<std::uint32_t>(n);
}

std::string Upper(std::string str) {
    for (char& c : str) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return str;
}

// stat follows symbolic links, so a link to a directory counts as a directory.
bool IsDirectory(const std::string& strPath) {
    struct stat st;
    return ::stat(strPath.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Every non-empty piece of the list names an existing directory.
bool IsDirectoryList(const std::string& strList, const std::string& strBaseDir) {
    std::string::size_type begin = 0;
    for (;;) {
        std::string::size_type end = strList.find(kListSeparator, begin);
        // For the last piece, end is npos and the piece runs to the end of the list.
        std::string strPiece =
            strList.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
        if (!strPiece.empty()) {
            // A relative piece is joined to the base, with a "/" only when the base lacks one. For
            // example, base "/x/" and piece "a" give "/x/a". With an empty base, the piece stays
            // relative to the working directory.
            if (strPiece[0] != '/' && !strBaseDir.empty()) {
                strPiece = strBaseDir + (strBaseDir.back() == '/' ? "" : "/") + strPiece;
            }
            if (!IsDirectory(strPiece)) {
                return false;
            }
        }
        // A trailing ":" leaves an empty last piece, which is skipped, so the list still passes.
        if (end == std::string::npos) {
            return true;
        }
        begin = end + 1;
    }
}

// The file a save replaces: the target of a symbolic link, else the path.
std::string SaveTarget(const std::string& strFile) {
    struct stat st;
    // lstat looks at the name itself. realpath resolves the whole chain, so the rename replaces
    // the real file and the link stays. If realpath fails, the link's own path is used.
    if (::lstat(strFile.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        char szReal[PATH_MAX];
        if (::realpath(strFile.c_str(), szReal) != nullptr) {
            return szReal;
        }
    }
    return strFile;
}

// Removes the temporary file unless it was renamed into place.
class TempFile {
public:
    explicit TempFile(std::string strPath) : m_strPath(std::move(strPath)) {}
    ~TempFile() {
        if (!m_bKept) {
            ::unlink(m_strPath.c_str());
        }
    }
    // Not copyable, so only one object can unlink the path.
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    const std::string& Path() const { return m_strPath; }
    void Keep() { m_bKept = true; }

private:
    std::string m_strPath;
    bool m_bKept = false;
};

// Gives the written file its final owner and mode and flushes it to disk.
bool FinishTempFile(const std::string& strPath, const struct stat* pOld) {
    // O_NOFOLLOW makes the open fail if the name is a symbolic link.
    int fd = ::open(strPath.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        return false;
    }
    bool bOk = true;
    mode_t mode;
    if (pOld != nullptr) {
        // 07777 keeps the permission bits together with the set-ID and sticky bits.
        mode = pOld->st_mode & 07777;
        // Changing to the owner the file already has is allowed to its owner.
        bOk = ::fchown(fd, pOld->st_uid, pOld->st_gid) == 0;
    } else {
        // A new file gets the mode any new file of this process would get.
        mode_t mask = ::umask(0);
        ::umask(mask);
        // umask can only be read by setting it, so it is put back at once. For example, mask 022
        // gives 0644.
        mode = 0666 & ~mask;
    }
    // The mode is set after the owner, because a change of owner may clear set-ID bits. fsync puts
    // the content on disk before the rename makes it visible.
    bOk = bOk && ::fchmod(fd, mode) == 0 && ::fsync(fd) == 0;
    // close runs even after a failure, and a failed close also makes the result false.
    return ::close(fd) == 0 && bOk;
}

// Flushing the directory makes the rename itself last. Its failures are ignored.
void SyncDirectory(const std::string& strDir) {
    int fd = ::open(strDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

}  // namespace

const char kConsoleCheckKey[] = "CheckSourceCode";
const char kConsoleCheckLabel[] = "Recompile if source code changed";

// Indexes the table directly, so dwField must be below FIELD_COUNT.
const ZYTConsoleFieldInfo& GetConsoleField(std::uint32_t dwField) {
    return kFields[dwField];
}

// Exact, case-sensitive match. The check box key is not in the table, so it yields FIELD_COUNT.
std::uint32_t FindConsoleField(const std::string& strKey) {
    for (std::uint32_t i = 0; i < FIELD_COUNT; ++i) {
        if (strKey == kFields[i].pszKey) {
            return i;
        }
    }
    return FIELD_COUNT;
}

bool LoadConsoleValues(const std::string& strFile, ZYTConsoleValues& values) {
    ZYTConfig config;
    config.m_bThrowExceptions = false;
    if (!config.BuildFromFile(strFile.c_str())) {
        return false;
    }
    // Every key is checked for presence before any field is assigned, so a failure leaves values
    // unchanged.
    if (config.GetSettingCount(kConsoleCheckKey) == 0) {
        return false;
    }
    for (const ZYTConsoleFieldInfo& field : kFields) {
        if (config.GetSettingCount(field.pszKey) == 0) {
            return false;
        }
    }
    for (std::uint32_t i = 0; i < FIELD_COUNT; ++i) {
        // Index 0 takes the first value of a key and ignores any repeats.
        values.strText[i] = config.GetSetting(kFields[i].pszKey, 0).GetPtr();
    }
    // The timeout is rewritten as a plain number, so "007" shows as "7".
    values.strText[FIELD_POOLING_TIME] =
        std::to_string(LeadingNumber(values.strText[FIELD_POOLING_TIME]));
    values.bCheckSourceCode = Upper(config.GetSetting(kConsoleCheckKey, 0).GetPtr()) == "TRUE";
    return true;
}

std::string AddDirectoryToList(const std::string& strList, const std::string& strDir) {
    std::string strResult = strList;
    // For example, "/a" and "/d" give "/a:/d:", and "" and "/d" give "/d:".
    if (!strResult.empty() && strResult.back() != kListSeparator) {
        strResult += kListSeparator;
    }
    strResult += strDir;
    strResult += kListSeparator;
    return strResult;
}

bool TakeOverConsoleValues(const ZYTConsoleValues& values, ZYTConsoleSettings& settings,
                           ZYTConsoleMessage& message) {
    std::string strTime = ZYTConfig::Trim(values.strText[FIELD_POOLING_TIME].c_str()).GetPtr();
    // The limit of ten characters keeps strtoull in range. "4294967296" passes the length check
    // and fails the comparison below, and "00000000001" fails on length.
    bool bNumber = !strTime.empty() && strTime.size() <= 10;
    for (char c : strTime) {
        bNumber = bNumber && std::isdigit(static_cast<unsigned char>(c));
    }
    // This check comes before any copying, so a rejected timeout leaves settings unchanged.
    if (!bNumber || std::strtoull(strTime.c_str(), nullptr, 10) > 0xFFFFFFFFull) {
        message.strCaption = "Error";
        message.strText = "The Module timeout must be an unsigned integer";
        return false;
    }
    for (std::uint32_t i = 0; i < FIELD_COUNT; ++i) {
        settings.strText[i] = values.strText[i];
    }
    // strtoul cannot exceed 32 bits here, because the value was checked above. The decimal text is
    // then rebuilt, so "0042" is saved as "42".
    settings.dwModulePoolingTime =
        static_cast<std::uint32_t>(std::strtoul(strTime.c_str(), nullptr, 10));
    settings.strText[FIELD_POOLING_TIME] = std::to_string(settings.dwModulePoolingTime);
    settings.bCheckSourceCode = values.bCheckSourceCode;
    return true;
}

bool ValidateConsoleSettings(const ZYTConsoleSettings& settings, const std::string& strBaseDir,
                             ZYTConsoleMessage& message) {
    for (std::uint32_t i = 0; i < FIELD_COUNT; ++i) {
        // The plug-ins, command lines and timeout have no check name and are skipped.
        if (kFields[i].pszCheckName == nullptr) {
            continue;
        }
        if (!IsDirectoryList(settings.strText[i], strBaseDir)) {
            message.strCaption = "Error";
            message.strText = std::string("The ") + kFields[i].pszCheckName + " is invalid";
            return false;
        }
    }
    return true;
}

bool SaveConsoleSettings(const std::string& strFile, const ZYTConsoleSettings& settings) {
    ZYTConfig config;
    config.m_bThrowExceptions = false;
    // The whole configuration is built in memory first, so a failure here touches no file.
    for (std::uint32_t i = 0; i < FIELD_COUNT; ++i) {
        if (!config.AddSetting(kFields[i].pszKey, settings.strText[i].c_str())) {
            return false;
        }
    }
    if (!config.AddSetting(kConsoleCheckKey, settings.bCheckSourceCode ? "True" : "False")) {
        return false;
    }

    const std::string strTarget = SaveTarget(strFile);
    const std::string::size_type slash = strTarget.rfind('/');
    // strDir keeps its trailing "/", or is "." when there is none. For example, "/etc/zyt.conf"
    // gives "/etc/" and "zyt.conf", and "zyt.conf" gives the template "./.zyt.conf.XXXXXX".
    const std::string strDir = slash == std::string::npos ? "." : strTarget.substr(0, slash + 1);
    const std::string strName =
        slash == std::string::npos ? strTarget : strTarget.substr(slash + 1);
    struct stat stOld;
    const bool bExists = ::stat(strTarget.c_str(), &stOld) == 0;
    // A missing file is allowed and becomes a new file. A directory or any other non-regular file
    // stops the save.
    if (bExists && !S_ISREG(stOld.st_mode)) {
        return false;
    }

    // The temporary file is hidden and sits beside the target, so the rename stays within one
    // directory.
    std::string strTemplate =
        strDir + (slash == std::string::npos ? "/." : ".") + strName + ".XXXXXX";
    // mkostemp needs a writable buffer with a terminator, and it replaces the X's in it.
    std::vector<char> name(strTemplate.begin(), strTemplate.end());
    name.push_back('\0');
    int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    ::close(fd);
    // From here on, every early return removes the temporary file through the destructor.
    TempFile temp(name.data());
    // The steps run in order: write, set owner and mode and sync, then rename. The first failure
    // stops the rest.
    if (!config.SaveToFile(temp.Path().c_str()) ||
        !FinishTempFile(temp.Path(), bExists ? &stOld : nullptr) ||
        ::rename(temp.Path().c_str(), strTarget.c_str()) != 0) {
        return false;
    }
    // Called only after the rename succeeds, so the destructor does not unlink the new file's
    // name.
    temp.Keep();
    // The save counts as done even if the directory sync fails.
    SyncDirectory(strDir);
    return true;
}
