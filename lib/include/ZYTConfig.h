// ZYTConfig.h - the plain-text settings files of the system.
//
// A settings file is a list of lines "name = value". A line without "=" is
// ignored (there is no comment syntax: a remark that holds "=" is a setting);
// the name is the text before the first "=", the value everything after it,
// both without surrounding blanks (space, tab, CR, LF, zero byte). A name may
// occur several times and then has several values in file order. Names are
// case sensitive and kept sorted by byte order ("LIB" before "Lib").
//
//     ZYTConfig config;
//     config.m_bThrowExceptions = false;
//     if (config.BuildFromFile(path)) {
//         ZYTString modules = config.GetSetting("ModulesPath", 0);
//         for (std::uint32_t i = 0; i < config.GetSettingCount("LIB"); ++i) ...
//     }
//
// Written files hold one line "name = value\r\n" per value, names in sorted
// order, so reading and saving a file normalises it.
//
// File failures throw a ZYTException (code 0) when m_bThrowExceptions is set
// (the default) and return false when it is clear. A ZYTConfig is not
// synchronised.
#ifndef ZYT_CONFIG_H
#define ZYT_CONFIG_H

#include <cstdint>

#include "ZYTList.h"
#include "ZYTMap.h"
#include "ZYTObject.h"
#include "ZYTString.h"

class ZYT_API ZYTConfig : public ZYTObject {
public:
    // One value of a setting: the trimmed name and the trimmed value.
    struct PAIR {
        ZYTString m_strName;
        ZYTString m_strValue;
    };

    // An empty table.
    ZYTConfig();
    ~ZYTConfig() override;

    // Replaces the table with the settings read from the file. The table is
    // empty first, even when the file cannot be read. Failures: "Cannot open
    // the file specified.", "Cannot read from the file specified." (throw or
    // false by the flag); a setting that cannot be stored (no memory) returns
    // false and keeps the settings read before it.
    bool BuildFromFile(const ZYTString& strPath);
    // Writes the table to the file, replacing it. Failures: "Cannot create
    // the file specified.", "Cannot write to the file specified." (the file
    // may then be empty or partly written).
    bool SaveToFile(const ZYTString& strPath) const;

    // The number of values of the name, looked up exactly as given (not
    // trimmed); 0 when the name is unknown.
    std::uint32_t GetSettingCount(const ZYTString& strName) const;
    // The dwIndex-th value (from 0) of the trimmed name; an empty string when
    // the name is unknown. An index past the last value of a known name
    // throws out of range, whatever the flag says.
    ZYTString GetSetting(const ZYTString& strName, std::uint32_t dwIndex) const;
    // Appends one value for the name, both trimmed. Empty names and values
    // are accepted. False when there is no memory for it.
    bool AddSetting(const ZYTString& strName, const ZYTString& strValue);
    // Removes every setting.
    void ClearSettings() noexcept;

    // A copy of the text without leading and trailing blanks (space, tab, CR,
    // LF and the zero byte); blanks inside are kept.
    static ZYTString Trim(const ZYTString& str);

private:
    // Name -> its values in the order they were added.
    ZYTMap<ZYTString, ZYTList<PAIR>> m_Settings;
};

#endif  // ZYT_CONFIG_H
