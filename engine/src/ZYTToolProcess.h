// ZYTToolProcess.h - runs an external tool (compiler, linker) and collects
// what it prints.
//
// The tool is started with posix_spawn, never through a shell: the argument
// list is passed as it is. The child gets
//   - exactly the environment it is given ("NAME=value" entries; nothing of
//     the server's own environment),
//   - the given working directory,
//   - standard input from /dev/null, standard output and standard error both
//     on one pipe, and no other descriptor of the server,
//   - default signal dispositions, an empty signal mask and a process group
//     of its own, so that the tool and everything it started can be killed
//     together.
// The name of the program is looked up in the PATH of the given environment
// ("/bin:/usr/bin" when it has none); a name holding a "/" is used as it is,
// relative to the working directory.
//
// While the tool runs, its output is read as it comes (so a tool printing a
// lot never blocks on a full pipe). A tool still running when the time limit
// passes is killed with its process group. When the tool ends, whatever it
// left running in its group is killed too and the rest of the output read.
//
// The server must not set SIGCHLD to SIG_IGN: the exit status of a tool could
// then not be collected, and every run would count as failed.
#ifndef ZYT_TOOL_PROCESS_H
#define ZYT_TOOL_PROCESS_H

#include <cstdint>
#include <string>
#include <vector>

#include "ZYTString.h"

namespace ZYTToolProcess {

enum class Outcome {
    Exited,      // the tool ended by itself (exitStatus tells how)
    TimedOut,    // killed at the time limit
    NotStarted,  // no such program, not executable, or no such working directory
    PipeFailed,  // the output pipe could not be created
};

struct Result {
    Outcome outcome = Outcome::NotStarted;
    // The exit code of a tool that exited; -1 when it was ended by a signal
    // or its status could not be collected.
    int exitStatus = -1;
    // A read from the output pipe failed; output may be incomplete.
    bool readFailed = false;

    bool Succeeded() const { return outcome == Outcome::Exited && exitStatus == 0; }
};

// Output beyond this many bytes is read and dropped.
constexpr std::uint32_t kMaxOutput = 16u * 1024 * 1024;

// Runs args[0] with args, appends everything it prints to output and returns
// how it ended. Blocks the calling thread until the tool has ended or been
// killed at timeLimitMs. An empty argument list does not start anything.
Result Run(const std::vector<std::string>& args, const std::vector<ZYTString>& environment,
           const ZYTString& strWorkingDirectory, std::uint32_t dwTimeLimitMs, ZYTString& output);

}  // namespace ZYTToolProcess

#endif  // ZYT_TOOL_PROCESS_H
