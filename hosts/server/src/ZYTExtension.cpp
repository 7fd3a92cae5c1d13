#include "ZYTExtension.h"

#include <dlfcn.h>

#include <cstring>

ZYTExtension::~ZYTExtension() {
    Unload();
}

bool ZYTExtension::Load(const std::string& file, std::string& error) {
    Unload();
    // dlopen searches the library path for a name without a "/"; the
    // extension is always the file named, so make the name a path.
    std::string path = file.find('/') == std::string::npos ? "./" + file : file;
    m_pLibrary = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (m_pLibrary == nullptr) {
        const char* pszError = dlerror();
        error = pszError ? pszError : "cannot load " + file;
        return false;
    }
    auto pfnGetExtensionVersion =
        reinterpret_cast<PFN_GETEXTENSIONVERSION>(dlsym(m_pLibrary, "GetExtensionVersion"));
    m_pfnHttpExtensionProc =
        reinterpret_cast<PFN_HTTPEXTENSIONPROC>(dlsym(m_pLibrary, "HttpExtensionProc"));
    m_pfnTerminateExtension =
        reinterpret_cast<PFN_TERMINATEEXTENSION>(dlsym(m_pLibrary, "TerminateExtension"));
    if (!pfnGetExtensionVersion || !m_pfnHttpExtensionProc || !m_pfnTerminateExtension) {
        error = file + " lacks an extension entry point";
    } else {
        std::memset(&m_VersionInfo, 0, sizeof(m_VersionInfo));
        if (pfnGetExtensionVersion(&m_VersionInfo)) {
            m_VersionInfo.lpszExtensionDesc[HSE_MAX_EXT_DLL_NAME_LEN - 1] = 0;
            return true;
        }
        error = "the extension " + file +
                " refused to start (GetExtensionVersion answered FALSE; is its zyt.conf "
                "complete?)";
    }
    // An extension that did not start is not terminated, only unloaded.
    dlclose(m_pLibrary);
    m_pLibrary = nullptr;
    m_pfnHttpExtensionProc = nullptr;
    m_pfnTerminateExtension = nullptr;
    return false;
}

void ZYTExtension::Unload() {
    if (m_pLibrary == nullptr) {
        return;
    }
    m_pfnTerminateExtension(HSE_TERM_MUST_UNLOAD);
    dlclose(m_pLibrary);
    m_pLibrary = nullptr;
    m_pfnHttpExtensionProc = nullptr;
    m_pfnTerminateExtension = nullptr;
}

DWORD ZYTExtension::Call(EXTENSION_CONTROL_BLOCK* ecb) const noexcept {
    try {
        return m_pfnHttpExtensionProc(ecb);
    } catch (...) {
        // The entry point has C linkage and should not throw; a host that
        // let it through would lose the whole process for one request.
        return HSE_STATUS_ERROR;
    }
}
