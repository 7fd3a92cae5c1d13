// The wizards of zyt-setup and zyt-uninstall in a real terminal: a tmux
// server of the test's own (a private socket) with one 80 x 24 window. Keys
// are sent by their tmux names; the screen is read back with capture-pane,
// and everything the program wrote to the terminal is kept in a log, so a
// page that shows only for a moment (the progress page) can be checked too.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "ZYTReleaseTestFixture.h"
#include "ZYTTestServerProcess.h"

using zyt_install::IsFile;
using zyt_install::ShellQuote;

namespace {

// Runs one command in a detached tmux session on a private server. The socket is named by the
// process id and a per-process counter, so each Terminal and each test process gets its own
// server. The destructor kills that server, and the program with it.
class Terminal {
public:
    Terminal(const std::string& command, const std::string& dir) : m_strDir(dir) {
        // Counts the Terminals made in this process, so the setup Terminal and the uninstall
        // Terminal below never share a socket or a log.
        static int count = 0;
        m_strSocket =
            "zyt-wizard-test-" + std::to_string(::getpid()) + "-" + std::to_string(count++);
        m_strLog = dir + m_strSocket + ".log";
        // One tmux call chains its commands with ";". remain-on-exit keeps the pane after the
        // program ends, so WaitForExit can read its status. The 0.3 s sleep before exec gives
        // pipe-pane, which is set up after the session starts, time to attach before the program's
        // first output. Started is true only when the whole chain exits 0.
        m_bStarted = Tmux({"start-server",
                           ";",
                           "set-option",
                           "-g",
                           "remain-on-exit",
                           "on",
                           ";",
                           "new-session",
                           "-d",
                           "-x",
                           "80",
                           "-y",
                           "24",
                           "-s",
                           "w",
                           "sleep 0.3; exec " + command,
                           ";",
                           "pipe-pane",
                           "-t",
                           "w",
                           "cat >> " + ShellQuote(m_strLog)}) == 0;
    }
    ~Terminal() { Tmux({"kill-server"}); }

    bool Started() const { return m_bStarted; }
    // Keys are tmux key names such as "Enter", "BTab" or "Space", and each one is sent as a key
    // press.
    void Keys(const std::vector<std::string>& keys) {
        std::vector<std::string> args = {"send-keys", "-t", "w"};
        args.insert(args.end(), keys.begin(), keys.end());
        Tmux(args);
    }
    // -l sends the text literally, so a path is never read as key names.
    void Type(const std::string& text) { Tmux({"send-keys", "-t", "w", "-l", text}); }
    // Returns only what is on the 80 x 24 screen now; a page that has already passed can only be
    // found in Log.
    std::string Screen() {
        std::string out;
        ZYTTestServerProcess::Run("/usr/bin/env", Args({"capture-pane", "-p", "-t", "w"}), out, 10);
        return out;
    }
    std::string Log() { return ReadText(m_strLog); }
    // Waits up to 20 s for the text to show on the screen.
    bool WaitFor(const std::string& text) {
        // 400 polls 50 ms apart make the 20 s, and each poll captures the pane afresh.
        for (int i = 0; i < 400; ++i) {
            if (Screen().find(text) != std::string::npos) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        // A non-fatal failure that carries the last screen; the caller's ASSERT is what stops the
        // test.
        ADD_FAILURE() << "waiting for \"" << text << "\", screen:\n" << Screen();
        return false;
    }
    // Waits up to 10 s for the program to end: its exit status, or -1.
    int WaitForExit() {
        // 200 polls of 50 ms make the 10 s. display-message prints "1 STATUS" once the pane is
        // dead, for example "1 0" after a clean exit, and "0 " while the program still runs.
        for (int i = 0; i < 200; ++i) {
            std::string out;
            ZYTTestServerProcess::Run(
                "/usr/bin/env",
                Args({"display-message", "-p", "-t", "w", "#{pane_dead} #{pane_dead_status}"}), out,
                10);
            if (out.compare(0, 2, "1 ") == 0) {
                return std::atoi(out.c_str() + 2);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return -1;
    }

private:
    std::vector<std::string> Args(std::vector<std::string> args) {
        // Every call goes through env, which gives tmux a UTF-8 locale, -f /dev/null for no user
        // configuration, and this Terminal's private socket.
        args.insert(args.begin(), {"LC_ALL=C.UTF-8", "tmux", "-L", m_strSocket, "-f", "/dev/null"});
        return args;
    }
    int Tmux(std::vector<std::string> args) {
        std::string out;
        // Returns tmux's own exit status and drops its output.
        return ZYTTestServerProcess::Run("/usr/bin/env", Args(std::move(args)), out, 10);
    }

    std::string m_strDir;
    std::string m_strSocket;
    std::string m_strLog;
    bool m_bStarted = false;
};

TEST_F(ZYTReleaseTest, SetupAndUninstallWizardsWalkTheirPages) {
    {
        // The block scope destroys this Terminal, and so its tmux server, before the uninstall
        // starts.
        Terminal terminal(ShellQuote(release + "zyt-setup") + " --server-user " +
                              ShellQuote(ZYTInstallTestMachine::UserName()),
                          machine.Dir());
        ASSERT_TRUE(terminal.Started());
        ASSERT_TRUE(terminal.WaitFor("This setup utility will install"));
        std::string screen = terminal.Screen();
        EXPECT_NE(screen.find("ZYT Setup"), std::string::npos);
        EXPECT_NE(screen.find("Quillet Engine v1.6"), std::string::npos);
        EXPECT_NE(screen.find("You need to have administrative"), std::string::npos);

        // The licence: its text, and Next only with "I agree" checked.
        terminal.Keys({"Enter"});
        ASSERT_TRUE(terminal.WaitFor("Please, read the following agreement:"));
        screen = terminal.Screen();
        EXPECT_NE(screen.find("License Agreement"), std::string::npos);
        EXPECT_NE(screen.find("ZYT Engine - License Agreement"), std::string::npos);
        EXPECT_NE(screen.find("[ ] I agree"), std::string::npos);
        // Enter with the box unchecked must keep the page; the 300 ms pause gives a wrong page
        // change time to appear.
        terminal.Keys({"Enter"});
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_NE(terminal.Screen().find("Please, read the following agreement:"),
                  std::string::npos);
        // Two back-tabs move the focus to the check box, and Space checks it.
        terminal.Keys({"BTab", "BTab", "Space"});
        ASSERT_TRUE(terminal.WaitFor("[x] I agree"));
        terminal.Keys({"Enter"});

        // The directory: the destination follows the field; a path that is
        // no directory is refused.
        ASSERT_TRUE(terminal.WaitFor("Installation Directory"));
        EXPECT_NE(terminal.Screen().find("/opt/Feldravine/ZYT"), std::string::npos);
        // Four backspaces erase "/opt", the four-character default base directory.
        terminal.Keys({"BSpace", "BSpace", "BSpace", "BSpace"});
        terminal.Type(base + "/missing");
        // The shown destination follows every keystroke in the field, before any Enter.
        ASSERT_TRUE(terminal.WaitFor(base + "/missing/Feldravine/ZYT"));
        terminal.Keys({"Enter"});
        ASSERT_TRUE(terminal.WaitFor("Invalid path"));
        EXPECT_NE(terminal.Screen().find("The path you provided is invalid or does not exist."),
                  std::string::npos);
        // Enter closes the message box. Eight backspaces then erase "/missing", which is eight
        // characters, leaving base, which exists.
        terminal.Keys({"Enter"});
        for (int i = 0; i < 8; ++i) {
            terminal.Keys({"BSpace"});
        }
        ASSERT_TRUE(terminal.WaitFor(base + "/Feldravine/ZYT"));
        terminal.Keys({"Enter"});

        // The web servers: IIS and (here) Apache absent, zyt-server checked.
        ASSERT_TRUE(terminal.WaitFor("Web Server Configuration"));
        screen = terminal.Screen();
        EXPECT_NE(screen.find("Choose the webservers that you want to configure for use with ZYT."),
                  std::string::npos);
        EXPECT_NE(screen.find("[ ] IIS 5 or higher (does not appear to be present)"),
                  std::string::npos);
        EXPECT_NE(screen.find("[ ] Apache 2 (does not appear to be present)"), std::string::npos);
        EXPECT_NE(screen.find("[x] zyt-server"), std::string::npos);
        // Unchecking the only checked server leaves none selected, which Next refuses.
        terminal.Keys({"BTab", "BTab", "Space"});
        ASSERT_TRUE(terminal.WaitFor("[ ] zyt-server"));
        terminal.Keys({"Enter"});
        ASSERT_TRUE(terminal.WaitFor("Invalid selection"));
        EXPECT_NE(terminal.Screen().find("Please, select at least one webserver"),
                  std::string::npos);
        terminal.Keys({"Enter"});
        // After the message box closes, the focus is back on the check box, so Space checks it
        // again.
        terminal.Keys({"Space"});
        ASSERT_TRUE(terminal.WaitFor("[x] zyt-server"));
        terminal.Keys({"Enter"});

        ASSERT_TRUE(terminal.WaitFor("ZYT setup was completed succesfully!"));
        // The progress page passes too fast to catch on screen, so its text and the final 100% are
        // looked for in the log.
        const std::string log = terminal.Log();
        EXPECT_NE(log.find("Please wait while ZYT is being installed..."), std::string::npos);
        EXPECT_NE(log.find("100%"), std::string::npos);
        EXPECT_NE(terminal.Screen().find("Finish"), std::string::npos);
        terminal.Keys({"Enter"});
        EXPECT_EQ(terminal.WaitForExit(), 0);
    }
    EXPECT_TRUE(IsFile(engine + "zyt.conf"));

    // A new Terminal, with a new socket and log, runs the uninstaller from the installed engine
    // folder.
    Terminal terminal(
        ShellQuote(engine + "zyt-uninstall") + " --temp-dir " + ShellQuote(machine.Dir()),
        machine.Dir());
    ASSERT_TRUE(terminal.Started());
    ASSERT_TRUE(terminal.WaitFor("This utility will uninstall"));
    EXPECT_NE(terminal.Screen().find("ZYT Uninstall"), std::string::npos);
    terminal.Keys({"Enter"});
    ASSERT_TRUE(terminal.WaitFor("Before you uninstall ZYT, make sure you have stopped your web"));
    // Answering n to the stop-your-servers question leaves that page and removes nothing, as the
    // config file check shows.
    terminal.Keys({"n"});
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(terminal.Screen().find("Before you uninstall ZYT"), std::string::npos);
    EXPECT_TRUE(IsFile(engine + "zyt.conf"));
    terminal.Keys({"Enter"});
    ASSERT_TRUE(terminal.WaitFor("Do you want to proceed with the uninstall?"));
    terminal.Keys({"y"});
    ASSERT_TRUE(terminal.WaitFor("ZYT was removed succesfully!"));
    const std::string log = terminal.Log();
    EXPECT_NE(log.find("Please wait while ZYT is being removed..."), std::string::npos);
    EXPECT_NE(log.find("100%"), std::string::npos);
    terminal.Keys({"Enter"});
    EXPECT_EQ(terminal.WaitForExit(), 0);
    EXPECT_FALSE(IsFile(engine + "zyt.conf"));
}

}  // namespace
