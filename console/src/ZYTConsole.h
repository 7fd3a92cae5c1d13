// ZYTConsole.h - the control console's state and buttons, apart from any
// screen: the values of the fields, whether "Apply" is enabled, and what OK,
// Apply and the choosers do. The terminal form and the command line both
// drive one ZYTConsole, so they load, check, save and notify the same way.
//
//     ZYTConsole console("/opt/zyt/engine/");   // loads zyt.conf from there
//     console.SetText(FIELD_LIB, "/opt/lib");   // "Apply" is enabled now
//     ZYTConsoleOutcome outcome = console.Apply();
//     if (outcome.result != ZYTConsoleResult::DONE) show(outcome.message);
#ifndef ZYT_CONSOLE_H
#define ZYT_CONSOLE_H

#include <cstdint>
#include <string>

#include "ZYTConsoleSettings.h"

// The title of the console and the text of its about box.
extern const char kConsoleCaption[];
extern const char kConsoleAboutCaption[];
extern const char kConsoleAboutText[];
extern const char kConsoleAboutMenuItem[];

// How OK or Apply ended.
enum class ZYTConsoleResult {
    DONE,          // saved and, when an engine runs, notified; or nothing to do
    INVALID,       // a value failed its check: nothing was saved
    SAVE_FAILED,   // the settings file could not be written
    NOT_NOTIFIED,  // saved, but the running engine could not be told
};

struct ZYTConsoleOutcome {
    ZYTConsoleResult result = ZYTConsoleResult::DONE;
    ZYTConsoleMessage message;  // empty for DONE
    bool bClose = false;        // OK: whether the console closes now
};

class ZYTConsole {
public:
    // Remembers the engine directory ("" for the current one, taken as an
    // absolute path; a "/" is added when missing) and loads its "zyt.conf" into the fields. A file
    // that cannot be read or lacks a key leaves the fields empty (the timeout 0, the box
    // unchecked), without a message.
    explicit ZYTConsole(const std::string& strEngineDir);

    const std::string& GetEngineDir() const { return m_strEngineDir; }
    std::string GetConfigPath() const { return m_strEngineDir + "zyt.conf"; }
    // "Docs/console_default.html" in the engine directory.
    std::string GetHelpPath() const { return m_strEngineDir + "Docs/console_default.html"; }
    // Whether the file was loaded at start.
    bool IsLoaded() const { return m_bLoaded; }

    const ZYTConsoleValues& GetValues() const { return m_Values; }
    bool IsApplyEnabled() const { return m_bApplyEnabled; }
    bool IsModified() const { return m_bModified; }

    // A change of a field or of the check box: enables "Apply" and sets the
    // modified flag.
    void SetText(std::uint32_t dwField, const std::string& strText);
    void SetCheck(bool bCheck);
    // The result of the field's chooser: a chosen directory (given a final
    // "/") or file replaces the value, an added directory is appended by the
    // list rule. Counts as a change.
    void Choose(std::uint32_t dwField, const std::string& strPath);

    // Apply: takes the values over and checks them; when they are valid,
    // saves and notifies a running engine. After a save "Apply" is disabled
    // and the modified flag cleared; after an invalid value or a failed save
    // both stay as they were.
    ZYTConsoleOutcome Apply();
    // OK: without changes nothing is written and the console closes; else
    // as Apply, and it closes unless a value was invalid or the save failed.
    ZYTConsoleOutcome Ok();

    // The time the console waits for a running engine to take the command.
    static constexpr std::uint32_t NOTIFY_TIME_LIMIT = 10000;

private:
    std::string m_strEngineDir;
    ZYTConsoleValues m_Values;
    bool m_bLoaded = false;
    bool m_bApplyEnabled = false;
    bool m_bModified = false;
};

// Tells the engine of strEngineDir to reload its settings. DONE when it took
// the command or none is running; NOT_NOTIFIED with the warning otherwise.
ZYTConsoleOutcome NotifyConsoleEngine(const std::string& strEngineDir);

#endif  // ZYT_CONSOLE_H
