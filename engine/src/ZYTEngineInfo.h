// ZYTEngineInfo.h - the engine settings shared by every application engine,
// and their loading from "zyt.conf".
//
// "zyt.conf" lies in the directory of ZYT.so itself. It must name all eleven
// keys "PATH", "INCLUDE", "LIB", "ModulesPath", "EnginePath",
// "CompilerCmdLine", "LinkerCmdLine", "SessionManagerPath", "AppManagerPath",
// "ModulePoolingTime" and "CheckSourceCode" (a key may have an empty value,
// except the two directories); other keys are ignored. A reload replaces the
// settings in place, so running engines see the new values at their next
// build.
//
// The tool processes (compiler, linker) do not inherit the server's
// environment: the settings give them their own, ToolEnvironment, which a
// build copies under Lock together with the other settings:
//
//     ZYTThreadLockHandler hold(GlobalEngineInfo.Lock);
//     hold.Lock();
//     compiler.m_strEnginePath = GlobalEngineInfo.EnginePath;
//     compiler.m_Environment = GlobalEngineInfo.ToolEnvironment;
//     ...
#ifndef ZYT_ENGINE_INFO_H
#define ZYT_ENGINE_INFO_H

#include <cstdint>
#include <vector>

#include "ZYTEngineFiles.h"
#include "ZYTString.h"
#include "ZYTThreadLock.h"

struct GLOBAL_ENGINE_INFO {
    GLOBAL_ENGINE_INFO() = default;
    GLOBAL_ENGINE_INFO(const GLOBAL_ENGINE_INFO&) = delete;
    GLOBAL_ENGINE_INFO& operator=(const GLOBAL_ENGINE_INFO&) = delete;

    // Installation directory of the engine and its tool chain; the tools'
    // working directory. Ends with "/" after loading.
    ZYTString EnginePath;
    // Where generated sources, modules, module lists and build logs go. Ends
    // with "/" after loading.
    ZYTString ModulesPath;
    // "PATH" of the tool processes.
    ZYTString Path;
    // "C_INCLUDE_PATH" and "CPLUS_INCLUDE_PATH" of the tool processes
    // (directories separated by ":").
    ZYTString Include;
    // Library directories for the linker, separated by ";".
    ZYTString Lib;
    // Command-line templates with the placeholders %opt, %out and %src.
    ZYTString CompilerCmdLine;
    ZYTString LinkerCmdLine;
    // Paths of the session-manager and application-manager plug-ins; read at
    // start-up only.
    ZYTString SessionManagerPath;
    ZYTString AppManagerPath;
    // Minutes a loaded module may stay idle before it is unloaded.
    std::uint32_t ModulePoolingTime = 1;
    // Whether page sources and modules are checked for changes on every
    // request.
    bool CheckSourceCode = true;
    // Guards every field while it is written or copied. Taken alone: no
    // other lock is taken while it is held.
    ZYTThreadLock Lock;
    // The complete environment of the tool processes, "NAME=value" entries,
    // built by SetVariables from the settings.
    std::vector<ZYTString> ToolEnvironment;
};

// The settings of the process, built when the extension is loaded.
extern GLOBAL_ENGINE_INFO GlobalEngineInfo;

// The directory of the shared object that holds the engine, ending with "/".
// False when the system cannot tell where the engine was loaded from.
bool GetEngineDirectory(ZYTString& strDir);

// The full path of "zyt.conf": GetEngineDirectory, then "zyt.conf". False
// when the system cannot tell where the engine was loaded from.
bool GetConfigurationPath(ZYTString& strPath);

// Reads the file into info under info.Lock and then builds its tool
// environment (SetVariables). False, with info unchanged, when the file is
// missing or unreadable, lacks one of the eleven keys, or names an empty
// "EnginePath" or "ModulesPath"; false after the settings were replaced when
// the tool environment cannot be built. Never throws.
bool LoadConfiguration(GLOBAL_ENGINE_INFO& info, const ZYTString& strFile);

// LoadConfiguration of GlobalEngineInfo from GetConfigurationPath(). Called at
// start-up and on the control console's reload command.
bool LoadConfiguration();

// Builds info.ToolEnvironment from the settings under info.Lock:
// "PATH=" + Path, "C_INCLUDE_PATH=" + Include, "CPLUS_INCLUDE_PATH=" + Include,
// and "TMPDIR=" with the server's own value when it has one (the compiler
// writes its temporary files there). The server's own environment is never
// changed. False when there is no memory for it. Never throws.
bool SetVariables(GLOBAL_ENGINE_INFO& info);
bool SetVariables();

#endif  // ZYT_ENGINE_INFO_H
