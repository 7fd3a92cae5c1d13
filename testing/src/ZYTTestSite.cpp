/*
 * Builds a throwaway site directory under TMPDIR, or /tmp, holding the engine folder, the modules
 * folder and the document root, with a copy of the built ZYT.so in the engine folder; the
 * destructor removes the whole tree. The config helpers read the build's zyt.conf as trimmed
 * key=value pairs, point EnginePath and ModulesPath at the site's own folders, and write the
 * result to the engine folder's zyt.conf with CRLF line ends. SendControl connects to the
 * extension's Unix control socket, retrying while it is not yet open, sends the command bytes and
 * waits for the extension to close the connection.
 */
#include "ZYTTestSite.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "ZYTTestServer.h"

namespace fs = std::filesystem;

namespace {

// Strips spaces, tabs, CR and LF from both ends, and an all-blank string becomes empty. For
// example, the line "  EnginePath = /x \r" splits into "EnginePath" and "/x".
std::string Trim(const std::string& s) {
    const char* blanks = " \t\r\n";
    std::size_t first = s.find_first_not_of(blanks);
    if (first == std::string::npos) {
        return std::string();
    }
    return s.substr(first, s.find_last_not_of(blanks) - first + 1);
}

}  // namespace

ZYTTestSite::ZYTTestSite() : ZYTTestSite(ZYTTestServer::BuildExtensionDirectory()) {}

ZYTTestSite::ZYTTestSite(const std::string& extensionDirectory) {
    const char* pszTmp = std::getenv("TMPDIR");
    // mkdtemp replaces the XXXXXX in place, which is why it gets the string's own buffer. m_strDir
    // keeps a trailing slash so that subpaths can be appended directly.
    std::string pattern = std::string(pszTmp && *pszTmp ? pszTmp : "/tmp") + "/zyt-site-XXXXXX";
    if (mkdtemp(&pattern[0]) == nullptr) {
        throw std::runtime_error("cannot create a temporary directory");
    }
    m_strDir = pattern + "/";
    std::error_code error;
    for (const std::string& dir : {EngineDir(), ModulesDir(), DocumentRoot()}) {
        fs::create_directories(dir, error);
    }
    // A copy, not a link: the dynamic loader recognises a file it has loaded
    // already by its inode and would hand out the build's own ZYT.so, which
    // looks for zyt.conf in the build folder.
    fs::copy_file(fs::path(extensionDirectory) / "ZYT.so", EngineDir() + "ZYT.so", error);
    // A constructor that throws never runs the destructor, so the partly built tree is removed
    // here first. Errors from create_directories are ignored above and surface through this copy.
    if (error) {
        fs::remove_all(m_strDir, error);
        throw std::runtime_error("cannot copy ZYT.so from " + extensionDirectory);
    }
}

ZYTTestSite::~ZYTTestSite() {
    std::error_code error;
    fs::remove_all(m_strDir, error);
}

ZYTTestSite::Settings ZYTTestSite::ReadSettings(const std::string& file) {
    Settings settings;
    std::ifstream in(file, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        std::size_t equals = line.find('=');
        // Lines without '=' are skipped, and only the first '=' splits, so values may contain '='.
        // Order and duplicate keys are kept as read.
        if (equals != std::string::npos) {
            settings.emplace_back(Trim(line.substr(0, equals)), Trim(line.substr(equals + 1)));
        }
    }
    return settings;
}

ZYTTestSite::Settings ZYTTestSite::DefaultSettings() const {
    // Starts from the build's own zyt.conf; only the two path settings are rewritten, and every
    // other value is kept.
    Settings settings = ReadSettings(ZYTTestServer::BuildExtensionDirectory() + "zyt.conf");
    for (auto& setting : settings) {
        if (setting.first == "EnginePath") {
            setting.second = EngineDir();
        } else if (setting.first == "ModulesPath") {
            setting.second = ModulesDir();
        }
    }
    return settings;
}

void ZYTTestSite::WriteConfig(const Settings& settings) const {
    std::string text;
    for (const auto& setting : settings) {
        text += setting.first + " = " + setting.second + "\r\n";
    }
    WriteConfigText(text);
}

void ZYTTestSite::WriteConfigText(const std::string& text) const {
    WriteFile("engine/zyt.conf", text);
}

void ZYTTestSite::RemoveConfig() const {
    std::error_code error;
    fs::remove(EngineDir() + "zyt.conf", error);
}

std::string ZYTTestSite::WriteFile(const std::string& relativePath,
                                   const std::string& content) const {
    fs::path path = fs::path(m_strDir) / relativePath;
    std::error_code error;
    // Directory errors are ignored here; a failed open or write shows up in the stream check after
    // close, and close flushes first, so a failed flush is caught too.
    fs::create_directories(path.parent_path(), error);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    out.close();
    if (!out) {
        throw std::runtime_error("cannot write " + path.string());
    }
    return path.string();
}

std::string ZYTTestSite::ControlCommand(std::uint32_t dwCommand) {
    std::string bytes(4, '\0');
    // Writes the least significant byte first, so 0x01020304 becomes the bytes 04 03 02 01.
    for (int i = 0; i < 4; ++i) {
        bytes[i] = static_cast<char>((dwCommand >> (8 * i)) & 0xFF);
    }
    return bytes;
}

bool ZYTTestSite::SendControl(const std::string& bytes) const {
    sockaddr_un address;
    std::memset(&address, 0, sizeof(address));
    address.sun_family = AF_UNIX;
    const std::string path = ControlPath();
    // sun_path must hold the path and a terminating NUL, which the memset supplies; a path that
    // does not fit returns false.
    if (path.size() >= sizeof(address.sun_path)) {
        return false;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size());
    // The extension opens its socket on its own thread, shortly after it
    // was loaded.
    int fd = -1;
    // Up to 4000 tries, 5 ms apart, which is about 20 seconds before giving up.
    for (int i = 0; i < 4000 && fd < 0; ++i) {
        fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd >= 0 &&
            ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
            ::close(fd);
            fd = -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    if (fd < 0) {
        return false;
    }
    // Shutting down the write side marks the end of the command for the extension.
    bool bClosed = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()) &&
                   ::shutdown(fd, SHUT_WR) == 0;
    if (bClosed) {
        pollfd pfd = {fd, POLLIN, 0};
        char c;
        // Bytes the extension did not read make its close a reset.
        bClosed = ::poll(&pfd, 1, 20000) == 1;
        if (bClosed) {
            ssize_t n = ::read(fd, &c, 1);
            // A read of 0 or a reset both mean the extension closed the connection. Any byte
            // received, a timeout or another error counts as failure.
            bClosed = n == 0 || (n < 0 && errno == ECONNRESET);
        }
    }
    ::close(fd);
    return bClosed;
}
