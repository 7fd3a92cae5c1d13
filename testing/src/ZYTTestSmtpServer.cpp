/*
 * Runs the ZYT_TESTING_SMTPD_SCRIPT script with /usr/bin/python3 through ZYTTestServerProcess,
 * pointing it at a private temporary directory. Each message is read back from n.eml in that
 * directory and its envelope from n.env, and Count counts the .eml files. The destructor stops the
 * script with SIGTERM, waits up to 10 seconds, and removes the directory.
 */
#include "ZYTTestSmtpServer.h"

#include <signal.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

}  // namespace

const char* ZYTTestSmtpServer::Python() {
    return "/usr/bin/python3";
}

ZYTTestSmtpServer::ZYTTestSmtpServer() : m_process(Python()) {
    std::string pattern = (fs::temp_directory_path() / "zyt-smtp-XXXXXX").string();
    // If mkdtemp fails, m_strDir stays empty, and Start then returns false.
    if (mkdtemp(pattern.data()) != nullptr) {
        m_strDir = pattern + "/";
    }
}

ZYTTestSmtpServer::~ZYTTestSmtpServer() {
    if (m_process.Signal(SIGTERM)) {
        m_process.Wait(10);
    }
    if (!m_strDir.empty()) {
        std::error_code ignored;
        fs::remove_all(m_strDir, ignored);
    }
}

bool ZYTTestSmtpServer::Start(const std::vector<std::string>& args) {
    if (m_strDir.empty()) {
        return false;
    }
    std::vector<std::string> all = {ZYT_TESTING_SMTPD_SCRIPT, "--dir", m_strDir};
    all.insert(all.end(), args.begin(), args.end());
    // The process Start adds "--port 0" and takes the port from the first URL line the script
    // prints.
    return m_process.Start(all);
}

std::string ZYTTestSmtpServer::Message(int n) const {
    return ReadFile(fs::path(m_strDir) / (std::to_string(n) + ".eml"));
}

std::vector<std::string> ZYTTestSmtpServer::Envelope(int n) const {
    std::istringstream in(ReadFile(fs::path(m_strDir) / (std::to_string(n) + ".env")));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

int ZYTTestSmtpServer::Count() const {
    int n = 0;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(m_strDir, error)) {
        // If the directory cannot be read, the error overload yields no entries and the count is
        // 0.
        n += entry.path().extension() == ".eml";
    }
    return n;
}
