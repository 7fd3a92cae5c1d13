/*
 * Keeps the product's web-server lines in one marked block in a file under the config root's
 * conf-available directory, enabled by a relative link in conf-enabled. AddBlock reads the file,
 * cuts every earlier block, appends a fresh one, writes through a temporary file and a rename, and
 * then makes the link. RemoveBlock cuts the blocks, and deletes the file and link when only line
 * breaks remain. Inspect checks that start and end markers pair up, and a damaged file is never
 * edited.
 */
#include "ZYTApacheConfig.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

std::string WithSlash(std::string dir) {
    if (!dir.empty() && dir.back() != '/') {
        dir += '/';
    }
    return dir;
}

std::string SystemError(const std::string& what, const std::string& path) {
    // Reads errno, so it must be called right after the failing call.
    return what + " " + path + ": " + std::strerror(errno);
}

// Reads a whole file. False with errno set when it cannot.
bool ReadWhole(const std::string& path, std::string& text) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    text.clear();
    char buffer[8192];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof(buffer));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            // close may change errno, so the read's errno is saved and restored for the caller. n
            // == 0 means end of file and success; n < 0 means a read error.
            int saved = errno;
            ::close(fd);
            errno = saved;
            return n == 0;
        }
        text.append(buffer, static_cast<std::size_t>(n));
    }
}

// The positions of every occurrence of marker in text.
std::vector<std::size_t> Find(const std::string& text, const char* marker) {
    std::vector<std::size_t> at;
    // Each search restarts one past the last hit, so overlapping occurrences are found too.
    for (std::size_t pos = text.find(marker); pos != std::string::npos;
         pos = text.find(marker, pos + 1)) {
        at.push_back(pos);
    }
    return at;
}

}  // namespace

// The root is stored with a trailing slash, so every path below is built by appending.
ZYTApacheConfig::ZYTApacheConfig(std::string confRoot, std::string binary)
    : m_strConfRoot(WithSlash(std::move(confRoot))), m_strBinary(std::move(binary)) {}

std::string ZYTApacheConfig::DefaultConfRoot() {
    const char* root = std::getenv("ZYT_APACHE_CONF_ROOT");
    return root != nullptr && *root != 0 ? WithSlash(root) : "/etc/apache2/";
}

std::string ZYTApacheConfig::ConfigFile() const {
    return m_strConfRoot + "conf-available/" + kFileName;
}

std::string ZYTApacheConfig::EnabledLink() const {
    return m_strConfRoot + "conf-enabled/" + kFileName;
}

bool ZYTApacheConfig::IsPresent() const {
    struct stat st;
    // Present means the server binary is a regular, executable file and the root holds a regular
    // apache2.conf.
    return ::stat(m_strBinary.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           ::access(m_strBinary.c_str(), X_OK) == 0 &&
           ::stat((m_strConfRoot + "apache2.conf").c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string ZYTApacheConfig::ModuleFile(const std::string& productDir, const std::string& service) {
    // For example, productDir "/srv/p" and service "24" give "/srv/p/Engine/ZYT24.so"; WithSlash
    // adds the slash only when it is missing.
    return WithSlash(productDir) + "Engine/ZYT" + service + ".so";
}

std::string ZYTApacheConfig::Block(const std::string& productDir, const std::string& service) {
    // The block opens with a line break, so its start marker begins a line even after a last line
    // with no break. It ends right after the end marker, and all its lines end in CRLF.
    std::string block = "\r\n";
    block += kStartMarker;
    block += "\r\n### DON'T REMOVE OR CHANGE THE LINE ABOVE\r\n";
    block += "\r\n### Quillet Configuration\r\n";
    block += "\r\nLoadModule zyt_module \"" + ModuleFile(productDir, service);
    block += "\"\r\nAddHandler \"zyt-handler\" .zyt\r\n";
    block += "\r\n\r\n### DON'T REMOVE OR CHANGE THE LINE BELOW\r\n";
    block += kEndMarker;
    return block;
}

ZYTApacheConfig::BlockState ZYTApacheConfig::Inspect(const std::string& text, int* blocks) {
    std::vector<std::size_t> starts = Find(text, kStartMarker);
    std::vector<std::size_t> ends = Find(text, kEndMarker);
    if (blocks != nullptr) {
        *blocks = 0;
    }
    if (starts.empty() && ends.empty()) {
        return BlockState::kAbsent;
    }
    // Each start must be followed by its end before the next start.
    if (starts.size() != ends.size()) {
        return BlockState::kDamaged;
    }
    for (std::size_t i = 0; i < starts.size(); ++i) {
        if (ends[i] < starts[i] || (i + 1 < starts.size() && starts[i + 1] < ends[i])) {
            return BlockState::kDamaged;
        }
    }
    if (blocks != nullptr) {
        *blocks = static_cast<int>(starts.size());
    }
    return BlockState::kPresent;
}

bool ZYTApacheConfig::CutBlocks(std::string& text, std::string& error) {
    BlockState state = Inspect(text);
    if (state == BlockState::kDamaged) {
        error = std::string("the ZYT block is damaged: its markers ") + kStartMarker + " and " +
                kEndMarker + " do not pair up; remove it by hand";
        return false;
    }
    if (state == BlockState::kAbsent) {
        return true;
    }
    std::vector<std::size_t> starts = Find(text, kStartMarker);
    std::vector<std::size_t> ends = Find(text, kEndMarker);
    std::string kept;
    std::size_t from = 0;
    // Keeps the text before each start marker and resumes just past its end marker. The line break
    // in front of each block stays, so "X" + Block() becomes "X\r\n".
    for (std::size_t i = 0; i < starts.size(); ++i) {
        kept.append(text, from, starts[i] - from);
        from = ends[i] + std::strlen(kEndMarker);
    }
    kept.append(text, from, std::string::npos);
    text.swap(kept);
    return true;
}

bool ZYTApacheConfig::ReadState(BlockState& state, int& blocks, std::string& error) const {
    std::string text;
    state = BlockState::kAbsent;
    blocks = 0;
    // A missing file counts as no block and no error.
    if (!ReadWhole(ConfigFile(), text)) {
        if (errno == ENOENT) {
            return true;
        }
        error = SystemError("cannot read", ConfigFile());
        return false;
    }
    state = Inspect(text, &blocks);
    return true;
}

bool ZYTApacheConfig::WriteFile(const std::string& text, std::string& error) const {
    const std::string file = ConfigFile();
    const std::string temp = file + ".new";
    // Writing to a ".new" file and renaming it over the real one means the config file always
    // holds either the old or the new whole text; any failure deletes the temporary file.
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = SystemError("cannot write", temp);
        return false;
    }
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            error = SystemError("cannot write", temp);
            ::close(fd);
            ::unlink(temp.c_str());
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    // fsync runs before the rename, so the new content is on disk before the name points to it.
    if (::fsync(fd) != 0 || ::close(fd) != 0 || ::rename(temp.c_str(), file.c_str()) != 0) {
        error = SystemError("cannot replace", file);
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}

bool ZYTApacheConfig::AddBlock(const std::string& productDir, std::string& error) const {
    const std::string available = m_strConfRoot + "conf-available";
    const std::string enabled = m_strConfRoot + "conf-enabled";
    for (const std::string& dir : {available, enabled}) {
        // Both directories are created when missing; an existing one is accepted.
        if (::mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) {
            error = SystemError("cannot create", dir);
            return false;
        }
    }
    std::string text;
    // When the file is missing, text stays empty and the block becomes its only content.
    if (!ReadWhole(ConfigFile(), text) && errno != ENOENT) {
        error = SystemError("cannot read", ConfigFile());
        return false;
    }
    // Earlier blocks are cut first, so repeated installs leave exactly one block, pointing at the
    // latest productDir.
    if (!CutBlocks(text, error)) {
        error = ConfigFile() + ": " + error;
        return false;
    }
    text += Block(productDir);
    if (!WriteFile(text, error)) {
        return false;
    }
    // Enabled as a2enconf does it: a relative link in conf-enabled.
    const std::string target = std::string("../conf-available/") + kFileName;
    const std::string link = EnabledLink();
    char current[4096];
    ssize_t n = ::readlink(link.c_str(), current, sizeof(current) - 1);
    if (n >= 0 && std::string(current, static_cast<std::size_t>(n)) == target) {
        return true;
    }
    // n >= 0 means a link pointing elsewhere, and EINVAL means a non-link with that name; both are
    // removed. With ENOENT there is nothing to remove.
    if (n >= 0 || errno == EINVAL) {
        ::unlink(link.c_str());  // a link elsewhere or a file of that name
    }
    if (::symlink(target.c_str(), link.c_str()) != 0) {
        error = SystemError("cannot enable the configuration with the link", link);
        return false;
    }
    return true;
}

bool ZYTApacheConfig::RemoveBlock(std::string& error, bool* removed) const {
    if (removed != nullptr) {
        *removed = false;
    }
    std::string text;
    if (!ReadWhole(ConfigFile(), text)) {
        if (errno == ENOENT) {
            return true;
        }
        error = SystemError("cannot read", ConfigFile());
        return false;
    }
    // With no markers at all the file stays untouched and removed stays false.
    if (Inspect(text) == BlockState::kAbsent) {
        return true;
    }
    if (!CutBlocks(text, error)) {
        error = ConfigFile() + ": " + error;
        return false;
    }
    if (removed != nullptr) {
        *removed = true;
    }
    // The cut leaves behind the line breaks that preceded each block, so a file that held only
    // blocks is now nothing but line breaks.
    if (text.find_first_not_of("\r\n") == std::string::npos) {
        // Nothing of anyone else's in it: the file and its link go.
        ::unlink(EnabledLink().c_str());
        if (::unlink(ConfigFile().c_str()) != 0 && errno != ENOENT) {
            error = SystemError("cannot delete", ConfigFile());
            return false;
        }
        return true;
    }
    // Otherwise the remaining text is written back through the same temporary-file route.
    return WriteFile(text, error);
}
