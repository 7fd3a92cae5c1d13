// ZYTCompiler.h - builds a page module from the C++ file the precompiler
// wrote, by running the configured compiler and linker.
//
// The caller fills the public fields and calls MakeModule once; a fresh
// object is used for every build (the error log is appended to).
//
//     ZYTCompiler cc;
//     cc.m_strPrefix = "ZYT";  cc.m_strNumber = "12";  cc.m_strAppID = "w3svc_1_root";
//     cc.m_strSourceFile = enginePath + "ZYT_12_w3svc_1_root.cpp";
//     cc.m_strEnginePath = enginePath;  cc.m_strModulesPath = modulesPath;
//     cc.m_strSourceDir = "/srv/site";   // the page's directory
//     cc.m_strCompilerCmdLine = ...;  cc.m_strLinkerCmdLine = ...;
//     cc.m_Environment = {"PATH=/usr/bin:/bin"};
//     cc.m_bSharedLibrary = true;
//     std::uint32_t code = cc.MakeModule();
//     // 0: modulesPath + "ZYT_12_w3svc_1_root.so" is the module
//
// The command-line templates take three placeholders, each replaced wherever
// it stands by whole arguments (see ZYTCommandLine.h; no shell is involved):
//   compiler  %opt  -I<source dir>
//             %src  <source file>
//             %out  -o <base>.o
//   linker    %opt  -shared (for a shared library), then -L <dir> for each
//                   piece of m_strLib cut at ";"
//             %src  <base>.o
//             %out  -o <modules path><base>.so
// where base is prefix + "_" + number + "_" + application id. Every tool runs
// in m_strEnginePath, so the object file lies there; it is removed after the
// build, whatever its outcome.
//
// Results (engine error codes): 0 success; 22 the output pipe could not be
// created or read; 4 the compiler could not be started; 5 the compiler
// failed or ran past the time limit ("CompilerError.log" in the engine
// directory and m_strErrorLog: its output and the numbered source); 6 the
// linker could not be started; 7 the linker failed or ran past the time limit
// ("LinkerError.log" and m_strErrorLog: its output). With m_Preface set,
// its text stands before each log.
//
// MakeModule blocks the calling thread for the whole build. Builds with
// different base names may run in parallel; the two log files are shared.
#ifndef ZYT_COMPILER_H
#define ZYT_COMPILER_H

#include <cstdint>
#include <functional>
#include <vector>

#include "ZYTString.h"

class ZYTCompiler {
public:
    // All strings empty, no environment, a shared library off, 60-second
    // limits.
    ZYTCompiler();

    // See above. Returns an engine error code; never throws for a tool's
    // failure (out of memory throws ZYTSystemException).
    std::uint32_t MakeModule();

    ZYTString m_strPrefix;
    ZYTString m_strAppID;
    ZYTString m_strNumber;
    // Full path of the generated ".cpp" file.
    ZYTString m_strSourceFile;
    // Working directory of the tools; ends with "/".
    ZYTString m_strEnginePath;
    // Where the module is written; ends with "/".
    ZYTString m_strModulesPath;
    // Copies of the settings; the tools see them only through m_Environment.
    ZYTString m_strPath;
    ZYTString m_strInclude;
    // Library directories separated by ";" (empty pieces are skipped).
    ZYTString m_strLib;
    ZYTString m_strCompilerCmdLine;
    ZYTString m_strLinkerCmdLine;
    // Output: the error log of a failed build.
    ZYTString m_strErrorLog;
    // Directory of the page source (no trailing "/"), an include directory of
    // the compiler; empty gives no -I option.
    ZYTString m_strSourceDir;
    // True: build a shared object ("-shared", ".so"); false: an executable
    // (no ending).
    bool m_bSharedLibrary;
    // The complete environment of the tools, "NAME=value" entries (typically
    // PATH, C_INCLUDE_PATH and CPLUS_INCLUDE_PATH). Nothing of the server's
    // own environment is passed on.
    std::vector<ZYTString> m_Environment;
    // How long the compiler and the linker may each run, in milliseconds.
    std::uint32_t m_dwToolTimeLimitMs;
    // When set, called on a failed compile (bLinker false) or link with the
    // tool's output as captured; the text it returns goes before the log, in
    // m_strErrorLog and in the log file. It lets the caller name the page's
    // own lines ahead of the tool's unchanged output.
    std::function<ZYTString(const ZYTString& strOutput, bool bLinker)> m_Preface;

private:
    ZYTString BaseName() const;
};

#endif  // ZYT_COMPILER_H
