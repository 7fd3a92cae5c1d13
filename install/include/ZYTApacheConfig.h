// ZYTApacheConfig.h - wires the engine into Debian's Apache httpd 2.4 and
// takes the wiring out again: the marked block that loads the engine's
// Apache module and hands ".zyt" pages to it.
//
// The block lives in a configuration file of its own, which Apache reads
// once it is enabled the Debian way:
//
//     <conf-root>conf-available/zyt-module.conf   the block
//     <conf-root>conf-enabled/zyt-module.conf     -> ../conf-available/zyt-module.conf
//
//     ZYTApacheConfig apache;                       // /etc/apache2/, or $ZYT_APACHE_CONF_ROOT
//     if (apache.IsPresent() && !apache.AddBlock("/opt/Feldravine/ZYT/", error)) ...
//     apache.RemoveBlock(error);
//
// The block is exactly the one the setup of every platform writes, lines
// ending in "\r\n" (Apache reads them as plain line ends), with the module
// file named after the service in the engine directory:
// <product dir>Engine/ZYTapache2.so.
//
// Every operation reports success or failure; a failure leaves a reason in
// error and the files as they were.
#ifndef ZYT_APACHE_CONFIG_H
#define ZYT_APACHE_CONFIG_H

#include <string>

class ZYTApacheConfig {
public:
    static constexpr const char* kServiceName = "apache2";
    static constexpr const char* kStartMarker = "###ZYT_MODULE_DECLARE_START";
    static constexpr const char* kEndMarker = "###ZYT_MODULE_DECLARE_END";
    static constexpr const char* kFileName = "zyt-module.conf";

    // The block state a configuration text is in.
    enum class BlockState {
        kAbsent,   // no marker at all
        kPresent,  // one or more blocks, each start marker followed by its end marker
        kDamaged,  // markers that do not pair up: a start without an end, an end
                   // without a start, or a start inside a block
    };

    // confRoot: Apache's configuration directory ("/" is appended when
    // missing). binary: the server program that tells Apache is installed.
    explicit ZYTApacheConfig(std::string confRoot = DefaultConfRoot(),
                             std::string binary = "/usr/sbin/apache2");

    // $ZYT_APACHE_CONF_ROOT when it is set and not empty, else "/etc/apache2/".
    static std::string DefaultConfRoot();

    const std::string& ConfRoot() const { return m_strConfRoot; }
    // The file that holds the block, and the link that enables it.
    std::string ConfigFile() const;
    std::string EnabledLink() const;

    // Apache 2.4 is installed: the server program exists and is executable
    // and the configuration root holds apache2.conf.
    bool IsPresent() const;

    // The module file the block loads: productDir + "Engine/ZYT" + service +
    // ".so" ("/" added to productDir when missing).
    static std::string ModuleFile(const std::string& productDir,
                                  const std::string& service = kServiceName);
    // The block, byte for byte, starting with the line break before the start
    // marker and ending right after the end marker.
    static std::string Block(const std::string& productDir,
                             const std::string& service = kServiceName);

    // Reports on a configuration text: the state and, when present, the
    // number of blocks.
    static BlockState Inspect(const std::string& text, int* blocks = nullptr);
    // Takes every block out of text: from each start marker up to and
    // including its end marker; the line break before a start marker stays.
    // False, with text unchanged and a reason in error, when the markers are
    // damaged.
    static bool CutBlocks(std::string& text, std::string& error);

    // The state of the configuration file (kAbsent when there is none). False
    // when it exists but cannot be read.
    bool ReadState(BlockState& state, int& blocks, std::string& error) const;
    // Writes the block for productDir: an existing block is taken out first,
    // so there is always exactly one; then the file is enabled. Refuses a
    // damaged file. The file is replaced as a whole (written beside it, then
    // renamed), so a failure leaves the old one.
    bool AddBlock(const std::string& productDir, std::string& error) const;
    // Takes the block out. Success with nothing changed when there is no
    // file or no block. When the file then holds nothing but line breaks it
    // was the block's alone: it and its link are deleted. Refuses a damaged
    // file. removed tells whether a block was taken out.
    bool RemoveBlock(std::string& error, bool* removed = nullptr) const;

private:
    bool WriteFile(const std::string& text, std::string& error) const;

    std::string m_strConfRoot;
    std::string m_strBinary;
};

#endif  // ZYT_APACHE_CONFIG_H
