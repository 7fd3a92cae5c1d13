// ZYTTestServerProcess.h - a server program (zyt-server) started as a child
// process for end-to-end tests: started on a free port, talked to over real
// HTTP, stopped with a signal, its output and exit code collected.
//
//     ZYTTestServerProcess server(ZYT_SERVER_PROGRAM);
//     ASSERT_TRUE(server.Start({"--root", dir, "--extension", so}));
//     ... ZYTTestHttpClient::Fetch(server.Port(), "GET", "/", response) ...
//     server.Signal(SIGTERM);
//     EXPECT_EQ(server.Wait(10), 0);
//
// The program must print, as its first line, a URL "http://ADDRESS:PORT/"
// (or "https://...", and a mail server for tests: "smtp://ADDRESS:PORT/");
// Start adds "--port 0" and reads the port from that line. The destructor
// kills a child that is still running.
#ifndef ZYT_TEST_SERVER_PROCESS_H
#define ZYT_TEST_SERVER_PROCESS_H

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class ZYTTestServerProcess {
public:
    explicit ZYTTestServerProcess(std::string program);
    ~ZYTTestServerProcess();
    ZYTTestServerProcess(const ZYTTestServerProcess&) = delete;
    ZYTTestServerProcess& operator=(const ZYTTestServerProcess&) = delete;

    // Starts the program with args plus "--port 0" and the environment
    // variables in env added to the test's own. True once it printed its URL
    // (within the time limit); false when it ended or stayed silent, with
    // Output() telling why.
    bool Start(const std::vector<std::string>& args,
               const std::map<std::string, std::string>& env = {}, double seconds = 30);
    std::uint16_t Port() const { return m_uPort; }
    pid_t Pid() const { return m_nPid; }

    bool Signal(int signal);
    // Waits for the child to end: its exit code, 128 + the signal that
    // ended it, or -1 when it still runs after seconds.
    int Wait(double seconds);
    // Everything the child wrote to standard output and standard error so
    // far.
    std::string Output() const;

    // Runs the program with args to its end (at most seconds); returns its
    // exit code as Wait does and its output in output.
    static int Run(const std::string& program, const std::vector<std::string>& args,
                   std::string& output, double seconds = 30);

private:
    bool Spawn(const std::vector<std::string>& args, const std::map<std::string, std::string>& env);

    std::string m_strProgram;
    pid_t m_nPid = -1;
    int m_nExit = -1;
    std::uint16_t m_uPort = 0;
    int m_nOutput = -1;
    std::thread m_Reader;
    mutable std::mutex m_Lock;
    std::string m_strOutput;
};

#endif  // ZYT_TEST_SERVER_PROCESS_H
