// ZYTCompiler: the compile and link steps of a page build, their logs and
// the clean-up of intermediate files.
#include "ZYTCompiler.h"

#include <string>

#include "ZYTBuffer.h"
#include "ZYTCommandLine.h"
#include "ZYTEngineErrors.h"
#include "ZYTEngineFiles.h"
#include "ZYTFile.h"
#include "ZYTToolProcess.h"

namespace {

constexpr std::uint32_t kDefaultTimeLimitMs = 60 * 1000;

std::string Std(const ZYTString& s) {
    return std::string(s.GetPtr(), s.Length());
}

// The file whole, or nothing when it cannot be read.
ZYTBuffer ReadWhole(const ZYTString& strPath) {
    ZYTFile file;
    file.m_bThrowExceptions = false;
    ZYTBuffer bytes;
    if (!file.Open(strPath, ZYTFile::MODE_READ) || !file.Read(bytes, 0)) {
        bytes.Empty();
    } else {
        bytes.Resize(file.GetBytes());
    }
    return bytes;
}

// Creates or replaces the file; a failure is ignored (the log still reaches
// the caller through m_strErrorLog).
void WriteWhole(const ZYTString& strPath, const ZYTString& strText) {
    ZYTFile file;
    file.m_bThrowExceptions = false;
    if (file.Create(strPath, ZYTFile::MODE_WRITE)) {
        file.Write(strText);
    }
}

// "1: " before the first line and "<n>: " after every line feed.
ZYTString NumberedListing(const ZYTBuffer& source) {
    ZYTString listing = "1: ";
    std::uint32_t line = 1;
    std::uint32_t from = 0;
    const unsigned char* p = source.GetPtr();
    for (std::uint32_t i = 0; i < source.GetSize(); ++i) {
        if (p[i] == '\n') {
            listing.Add(p + from, i + 1 - from);
            listing += ++line;
            listing += ": ";
            from = i + 1;
        }
    }
    listing.Add(p + from, source.GetSize() - from);
    return listing;
}

// The directories of a ";"-separated list, in order. Empty pieces (a
// trailing ";", two in a row) name no directory and are left out: g++ would
// take an empty -L argument for something else and fail every link.
std::vector<std::string> SplitList(const std::string& list) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (start <= list.size()) {
        std::size_t end = list.find(';', start);
        if (end == std::string::npos) {
            end = list.size();
        }
        if (end > start) {
            pieces.push_back(list.substr(start, end - start));
        }
        start = end + 1;
    }
    return pieces;
}

}  // namespace

ZYTCompiler::ZYTCompiler() : m_bSharedLibrary(false), m_dwToolTimeLimitMs(kDefaultTimeLimitMs) {}

ZYTString ZYTCompiler::BaseName() const {
    return m_strPrefix + "_" + m_strNumber + "_" + m_strAppID;
}

std::uint32_t ZYTCompiler::MakeModule() {
    using ZYTCommandLine::Arguments;
    using ZYTToolProcess::Outcome;

    const std::string base = Std(BaseName());
    const ZYTString objectFile = m_strEnginePath + base.c_str() + ".o";

    // Compile.
    Arguments includeOption;
    if (!m_strSourceDir.IsEmpty()) {
        includeOption.push_back("-I" + Std(m_strSourceDir));
    }
    Arguments args = ZYTCommandLine::Expand(
        Std(m_strCompilerCmdLine),
        {{"%opt", includeOption}, {"%src", {Std(m_strSourceFile)}}, {"%out", {"-o", base + ".o"}}});
    ZYTString output = "Compiler error:\r\n\r\n";
    ZYTToolProcess::Result run =
        ZYTToolProcess::Run(args, m_Environment, m_strEnginePath, m_dwToolTimeLimitMs, output);
    if (run.outcome == Outcome::PipeFailed) {
        return ZYT_ERROR_DEBUG_OUTPUT;
    }
    if (run.outcome == Outcome::NotStarted) {
        return ZYT_ERROR_COMPILER_NOT_FOUND;
    }
    if (!run.Succeeded()) {
        // A compiler killed at the time limit may have left a partial object.
        ZYTEngineFiles::RemoveFile(objectFile);
        if (run.readFailed) {
            return ZYT_ERROR_DEBUG_OUTPUT;
        }
        ZYTString log = m_Preface ? m_Preface(output, false) : ZYTString();
        log += output;
        log += "\r\n\r\nSource code:\r\n\r\n";
        log += NumberedListing(ReadWhole(m_strSourceFile));  // unreadable: an empty listing
        m_strErrorLog += log;
        WriteWhole(m_strEnginePath + "CompilerError.log", log);
        return ZYT_ERROR_COMPILER_FAILED;
    }

    // Link.
    Arguments linkOptions;
    if (m_bSharedLibrary) {
        linkOptions.push_back("-shared");
    }
    for (const std::string& dir : SplitList(Std(m_strLib))) {
        linkOptions.push_back("-L");
        linkOptions.push_back(dir);
    }
    const ZYTString moduleFile = m_strModulesPath + base.c_str() + (m_bSharedLibrary ? ".so" : "");
    args = ZYTCommandLine::Expand(
        Std(m_strLinkerCmdLine),
        {{"%opt", linkOptions}, {"%src", {base + ".o"}}, {"%out", {"-o", Std(moduleFile)}}});
    output = "Linker error:\r\n\r\n";
    run = ZYTToolProcess::Run(args, m_Environment, m_strEnginePath, m_dwToolTimeLimitMs, output);
    ZYTEngineFiles::RemoveFile(objectFile);
    if (run.outcome == Outcome::PipeFailed) {
        return ZYT_ERROR_DEBUG_OUTPUT;
    }
    if (run.outcome == Outcome::NotStarted) {
        return ZYT_ERROR_LINKER_NOT_FOUND;
    }
    if (run.Succeeded()) {
        return ZYT_OK;
    }
    // A linker that failed or was killed may have left a partial module.
    ZYTEngineFiles::RemoveFile(moduleFile);
    if (run.readFailed) {
        return ZYT_ERROR_DEBUG_OUTPUT;
    }
    ZYTString log = m_Preface ? m_Preface(output, true) : ZYTString();
    log += output;
    m_strErrorLog += log;
    WriteWhole(m_strEnginePath + "LinkerError.log", log);
    return ZYT_ERROR_LINKER_FAILED;
}
