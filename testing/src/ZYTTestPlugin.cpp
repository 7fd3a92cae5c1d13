/*
 * Loads a test plug-in library by name from ZYT_TESTING_PLUGIN_DIR and exposes its key-to-number
 * store through Set and Get, which call the library's exported C functions. Construction resets
 * that store, so each instance starts from the library's reset state, and destruction unloads the
 * library.
 */
#include "ZYTTestPlugin.h"

#include <dlfcn.h>

#include <stdexcept>

std::string ZYTTestPlugin::PathOf(const std::string& name) {
    return std::string(ZYT_TESTING_PLUGIN_DIR) + name + ".so";
}

ZYTTestPlugin::ZYTTestPlugin(const std::string& name) : m_strPath(PathOf(name)) {
    // The flags the stores use, so both share one loaded copy.
    m_pLibrary = dlopen(m_strPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (m_pLibrary == nullptr) {
        throw std::runtime_error("cannot load " + m_strPath + ": " + dlerror());
    }
    auto pfnReset = reinterpret_cast<void (*)()>(dlsym(m_pLibrary, "ZYTTestPlugin_Reset"));
    m_pfnSet = reinterpret_cast<void (*)(const char*, std::uint32_t)>(
        dlsym(m_pLibrary, "ZYTTestPlugin_Set"));
    m_pfnGet =
        reinterpret_cast<std::uint32_t (*)(const char*)>(dlsym(m_pLibrary, "ZYTTestPlugin_Get"));
    // A library that lacks any of the three functions is closed again before throwing, so nothing
    // stays loaded.
    if (pfnReset == nullptr || m_pfnSet == nullptr || m_pfnGet == nullptr) {
        dlclose(m_pLibrary);
        throw std::runtime_error(m_strPath + " is not a test plug-in");
    }
    pfnReset();
}

ZYTTestPlugin::~ZYTTestPlugin() {
    dlclose(m_pLibrary);
}

void ZYTTestPlugin::Set(const std::string& key, std::uint32_t value) const {
    m_pfnSet(key.c_str(), value);
}

std::uint32_t ZYTTestPlugin::Get(const std::string& key) const {
    return m_pfnGet(key.c_str());
}
