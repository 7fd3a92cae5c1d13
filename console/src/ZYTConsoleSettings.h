// ZYTConsoleSettings.h - the eleven engine settings as the console edits them,
// and the rules for loading, checking and saving them in "zyt.conf".
//
// The console shows ten text fields and one check box. Every screen and the
// command line work on a ZYTConsoleValues: the texts as typed (the module
// timeout too) and the state of the check box.
//
//     ZYTConsoleValues values;
//     if (!LoadConsoleValues(strEngineDir + "zyt.conf", values)) { ... }  // fields stay empty
//     values.strText[FIELD_LIB] = "/opt/lib";
//     ZYTConsoleSettings settings;
//     ZYTConsoleMessage message;
//     if (TakeOverConsoleValues(values, settings, message) &&
//         ValidateConsoleSettings(settings, strEngineDir, message) &&
//         SaveConsoleSettings(strEngineDir + "zyt.conf", settings))
//         ...
#ifndef ZYT_CONSOLE_SETTINGS_H
#define ZYT_CONSOLE_SETTINGS_H

#include <cstdint>
#include <string>

// The ten text fields, in the order the console shows them.
enum ZYTConsoleField {
    FIELD_ENGINE_PATH,
    FIELD_MODULES_PATH,
    FIELD_INCLUDE,
    FIELD_LIB,
    FIELD_PATH,
    FIELD_SESSION_MANAGER,
    FIELD_APP_MANAGER,
    FIELD_COMPILER,
    FIELD_LINKER,
    FIELD_POOLING_TIME,
    FIELD_COUNT
};

// What the "..." button beside a field does.
enum class ZYTConsoleChooser {
    NONE,
    SELECT_DIRECTORY,  // the chosen directory replaces the value
    ADD_DIRECTORY,     // the chosen directory is added to the list
    OPEN_FILE,         // the chosen plug-in file replaces the value
};

struct ZYTConsoleFieldInfo {
    const char* pszKey;        // its key in "zyt.conf"
    const char* pszLabel;      // the label on screen
    const char* pszCheckName;  // its name in the message of a failed check;
                               // null for the fields that are not checked
    ZYTConsoleChooser chooser;
};

// The description of a field (dwField < FIELD_COUNT).
const ZYTConsoleFieldInfo& GetConsoleField(std::uint32_t dwField);
// The key of the check box in "zyt.conf", and its label.
extern const char kConsoleCheckKey[];
extern const char kConsoleCheckLabel[];
// The field of a "zyt.conf" key; FIELD_COUNT for the check box's key and for
// keys the console does not edit.
std::uint32_t FindConsoleField(const std::string& strKey);

// What the fields hold: ten texts and the check box.
struct ZYTConsoleValues {
    std::string strText[FIELD_COUNT];
    bool bCheckSourceCode = false;
};

// The values taken over from the fields, as they are saved.
struct ZYTConsoleSettings {
    std::string strText[FIELD_COUNT];  // FIELD_POOLING_TIME holds the number in decimal
    std::uint32_t dwModulePoolingTime = 0;
    bool bCheckSourceCode = false;
};

// A message for the user: its caption ("Error", "Warning") and text.
struct ZYTConsoleMessage {
    std::string strCaption;
    std::string strText;
};

// Reads the settings file. True and all fields filled when the file could be
// read and has a value for each of the eleven keys; otherwise false and the
// values untouched. Each field takes the key's first value; the timeout is
// its leading decimal digits (0 when there are none, 4294967295 at most);
// the check box is on only for "TRUE" in any letter case.
bool LoadConsoleValues(const std::string& strFile, ZYTConsoleValues& values);

// Adds a directory to a list field: a ":" first unless the list is empty or
// already ends with one, then the directory and ":".
std::string AddDirectoryToList(const std::string& strList, const std::string& strDir);

// Takes the field values over. False with an "Error" message when the module
// timeout is not an unsigned decimal number of 32 bits (blanks around it are
// allowed).
bool TakeOverConsoleValues(const ZYTConsoleValues& values, ZYTConsoleSettings& settings,
                           ZYTConsoleMessage& message);

// Checks the engine directory, the modules directory and the three lists in
// that order: every non-empty piece between ":" must name an existing
// directory (a relative one is taken from strBaseDir). At the first field
// that fails: false with "The <name> is invalid" ("Error").
bool ValidateConsoleSettings(const ZYTConsoleSettings& settings, const std::string& strBaseDir,
                             ZYTConsoleMessage& message);

// Writes the eleven keys to strFile, one "key = value" line each in byte
// order of the keys, the check box as "True" or "False". The file is written
// beside the old one under a temporary name and renamed over it, with the
// old file's owner and mode (a symbolic link is followed), so it is never
// left half-written. False when any step fails; the old file is then as it
// was.
bool SaveConsoleSettings(const std::string& strFile, const ZYTConsoleSettings& settings);

#endif  // ZYT_CONSOLE_SETTINGS_H
