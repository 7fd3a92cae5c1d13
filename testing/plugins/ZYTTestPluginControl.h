// ZYTTestPluginControl.h - the part every test plug-in shares: a table of
// named numbers through which a test sets what the plug-in answers and reads
// how often each entry was called. The table is reached from the test
// through the exported ZYTTestPlugin_* functions (see ZYTTestPlugin.h).
//
// Included by exactly one source of each plug-in.
#ifndef ZYT_TEST_PLUGIN_CONTROL_H
#define ZYT_TEST_PLUGIN_CONTROL_H

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "ZYTDefs.h"
#include "ZYTString.h"

namespace {

std::mutex g_ControlLock;
std::map<std::string, std::uint32_t> g_Control;

std::string Text(const ZYTString& str) {
    return std::string(str.GetPtr(), str.Length());
}

// The number set under key, or dwDefault when none is.
std::uint32_t Setting(const std::string& key, std::uint32_t dwDefault) {
    std::lock_guard<std::mutex> hold(g_ControlLock);
    auto it = g_Control.find(key);
    return it == g_Control.end() ? dwDefault : it->second;
}

// Counts one call under "calls:" + what.
void Count(const std::string& what) {
    std::lock_guard<std::mutex> hold(g_ControlLock);
    ++g_Control["calls:" + what];
}

}  // namespace

extern "C" {

ZYT_API void ZYTTestPlugin_Reset() {
    std::lock_guard<std::mutex> hold(g_ControlLock);
    g_Control.clear();
}

ZYT_API void ZYTTestPlugin_Set(const char* pszKey, std::uint32_t dwValue) {
    std::lock_guard<std::mutex> hold(g_ControlLock);
    g_Control[pszKey] = dwValue;
}

ZYT_API std::uint32_t ZYTTestPlugin_Get(const char* pszKey) {
    std::lock_guard<std::mutex> hold(g_ControlLock);
    auto it = g_Control.find(pszKey);
    return it == g_Control.end() ? 0 : it->second;
}
}

#endif  // ZYT_TEST_PLUGIN_CONTROL_H
