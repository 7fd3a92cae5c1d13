// ZYTExtension.h - the extension a server runs: a shared object with the
// three entry points GetExtensionVersion, HttpExtensionProc and
// TerminateExtension.
//
//     ZYTExtension extension;
//     if (!extension.Load("build/lib/ZYT.so", error)) { ... }
//     DWORD result = extension.Call(&ecb);      // on any thread, many at once
//     extension.Unload();                       // no call may be running
#ifndef ZYT_EXTENSION_H
#define ZYT_EXTENSION_H

#include <string>

#include "ZYTIsapi.h"

class ZYTExtension {
public:
    ZYTExtension() = default;
    // Unloads the extension (as Unload does).
    ~ZYTExtension();
    ZYTExtension(const ZYTExtension&) = delete;
    ZYTExtension& operator=(const ZYTExtension&) = delete;

    // Loads file (dlopen, local symbols), resolves the three entry points and
    // calls GetExtensionVersion once. False with a reason when the file cannot
    // be loaded, an entry point is missing or GetExtensionVersion answers
    // FALSE; nothing stays loaded then.
    bool Load(const std::string& file, std::string& error);
    // Calls TerminateExtension(HSE_TERM_MUST_UNLOAD) and unloads the file.
    // Nothing when none is loaded. No Call may be running.
    void Unload();
    bool IsLoaded() const { return m_pLibrary != nullptr; }
    // What GetExtensionVersion filled in.
    const HSE_VERSION_INFO& GetVersionInfo() const { return m_VersionInfo; }

    // Runs HttpExtensionProc for one request and returns its result; an
    // exception that escapes the extension gives HSE_STATUS_ERROR. The
    // extension must be loaded.
    DWORD Call(EXTENSION_CONTROL_BLOCK* ecb) const noexcept;

private:
    void* m_pLibrary = nullptr;
    HSE_VERSION_INFO m_VersionInfo{};
    PFN_HTTPEXTENSIONPROC m_pfnHttpExtensionProc = nullptr;
    PFN_TERMINATEEXTENSION m_pfnTerminateExtension = nullptr;
};

#endif  // ZYT_EXTENSION_H
