// The console's buttons: OK, Apply and the choosers.
#include "ZYTConsole.h"

#include <limits.h>
#include <unistd.h>

#include "ZYTControlClient.h"

const char kConsoleCaption[] = "ZYT Control Console v1.6";
const char kConsoleAboutCaption[] = "About ZYT Control Console";
const char kConsoleAboutText[] =
    "ZYT Control Console v1.6\n\nBy using this tool you can configure Quillet Engine. Use this "
    "tool with care. Invalid settings may set the engine unable to function properly.";
const char kConsoleAboutMenuItem[] = "About ZYT Control Console...";

namespace {

ZYTConsoleOutcome Failure(ZYTConsoleResult result, const char* pszCaption,
                          const std::string& strText) {
    ZYTConsoleOutcome outcome;
    outcome.result = result;
    outcome.message.strCaption = pszCaption;
    outcome.message.strText = strText;
    return outcome;
}

}  // namespace

ZYTConsoleOutcome NotifyConsoleEngine(const std::string& strEngineDir) {
    std::string strError;
    // Waits up to NOTIFY_TIME_LIMIT for the engine to take the reload. Only FAILED becomes the
    // warning; any other result returns a default outcome, which is DONE with an empty message.
    ZYTControlResult result = ZYTSendControlCommandEx(strEngineDir, ZYT_CONTROL_RELOAD,
                                                      ZYTConsole::NOTIFY_TIME_LIMIT, strError);
    if (result == ZYTControlResult::FAILED) {
        return Failure(ZYTConsoleResult::NOT_NOTIFIED, "Warning",
                       "The settings are saved into the registry,\nbut the ZYT Engine could not be "
                       "notified of the changes.");
    }
    return ZYTConsoleOutcome();
}

ZYTConsole::ZYTConsole(const std::string& strEngineDir) : m_strEngineDir(strEngineDir) {
    // The console works in the directory it was started in unless told
    // otherwise; its messages name that directory in full.
    char szDir[PATH_MAX];
    // If getcwd fails, the directory stays empty, no "/" is added, and the config path becomes the
    // bare relative "zyt.conf".
    if (m_strEngineDir.empty() && ::getcwd(szDir, sizeof(szDir)) != nullptr) {
        m_strEngineDir = szDir;
    }
    if (!m_strEngineDir.empty() && m_strEngineDir.back() != '/') {
        m_strEngineDir += '/';
    }
    // Set before the load so that a file that cannot be read, or that lacks the key, still leaves
    // the timeout at 0.
    m_Values.strText[FIELD_POOLING_TIME] = "0";
    m_bLoaded = LoadConsoleValues(GetConfigPath(), m_Values);
}

// dwField indexes m_Values.strText directly, so it must be a valid field number. Both flags are
// set even when the text is unchanged.
void ZYTConsole::SetText(std::uint32_t dwField, const std::string& strText) {
    m_Values.strText[dwField] = strText;
    m_bApplyEnabled = true;
    m_bModified = true;
}

void ZYTConsole::SetCheck(bool bCheck) {
    m_Values.bCheckSourceCode = bCheck;
    m_bApplyEnabled = true;
    m_bModified = true;
}

void ZYTConsole::Choose(std::uint32_t dwField, const std::string& strPath) {
    if (GetConsoleField(dwField).chooser == ZYTConsoleChooser::ADD_DIRECTORY) {
        // An added directory is merged with the current value by AddDirectoryToList, so the
        // earlier entries stay in the field.
        SetText(dwField, AddDirectoryToList(m_Values.strText[dwField], strPath));
    } else if (GetConsoleField(dwField).chooser == ZYTConsoleChooser::SELECT_DIRECTORY &&
               (strPath.empty() || strPath.back() != '/')) {
        // The engine's directory settings end with "/".
        SetText(dwField, strPath + "/");
    } else {
        // Reached by file choosers and by directory paths that already end in "/". For example,
        // "/opt/lib" took the branch above and was stored as "/opt/lib/", and an empty path became
        // "/".
        SetText(dwField, strPath);
    }
}

ZYTConsoleOutcome ZYTConsole::Apply() {
    ZYTConsoleSettings settings;
    ZYTConsoleOutcome outcome;
    // Validation runs only when the takeover succeeded. The failing step has already written its
    // caption and text into outcome.message, and the flags stay set.
    if (!TakeOverConsoleValues(m_Values, settings, outcome.message) ||
        !ValidateConsoleSettings(settings, m_strEngineDir, outcome.message)) {
        outcome.result = ZYTConsoleResult::INVALID;
        return outcome;
    }
    if (!SaveConsoleSettings(GetConfigPath(), settings)) {
        return Failure(ZYTConsoleResult::SAVE_FAILED, "Warning",
                       "The settings could not be save into the registry.\nNo changes applied.");
    }
    // The file holds the values now, whether or not the engine hears of it.
    m_Values.strText[FIELD_POOLING_TIME] = settings.strText[FIELD_POOLING_TIME];
    // The flags are cleared before the engine is notified, so a NOT_NOTIFIED outcome still leaves
    // Apply disabled.
    m_bApplyEnabled = false;
    m_bModified = false;
    return NotifyConsoleEngine(m_strEngineDir);
}

ZYTConsoleOutcome ZYTConsole::Ok() {
    ZYTConsoleOutcome outcome;
    // Tests the modified flag, not whether Apply is enabled. After a successful Apply both are
    // false, and Ok closes with the default DONE.
    if (m_bModified) {
        outcome = Apply();
    }
    // INVALID and SAVE_FAILED keep the console open so the values can be corrected.
    outcome.bClose = outcome.result == ZYTConsoleResult::DONE ||
                     outcome.result == ZYTConsoleResult::NOT_NOTIFIED;
    return outcome;
}
