#include "ZYTTestSite.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "ZYTTestServer.h"

namespace fs = std::filesystem;

namespace {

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
        if (equals != std::string::npos) {
            settings.emplace_back(Trim(line.substr(0, equals)), Trim(line.substr(equals + 1)));
        }
    }
    return settings;
}

ZYTTestSite::Settings ZYTTestSite::DefaultSettings() const {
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
    fs::create_directories(path.parent_path(), error);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    out.close();
    if (!out) {
        throw std::runtime_error("cannot write " + path.string());
    }
    return path.string();
}
