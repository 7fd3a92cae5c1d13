/*
 * Reads the Redis plug-ins' settings file through ZYTConfig into a scratch ZYTRedisSettings, and
 * copies it over *this only when every value passes. A failed Read therefore leaves the object as
 * it was. Also formats the connection target for log lines and finds the directory of the loaded
 * shared object that holds an address.
 */
#include "ZYTRedisSettings.h"

#include <dlfcn.h>

#include <cerrno>
#include <cstdlib>

#include "ZYTConfig.h"

const char* const ZYTRedisSettings::FILE_NAME = "ZYTRedis.conf";

namespace {

// Reads a decimal number setting into dwValue when present; false for a
// value that is not a number between dwMin and dwMax.
bool ReadNumber(const ZYTConfig& config, const char* pszName, std::uint32_t dwMin,
                std::uint32_t dwMax, std::uint32_t& dwValue, std::string& strError) {
    // An absent name leaves dwValue at its default.
    if (config.GetSettingCount(pszName) == 0) {
        return true;
    }
    std::string text = config.GetSetting(pszName, 0).GetPtr();
    char* pEnd = nullptr;
    errno = 0;
    // strtoull skips nothing useful here. An empty text gives 0 with pEnd at the start. "-5" would
    // wrap around, hence the '-' test. "4x" leaves pEnd on 'x'. 99999999999999999999 overflows and
    // sets errno. Each of these, and a value outside the bounds such as Port = 0, produces the
    // "must be a number from" message.
    unsigned long long value = std::strtoull(text.c_str(), &pEnd, 10);
    if (text.empty() || text[0] == '-' || *pEnd != '\0' || errno != 0 || value < dwMin ||
        value > dwMax) {
        strError = std::string(pszName) + " must be a number from " + std::to_string(dwMin) +
                   " to " + std::to_string(dwMax) + ", not \"" + text + "\"";
        return false;
    }
    // The value is at most dwMax, so it fits in 32 bits.
    dwValue = static_cast<std::uint32_t>(value);
    return true;
}

// Takes only the first value of a name; an absent name gives strDefault.
std::string ReadText(const ZYTConfig& config, const char* pszName, const std::string& strDefault) {
    if (config.GetSettingCount(pszName) == 0) {
        return strDefault;
    }
    return config.GetSetting(pszName, 0).GetPtr();
}

}  // namespace

bool ZYTRedisSettings::Read(const std::string& strPath, std::string& strError) {
    ZYTConfig config;
    config.m_bThrowExceptions = false;
    if (!config.BuildFromFile(strPath.c_str())) {
        strError = "cannot read the settings file " + strPath;
        return false;
    }
    // Starts from the struct defaults, not from *this. Any name missing from the file returns to
    // its default, even if an earlier Read had set it.
    ZYTRedisSettings read;
    read.strHost = ReadText(config, "Host", "");
    read.strSocket = ReadText(config, "Socket", "");
    read.strPassword = ReadText(config, "Password", "");
    read.strKeyPrefix = ReadText(config, "KeyPrefix", read.strKeyPrefix);
    // The first bad number stops the chain; its message gets the file path appended.
    if (!ReadNumber(config, "Port", 1, 65535, read.dwPort, strError) ||
        !ReadNumber(config, "Database", 0, 1000000, read.dwDatabase, strError) ||
        !ReadNumber(config, "Timeout", 1, 3600000, read.dwTimeoutMs, strError) ||
        !ReadNumber(config, "PoolSize", 1, 1024, read.dwPoolSize, strError) ||
        !ReadNumber(config, "LockLease", 100, 3600000, read.dwLockLeaseMs, strError) ||
        !ReadNumber(config, "LockWait", 0, 3600000, read.dwLockWaitMs, strError)) {
        strError += " in " + strPath;
        return false;
    }
    // Checked only after the numbers, so a file with only "Port = 6379" fails here.
    if (read.strHost.empty() && read.strSocket.empty()) {
        strError = "neither Socket nor Host is set in " + strPath;
        return false;
    }
    *this = read;
    return true;
}

// When both are set, Socket wins over Host.
std::string ZYTRedisSettings::Target() const {
    if (!strSocket.empty()) {
        return "unix:" + strSocket;
    }
    return strHost + ":" + std::to_string(dwPort);
}

// dladdr names the shared object that contains pAddress. A bare file name with no slash yields
// "./"; "/x/y/lib.so" yields "/x/y/".
std::string ZYTRedisModuleDirectory(const void* pAddress) {
    Dl_info info{};
    if (dladdr(pAddress, &info) == 0 || info.dli_fname == nullptr) {
        return "";
    }
    std::string path = info.dli_fname;
    std::string::size_type slash = path.rfind('/');
    return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
}
