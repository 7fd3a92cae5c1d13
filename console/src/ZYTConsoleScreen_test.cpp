#include "ZYTConsoleScreen.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <sstream>
#include <thread>

#include "ZYTConsole.h"
#include "ZYTConsoleTestSupport.h"

namespace {

using zyt_console_test::MarkPage;
using zyt_console_test::ProcessResult;
using zyt_console_test::ReadFile;
using zyt_console_test::RunProcess;

// zyt-console in a real terminal: a tmux server of its own (a private
// socket) with one 80 x 24 window running the console in a directory.
class Terminal {
public:
    Terminal(const std::string& strWorkDir, const std::string& strTempDir)
        : m_strTempDir(strTempDir) {
        static std::atomic<int> nCount{0};
        m_strSocket =
            "zyt-console-test-" + std::to_string(::getpid()) + "-" + std::to_string(nCount++);
        // The window stays after the console ends, so the test can see that
        // it ended.
        m_nStarted = Tmux({"start-server", ";", "set-option", "-g", "remain-on-exit", "on", ";",
                           "new-session", "-d", "-x", "80", "-y", "24", "-s", "console", "-c",
                           strWorkDir, std::string("'") + ZYT_CONSOLE_COMMAND + "'"})
                         .nStatus;
    }
    ~Terminal() { Tmux({"kill-server"}); }

    bool Started() const { return m_nStarted == 0; }
    // Presses keys by their tmux names ("Tab", "BTab", "Enter", "F1", "C-u").
    void Keys(const std::vector<std::string>& keys, int nTimes = 1) {
        for (int i = 0; i < nTimes; ++i) {
            std::vector<std::string> args = {"send-keys", "-t", "console"};
            args.insert(args.end(), keys.begin(), keys.end());
            Tmux(args);
        }
    }
    void Type(const std::string& strText) { Tmux({"send-keys", "-t", "console", "-l", strText}); }
    std::string Screen() { return Tmux({"capture-pane", "-p", "-t", "console"}).strOut; }
    // The words inside the framed box whose title holds strTitle, each run
    // of blanks made one space: text a box wraps over several lines reads
    // as one.
    std::string BoxWords(const std::string& strTitle) {
        std::vector<std::u32string> lines;
        std::istringstream screen(Screen());
        for (std::string strLine; std::getline(screen, strLine);) {
            lines.push_back(Decode(strLine));
        }
        const std::u32string title = Decode(strTitle);
        std::string strWords;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            std::size_t nTitle = lines[i].find(title);
            std::size_t nLeft = lines[i].rfind(U'\u250C', nTitle);
            std::size_t nRight = lines[i].find(U'\u2510', nTitle);
            if (nTitle == std::u32string::npos || nLeft == std::u32string::npos ||
                nRight == std::u32string::npos) {
                continue;
            }
            for (++i; i < lines.size() && lines[i].size() > nRight && lines[i][nLeft] != U'\u2514';
                 ++i) {
                for (std::size_t j = nLeft + 1; j < nRight; ++j) {
                    char32_t c = lines[i][j];
                    if (c != U' ' && c < 0x80) {
                        strWords += static_cast<char>(c);
                    } else if (!strWords.empty() && strWords.back() != ' ') {
                        strWords += ' ';
                    }
                }
                if (!strWords.empty() && strWords.back() != ' ') {
                    strWords += ' ';
                }
            }
            break;
        }
        return strWords;
    }
    // Waits up to 10 s for the text to be on the screen (or, with bShown
    // false, to be gone).
    bool WaitFor(const std::string& strText, bool bShown = true) {
        for (int i = 0; i < 200; ++i) {
            if ((Screen().find(strText) != std::string::npos) == bShown) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ADD_FAILURE() << "waiting for \"" << strText << "\" " << (bShown ? "to show" : "to go")
                      << ", screen:\n"
                      << Screen();
        return false;
    }
    // Waits up to 10 s for the console to end.
    bool WaitForExit() {
        for (int i = 0; i < 200; ++i) {
            if (Tmux({"display-message", "-p", "-t", "console", "#{pane_dead}"}).strOut == "1\n") {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

private:
    // The characters of a line of UTF-8 text, one cell each.
    static std::u32string Decode(const std::string& str) {
        std::u32string result;
        for (std::size_t i = 0; i < str.size();) {
            unsigned char c = static_cast<unsigned char>(str[i]);
            int nMore = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
            char32_t code = nMore == 0 ? c : c & (0x3F >> nMore);
            for (int k = 1; k <= nMore && i + k < str.size(); ++k) {
                code = (code << 6) | (static_cast<unsigned char>(str[i + k]) & 0x3F);
            }
            result += code;
            i += static_cast<std::size_t>(nMore) + 1;
        }
        return result;
    }

    ProcessResult Tmux(std::vector<std::string> args) {
        // A UTF-8 locale whatever the test runs under: the console then draws
        // its frames as box characters, which the screen capture shows as
        // such (in the C locale they are letters of the line-drawing set).
        args.insert(args.begin(),
                    {"env", "LC_ALL=C.UTF-8", "tmux", "-L", m_strSocket, "-f", "/dev/null"});
        return RunProcess(args, m_strTempDir);
    }

    std::string m_strTempDir;
    std::string m_strSocket;
    int m_nStarted = -1;
};

class ZYTConsoleScreenTest : public ::testing::Test {
protected:
    ZYTConsoleScreenTest() {
        site.WriteConfig(site.DefaultSettings());
        std::filesystem::create_directories(site.Dir() + "a");
    }
    std::string Config() const { return ReadFile(site.EngineDir() + "zyt.conf"); }
    // Opens the console in the engine directory and waits for its form.
    std::unique_ptr<Terminal> Open() {
        auto terminal = std::make_unique<Terminal>(site.EngineDir(), site.Dir());
        EXPECT_TRUE(terminal->Started());
        EXPECT_TRUE(terminal->WaitFor(kConsoleCaption));
        return terminal;
    }

    ZYTTestSite site;
};

// The order of the controls that Tab follows.
const int kLibEdit = 6;
const int kApplyButton = 19;

}  // namespace

TEST_F(ZYTConsoleScreenTest, ShowsTheGroupsAndLabelsAndEnablesApplyOnAChange) {
    const std::string strBefore = Config();
    auto terminal = Open();
    const std::string strScreen = terminal->Screen();
    for (const char* pszText :
         {"Paths", "Command lines", "Module pooling", "Source Code Changes",
          "Engine dir.:", "Modules dir.:", "Inlude path:", "Lib path:", "Execution path:",
          "Session Manager:", "Application Manager:", "Compiler command line:",
          "Linker command line:", "Module timeout:", "minutes",
          "[x] Recompile if source code changed", "< OK >", "< Cancel >", "< Help >"}) {
        EXPECT_NE(strScreen.find(pszText), std::string::npos) << pszText << " in\n" << strScreen;
    }
    EXPECT_NE(strScreen.find("[" + site.EngineDir() + " "), std::string::npos) << strScreen;
    EXPECT_NE(strScreen.find("[1         ]"), std::string::npos) << strScreen;
    // Apply is disabled: no brackets, and Shift-Tab from the first field
    // passes it by (Help, Cancel, OK).
    EXPECT_NE(strScreen.find("  Apply  "), std::string::npos);
    EXPECT_EQ(strScreen.find("< Apply >"), std::string::npos);

    // Space on the check box is a change too.
    terminal->Keys({"BTab"}, 4);
    terminal->Keys({"Space"});
    EXPECT_TRUE(terminal->WaitFor("[ ] Recompile if source code changed"));
    EXPECT_TRUE(terminal->WaitFor("< Apply >"));

    // Cancel closes without saving.
    terminal->Keys({"Tab"}, 3);
    terminal->Keys({"Enter"});
    EXPECT_TRUE(terminal->WaitForExit());
    EXPECT_EQ(Config(), strBefore);

    // So does Esc, after typing into a field.
    terminal = Open();
    terminal->Type("x");
    EXPECT_TRUE(terminal->WaitFor("< Apply >"));
    terminal->Keys({"Escape"});
    EXPECT_TRUE(terminal->WaitForExit());
    EXPECT_EQ(Config(), strBefore);
}

TEST_F(ZYTConsoleScreenTest, AnInvalidPathIsReportedAndApplySavesOnceItIsMended) {
    const std::string strBefore = Config();
    auto terminal = Open();
    terminal->Keys({"Down"}, 3);
    terminal->Keys({"C-u"});
    terminal->Type(site.Dir() + "missing");
    terminal->Keys({"Tab"}, kApplyButton - kLibEdit);
    terminal->Keys({"Enter"});
    ASSERT_TRUE(terminal->WaitFor("The Lib Path is invalid"));
    EXPECT_NE(terminal->Screen().find(" Error "), std::string::npos);
    terminal->Keys({"Enter"});
    EXPECT_TRUE(terminal->WaitFor("The Lib Path is invalid", false));
    EXPECT_EQ(Config(), strBefore);

    // No engine runs: Apply saves without a message and is disabled again.
    terminal->Keys({"BTab"}, kApplyButton - kLibEdit);
    terminal->Keys({"C-u"});
    terminal->Type(site.Dir() + "a");
    terminal->Keys({"Tab"}, kApplyButton - kLibEdit);
    terminal->Keys({"Enter"});
    EXPECT_TRUE(terminal->WaitFor("  Apply  "));
    EXPECT_NE(Config().find("LIB = " + site.Dir() + "a\r\n"), std::string::npos);
    EXPECT_EQ(terminal->Screen().find("Warning"), std::string::npos);

    // The timeout takes digits only.
    terminal->Keys({"Up"}, 1);
    terminal->Keys({"BSpace"});
    terminal->Type("x5");
    EXPECT_TRUE(terminal->WaitFor("[5         ]"));
    terminal->Keys({"Escape"});
    EXPECT_TRUE(terminal->WaitForExit());
}

TEST_F(ZYTConsoleScreenTest, OkSavesAndTheRunningEngineBuildsWithTheNewCommandLine) {
    ZYTTestServer server(site.DocumentRoot());
    MarkPage page(site, server);
    ASSERT_TRUE(page.StartEngine());

    auto terminal = Open();
    terminal->Keys({"Down"}, 7);
    terminal->Keys({"BSpace"});
    terminal->Type("2");
    terminal->Keys({"Tab"}, 4);
    terminal->Keys({"Enter"});
    EXPECT_TRUE(terminal->WaitForExit()) << terminal->Screen();
    EXPECT_NE(Config().find("CompilerCmdLine = " + page.CompilerCmdLine(2) + "\r\n"),
              std::string::npos);
    EXPECT_EQ(page.Rebuild(), "mark 2");
}

TEST_F(ZYTConsoleScreenTest, OkWithoutAChangeWritesNothing) {
    const std::string strBefore = Config();
    auto terminal = Open();
    terminal->Keys({"BTab"}, 3);
    terminal->Keys({"Enter"});
    EXPECT_TRUE(terminal->WaitForExit());
    EXPECT_EQ(Config(), strBefore);
}

TEST_F(ZYTConsoleScreenTest, ShowsTheAboutBoxAndTheHelpPage) {
    auto terminal = Open();
    terminal->Keys({"F2"});
    ASSERT_TRUE(terminal->WaitFor("About ZYT Control Console"));
    std::string strAbout = kConsoleAboutText;
    strAbout.replace(strAbout.find("\n\n"), 2, " ");
    EXPECT_EQ(terminal->BoxWords("About ZYT Control Console"), strAbout + " < OK > ")
        << terminal->Screen();
    terminal->Keys({"Enter"});
    EXPECT_TRUE(terminal->WaitFor("Quillet", false));

    // Without the Docs folder the console says where the page belongs.
    const std::string strHelp = site.EngineDir() + "Docs/console_default.html";
    terminal->Keys({"F1"});
    EXPECT_TRUE(terminal->WaitFor("cannot be shown"));
    EXPECT_EQ(terminal->BoxWords("Help"),
              "The help page cannot be shown here. It is " + strHelp + " < OK > ")
        << terminal->Screen();
    terminal->Keys({"Enter"});

    std::filesystem::create_directories(site.EngineDir() + "Docs");
    std::filesystem::copy_file(ZYT_CONSOLE_HELP_PAGE, strHelp);
    terminal->Keys({"F1"});
    EXPECT_TRUE(terminal->WaitFor("Help: " + strHelp));
    EXPECT_EQ(
        terminal->BoxWords("Help: " + strHelp)
            .find("ZYT Control Console =================== The control console edits the engine's"),
        0u)
        << terminal->Screen();
    terminal->Keys({"Escape"});
    EXPECT_TRUE(terminal->WaitFor("Help: ", false));
    // The Help button shows it too.
    terminal->Keys({"BTab"});
    terminal->Keys({"Enter"});
    EXPECT_TRUE(terminal->WaitFor("Help: " + strHelp));
    terminal->Keys({"Escape"});
    terminal->Keys({"Escape"});
    EXPECT_TRUE(terminal->WaitForExit());
}

TEST_F(ZYTConsoleScreenTest, ThePickersChooseDirectoriesAndFiles) {
    ZYTTestSite::Settings settings = site.DefaultSettings();
    for (auto& setting : settings) {
        if (setting.first == "LIB") {
            setting.second = "";
        }
    }
    site.WriteConfig(settings);
    std::filesystem::create_directories(site.EngineDir() + "extra");
    auto terminal = Open();
    // Text typed in one field stays when a chooser of another is used.
    terminal->Keys({"Down"}, 7);
    terminal->Type(" -DTYPED");
    terminal->Keys({"Up"}, 7);

    // The engine directory's picker; Esc changes nothing.
    terminal->Keys({"Tab"});
    terminal->Keys({"Enter"});
    ASSERT_TRUE(terminal->WaitFor("Select a directory"));
    EXPECT_TRUE(
        terminal->WaitFor("Directory: " + site.EngineDir().substr(0, site.EngineDir().size() - 1)));
    terminal->Keys({"Escape"});
    EXPECT_TRUE(terminal->WaitFor("Select a directory", false));

    // Lib path: the entries are ./, ../ and extra/; Space chooses extra.
    terminal->Keys({"Down"}, 3);
    terminal->Keys({"Enter"});
    ASSERT_TRUE(terminal->WaitFor("Add a directory"));
    EXPECT_TRUE(terminal->WaitFor("extra/"));
    terminal->Keys({"Down"}, 2);
    terminal->Keys({"Space"});
    EXPECT_TRUE(terminal->WaitFor("Add a directory", false));

    // Session Manager: a file picker for shared objects; Enter on ZYT.so.
    terminal->Keys({"Down"}, 2);
    terminal->Keys({"Enter"});
    ASSERT_TRUE(terminal->WaitFor("ZYT Session Manager DLL (*.so)"));
    EXPECT_TRUE(terminal->WaitFor(" Open "));
    EXPECT_EQ(terminal->Screen().find("zyt.conf"), std::string::npos);
    terminal->Keys({"Down"}, 3);
    terminal->Keys({"Enter"});
    EXPECT_TRUE(terminal->WaitFor(" Open ", false));

    terminal->Keys({"Tab"}, 7);
    terminal->Keys({"Enter"});
    EXPECT_TRUE(terminal->WaitForExit()) << terminal->Screen();
    const std::string strConfig = Config();
    EXPECT_NE(strConfig.find("LIB = " + site.EngineDir() + "extra:\r\n"), std::string::npos)
        << strConfig;
    EXPECT_NE(strConfig.find("SessionManagerPath = " + site.EngineDir() + "ZYT.so\r\n"),
              std::string::npos);
    EXPECT_NE(strConfig.find(" -DTYPED\r\n"), std::string::npos);
}
