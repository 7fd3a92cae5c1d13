#include "ZYTEngineInfo.h"

#include <dlfcn.h>

#include <cstdlib>

#include "ZYTConfig.h"

namespace {

const char kConfigFileName[] = "zyt.conf";

// In the order the file is checked and the fields are assigned.
const char* const kKeys[] = {
    "PATH",
    "INCLUDE",
    "LIB",
    "ModulesPath",
    "EnginePath",
    "CompilerCmdLine",
    "LinkerCmdLine",
    "SessionManagerPath",
    "AppManagerPath",
    "ModulePoolingTime",
    "CheckSourceCode",
};

void EndWithSeparator(ZYTString& strDir) {
    if (strDir.GetChar(strDir.Length() - 1) != ZYTEngineFiles::kDirSeparator) {
        strDir += ZYTEngineFiles::kDirSeparator;
    }
}

}  // namespace

bool GetEngineDirectory(ZYTString& strDir) {
    // Any symbol of this shared object tells where it was loaded from, so a
    // copy of ZYT.so in another directory works with the files beside it.
    Dl_info info;
    if (dladdr(reinterpret_cast<void*>(&GetEngineDirectory), &info) == 0 ||
        info.dli_fname == nullptr) {
        return false;
    }
    ZYTString strFile = info.dli_fname;
    std::uint32_t dwSlash = ZYT_NPOS;
    for (std::uint32_t i = 0; i < strFile.Length(); ++i) {
        if (strFile.GetChar(i) == ZYTEngineFiles::kDirSeparator) {
            dwSlash = i;
        }
    }
    if (dwSlash == ZYT_NPOS) {
        return false;
    }
    strDir = strFile.Mid(0, dwSlash + 1);
    return true;
}

bool GetConfigurationPath(ZYTString& strPath) {
    if (!GetEngineDirectory(strPath)) {
        return false;
    }
    strPath += kConfigFileName;
    return true;
}

bool LoadConfiguration(GLOBAL_ENGINE_INFO& info, const ZYTString& strFile) {
    try {
        ZYTConfig config;
        config.m_bThrowExceptions = false;
        if (!config.BuildFromFile(strFile)) {
            return false;
        }
        for (const char* pszKey : kKeys) {
            if (config.GetSettingCount(pszKey) == 0) {
                return false;
            }
        }
        // Every value is read before the lock is taken, so a failure leaves
        // the settings as they were.
        ZYTString values[sizeof(kKeys) / sizeof(kKeys[0])];
        for (std::uint32_t i = 0; i < sizeof(kKeys) / sizeof(kKeys[0]); ++i) {
            values[i] = config.GetSetting(kKeys[i], 0);
        }
        ZYTString& strModulesPath = values[3];
        ZYTString& strEnginePath = values[4];
        // An empty directory has no last character to test; appending "/"
        // would turn it into the file-system root. Such a file is refused.
        if (strModulesPath.IsEmpty() || strEnginePath.IsEmpty()) {
            return false;
        }
        EndWithSeparator(strModulesPath);
        EndWithSeparator(strEnginePath);
        ZYTString strCheck = values[10];
        strCheck.UpperCase();

        ZYTThreadLockHandler hold(info.Lock);
        hold.Lock();
        info.Path = values[0];
        info.Include = values[1];
        info.Lib = values[2];
        info.ModulesPath = strModulesPath;
        info.EnginePath = strEnginePath;
        info.CompilerCmdLine = values[5];
        info.LinkerCmdLine = values[6];
        info.SessionManagerPath = values[7];
        info.AppManagerPath = values[8];
        info.ModulePoolingTime = static_cast<std::uint32_t>(values[9].GetIntVal());
        info.CheckSourceCode = !(strCheck == "FALSE");
        // Still under the lock, so nobody copies new settings with the old
        // environment.
        return SetVariables(info);
    } catch (...) {
        return false;
    }
}

bool LoadConfiguration() {
    try {
        ZYTString strFile;
        return GetConfigurationPath(strFile) && LoadConfiguration(GlobalEngineInfo, strFile);
    } catch (...) {
        return false;
    }
}

bool SetVariables(GLOBAL_ENGINE_INFO& info) {
    try {
        ZYTThreadLockHandler hold(info.Lock);
        hold.Lock();
        std::vector<ZYTString> environment;
        environment.push_back(ZYTString("PATH=") + info.Path);
        environment.push_back(ZYTString("C_INCLUDE_PATH=") + info.Include);
        environment.push_back(ZYTString("CPLUS_INCLUDE_PATH=") + info.Include);
        // Reading the environment is safe: nothing in the server changes it.
        const char* pszTmpDir = std::getenv("TMPDIR");
        if (pszTmpDir != nullptr && *pszTmpDir != 0) {
            environment.push_back(ZYTString("TMPDIR=") + pszTmpDir);
        }
        info.ToolEnvironment.swap(environment);
        return true;
    } catch (...) {
        return false;
    }
}

bool SetVariables() {
    return SetVariables(GlobalEngineInfo);
}
