#include "ZYTSiteMap.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <vector>

namespace {

const char kMetabaseRoot[] = "/LM/W3SVC/1/ROOT";

int HexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

bool HasParentSegment(std::string_view url) {
    std::size_t pos = 0;
    while ((pos = url.find("..", pos)) != std::string_view::npos) {
        bool bStarts = pos == 0 || url[pos - 1] == '/';
        bool bEnds = pos + 2 == url.size() || url[pos + 2] == '/';
        if (bStarts && bEnds) {
            return true;
        }
        pos += 2;
    }
    return false;
}

// realpath(3) into a string; false when it fails (errno tells why).
bool RealPath(const std::string& path, std::string& resolved) {
    char* p = ::realpath(path.c_str(), nullptr);
    if (p == nullptr) {
        return false;
    }
    resolved = p;
    std::free(p);
    return true;
}

}  // namespace

ZYTSiteMap::~ZYTSiteMap() {
    for (Application& app : m_Applications) {
        ::close(app.directoryFd);
    }
}

bool ZYTSiteMap::AddApplication(const std::string& prefix, const std::string& directory,
                                std::string& error) {
    Application app;
    app.prefix = prefix == "/" ? "" : prefix;
    if (!app.prefix.empty() &&
        (app.prefix[0] != '/' || app.prefix.back() == '/' || HasParentSegment(app.prefix))) {
        error = "invalid application prefix \"" + prefix + "\"";
        return false;
    }
    struct stat st;
    if (!RealPath(directory, app.directory) || ::stat(app.directory.c_str(), &st) != 0 ||
        !S_ISDIR(st.st_mode)) {
        error = "no such directory: " + directory;
        return false;
    }
    if (app.directory == "/") {
        // Served as "" + rest, so that a URL "/x" maps to "/x", not "//x".
        app.directory.clear();
    }
    app.mdPath = kMetabaseRoot + app.prefix;
    app.directoryFd = ::open(app.directory.empty() ? "/" : app.directory.c_str(),
                             O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (app.directoryFd < 0) {
        error = "cannot open the directory " + directory;
        return false;
    }
    for (Application& existing : m_Applications) {
        if (existing.prefix == app.prefix) {
            ::close(existing.directoryFd);
            existing = app;
            return true;
        }
    }
    m_Applications.push_back(app);
    return true;
}

const ZYTSiteMap::Application* ZYTSiteMap::Find(std::string_view url) const {
    const Application* best = nullptr;
    for (const Application& app : m_Applications) {
        bool bMatches = url.compare(0, app.prefix.size(), app.prefix) == 0 &&
                        (url.size() == app.prefix.size() || url[app.prefix.size()] == '/');
        if (bMatches && (best == nullptr || app.prefix.size() > best->prefix.size())) {
            best = &app;
        }
    }
    return best;
}

bool ZYTSiteMap::MapUrl(std::string_view url, std::string& path, const Application** pApp) const {
    if (url.find('\0') != std::string_view::npos || HasParentSegment(url)) {
        return false;
    }
    const Application* app = Find(url);
    if (app == nullptr) {
        return false;
    }
    std::string_view rest = url.substr(app->prefix.size());
    std::string mapped = app->directory;
    if (rest.empty() || rest[0] != '/') {
        mapped += '/';
    }
    mapped.append(rest.data(), rest.size());
    if (m_pWatch != nullptr ? !StaysInsideWatched(*app, rest, mapped) : !StaysInside(*app, rest)) {
        return false;
    }
    path = std::move(mapped);
    if (pApp != nullptr) {
        *pApp = app;
    }
    return true;
}

void ZYTSiteMap::UseWatch(ZYTFileWatch* pWatch) {
    std::lock_guard<std::mutex> hold(m_KeptLock);
    m_pWatch = pWatch;
    m_Kept.clear();
}

bool ZYTSiteMap::StaysInsideWatched(const Application& app, std::string_view rest,
                                    const std::string& mapped) const {
    // Takes in what changed before the request arrived (one read for the
    // request, which the engine's check of the page then shares).
    m_pWatch->UpdateForRequest();
    bool bUnwatchable = false;
    {
        std::lock_guard<std::mutex> hold(m_KeptLock);
        auto it = m_Kept.find(mapped);
        if (it != m_Kept.end()) {
            const DirStamps& dirs = it->second;
            // A path kept without directories could not be watched (a
            // network file system, the watch limit): looked at each time.
            bUnwatchable = dirs.empty();
            if (!bUnwatchable &&
                std::all_of(dirs.begin(), dirs.end(), [this](const auto& dir) {
                    return m_pWatch->Stamp(dir.first) == dir.second;
                })) {
                return true;
            }
            if (!bUnwatchable) {
                m_Kept.erase(it);
            }
        }
    }
    std::vector<std::string> parents;
    if (!StaysInside(app, rest, bUnwatchable ? nullptr : &parents)) {
        return false;
    }
    if (parents.empty()) {
        return true;  // known unwatchable, a name not created yet, or a link
    }
    // Only paths found to exist are watched, so that requests for made-up
    // names cannot make the watch hold directories without end. The
    // directories holding each component are stamped, then the path is
    // looked at again: a change made in between shows in the stamps.
    DirStamps dirs;
    for (const std::string& parent : parents) {
        std::string dir = app.directory;
        if (dir.empty() || !parent.empty()) {
            dir += '/';
        }
        dir += parent;
        dirs.emplace_back(m_pWatch->Watch(dir.c_str()), 0);
    }
    m_pWatch->Update();  // a directory watched only now: its events first
    for (auto& entry : dirs) {
        entry.second = m_pWatch->Stamp(entry.first);
        if (entry.second == 0) {
            dirs.clear();  // kept as "look each time"
            break;
        }
    }
    if (!dirs.empty()) {
        if (!StaysInside(app, rest, &parents)) {
            return false;
        }
        if (parents.empty()) {
            return true;  // changed in between: not kept
        }
    }
    std::lock_guard<std::mutex> hold(m_KeptLock);
    if (m_Kept.size() >= MAX_KEPT_PATHS) {
        m_Kept.clear();
    }
    m_Kept[mapped] = std::move(dirs);
    return true;
}

bool ZYTSiteMap::StaysInside(const Application& app, std::string_view rest,
                             std::vector<std::string>* parents) {
    // Every request maps a path, so the common case is kept to one lookup
    // per component, relative to the directory already open: a path whose
    // components are no links cannot leave the directory (it has no ".."
    // segment). At the first link the full resolution decides.
    if (parents != nullptr) {
        parents->assign(1, std::string());
    }
    std::string relative;
    relative.reserve(rest.size());
    std::size_t pos = 0;
    while (pos < rest.size()) {
        std::size_t end = rest.find('/', pos);
        if (end == std::string_view::npos) {
            end = rest.size();
        }
        if (end > pos) {
            if (!relative.empty()) {
                if (parents != nullptr) {
                    parents->push_back(relative);
                }
                relative += '/';
            }
            relative.append(rest.data() + pos, end - pos);
            struct stat st;
            if (::fstatat(app.directoryFd, relative.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
                if (parents != nullptr) {
                    parents->clear();
                }
                // Names not created yet lead nowhere else.
                return errno == ENOENT || errno == ENOTDIR;
            }
            if (S_ISLNK(st.st_mode)) {
                if (parents != nullptr) {
                    parents->clear();
                }
                return IsInside(app.directory + "/" + std::string(rest.substr(1)), app.directory);
            }
        }
        pos = end + 1;
    }
    return true;
}

bool ZYTSiteMap::IsInside(const std::string& path, const std::string& directory) {
    // The part of the path that exists decides: resolve it, and what follows
    // it (names not created yet) cannot lead anywhere else, since the URL has
    // no ".." segment.
    std::string existing = path;
    std::string resolved;
    while (!RealPath(existing, resolved)) {
        if (errno != ENOENT && errno != ENOTDIR) {
            return false;
        }
        struct stat st;
        if (::lstat(existing.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
            return false;  // a dangling link
        }
        std::size_t slash = existing.find_last_of('/');
        if (slash == std::string::npos || slash == 0) {
            return false;
        }
        existing.resize(slash);
    }
    if (directory.empty()) {
        return true;  // the directory is "/" itself
    }
    return resolved.compare(0, directory.size(), directory) == 0 &&
           (resolved.size() == directory.size() || resolved[directory.size()] == '/');
}

std::size_t ZYTSiteMap::ScriptLength(std::string_view url) {
    static const char kEnding[] = ".zyt";
    const std::size_t ending = sizeof(kEnding) - 1;
    std::size_t start = 0;
    while (start < url.size()) {
        std::size_t end = url.find('/', start + 1);
        if (end == std::string_view::npos) {
            end = url.size();
        }
        if (end - start > ending) {
            bool bMatches = true;
            for (std::size_t i = 0; i < ending; ++i) {
                char c = url[end - ending + i];
                if ((c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c) != kEnding[i]) {
                    bMatches = false;
                    break;
                }
            }
            if (bMatches) {
                return end;
            }
        }
        start = end;
    }
    return 0;
}

bool ZYTSiteMap::DecodePath(std::string_view target, std::string& path) {
    if (target.empty() || target[0] != '/') {
        return false;
    }
    // Most paths have nothing to decode or resolve: no escape, no empty
    // segment and no segment that starts with a dot. They map to themselves.
    bool bPlain = true;
    for (std::size_t i = 0; i < target.size() && bPlain; ++i) {
        char c = target[i];
        bPlain = c != '%' && c != '\0' &&
                 !(c == '/' && i + 1 < target.size() && (target[i + 1] == '/' || target[i + 1] == '.'));
    }
    if (bPlain) {
        path.assign(target.data(), target.size());
        return true;
    }
    // Decode first, then resolve the segments: an escaped dot ("%2e%2e") is
    // a dot segment like any other.
    std::string decoded;
    decoded.reserve(target.size());
    for (std::size_t i = 0; i < target.size(); ++i) {
        char c = target[i];
        if (c == '%') {
            int hi = i + 2 < target.size() ? HexValue(target[i + 1]) : -1;
            int lo = hi >= 0 ? HexValue(target[i + 2]) : -1;
            if (lo < 0) {
                return false;
            }
            c = static_cast<char>(hi * 16 + lo);
            if (c == '/' || c == '\0') {
                return false;
            }
            i += 2;
        } else if (c == '\0') {
            return false;
        }
        decoded += c;
    }
    std::vector<std::string_view> segments;
    bool bTrailingSlash = false;
    std::size_t pos = 1;
    while (pos <= decoded.size()) {
        std::size_t end = decoded.find('/', pos);
        if (end == std::string::npos) {
            end = decoded.size();
        }
        std::string_view segment(decoded.data() + pos, end - pos);
        bool bLast = end == decoded.size();
        if (segment.empty() || segment == ".") {
            bTrailingSlash = bLast;
        } else if (segment == "..") {
            if (segments.empty()) {
                return false;
            }
            segments.pop_back();
            bTrailingSlash = bLast;
        } else {
            segments.push_back(segment);
            bTrailingSlash = false;
        }
        pos = end + 1;
    }
    std::string out;
    out.reserve(decoded.size());
    for (std::string_view segment : segments) {
        out += '/';
        out.append(segment.data(), segment.size());
    }
    if (out.empty() || bTrailingSlash) {
        out += '/';
    }
    path = std::move(out);
    return true;
}
