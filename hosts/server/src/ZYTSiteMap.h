// ZYTSiteMap.h - the applications of a site and the mapping of URL paths to
// files below them.
//
// The document root is the root application (prefix "", metabase path
// "/LM/W3SVC/1/ROOT"); every further application is a URL prefix served from
// its own directory, with the metabase path "/LM/W3SVC/1/ROOT" + prefix. A
// URL belongs to the application with the longest matching prefix and maps to
// the application's directory followed by the rest of the URL:
//
//     ZYTSiteMap site;
//     site.AddApplication("", "/srv/www", error);
//     site.AddApplication("/shop", "/srv/shop", error);
//     site.MapUrl("/shop/cart.zyt", path);     // "/srv/shop/cart.zyt"
//
// Nothing outside an application's directory is ever mapped: URLs with a ".."
// segment are refused, and so is a path whose existing part resolves
// (following symbolic links) to a place outside the directory.
//
// A site map is filled before the server starts and only read afterwards, so
// it may be read from many threads at once without a lock. Given a watch of
// file changes (UseWatch), it keeps the outcome of its link check for each
// mapped path while the directories on the path stay unchanged, under a lock
// of its own.
#ifndef ZYT_SITE_MAP_H
#define ZYT_SITE_MAP_H

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ZYTFileWatch.h"

class ZYTSiteMap {
public:
    struct Application {
        std::string prefix;     // "" for the root application, else "/name"
        std::string directory;  // canonical absolute path, without a trailing "/"
        std::string mdPath;     // "/LM/W3SVC/1/ROOT" + prefix
        int directoryFd = -1;   // the directory, opened for lookups below it
    };

    ZYTSiteMap() = default;
    // Closes the application directories.
    ~ZYTSiteMap();
    ZYTSiteMap(const ZYTSiteMap&) = delete;
    ZYTSiteMap& operator=(const ZYTSiteMap&) = delete;

    // Adds (or replaces) the application at prefix ("" or "/" for the root,
    // else "/name" without a trailing "/"). The directory must exist; it is
    // kept as its canonical absolute path. False with a reason otherwise.
    bool AddApplication(const std::string& prefix, const std::string& directory,
                        std::string& error);

    // The application a URL path belongs to, or null when none does (a site
    // without a root application).
    const Application* Find(std::string_view url) const;

    // Maps a decoded URL path to its file path: the application's directory
    // followed by the rest of the URL ("/" maps to the directory + "/").
    // False when no application takes the URL, it has a ".." segment or a NUL
    // byte, or the path leaves the application's directory through a
    // symbolic link. app, when given, receives the application.
    bool MapUrl(std::string_view url, std::string& path, const Application** app = nullptr) const;

    // True when path, resolved through every symbolic link of its existing
    // part, lies in directory (a canonical path) or is that directory. A
    // dangling link in the path counts as outside: what it names could be
    // created anywhere.
    static bool IsInside(const std::string& path, const std::string& directory);

    // Turns the path of a request target (without its query) into a decoded
    // URL path: percent escapes decoded, "." and ".." segments resolved, runs
    // of "/" merged. False for a path that does not start with "/", has a bad
    // escape, would decode to a NUL byte or a "/" (an encoded slash), or
    // climbs above "/".
    static bool DecodePath(std::string_view target, std::string& path);

    // The length of the script part of a decoded URL path: the path up to
    // the end of its first segment that ends in ".zyt" (compared without
    // case), or 0 when no segment does ("/a/page.zyt/more" gives 12).
    static std::size_t ScriptLength(std::string_view url);

    const std::vector<Application>& Applications() const { return m_Applications; }

    // From now on MapUrl keeps the outcome of the link check of a path whose
    // components all exist and are no links, and uses it while the watch
    // shows no change in the directories holding them (their entries, the
    // directories on their path): a request for such a path then makes no
    // system call for the check but the watch's UpdateForRequest. Set by the
    // process that serves, before it serves; null turns it off.
    void UseWatch(ZYTFileWatch* pWatch);

    // How many paths the link check keeps at most; more start the keeping
    // afresh.
    static constexpr std::size_t MAX_KEPT_PATHS = 4096;

private:
    // IsInside for app's directory + rest (rest empty or starting with "/",
    // without ".." segments), quick while no component is a link. parents,
    // when given, receives the directories holding the components, relative
    // to app's directory ("" for that directory itself), when every
    // component exists and none is a link; otherwise it is left empty.
    static bool StaysInside(const Application& app, std::string_view rest,
                            std::vector<std::string>* parents = nullptr);
    // StaysInside, kept for mapped (app's directory + rest) under the watch.
    bool StaysInsideWatched(const Application& app, std::string_view rest,
                            const std::string& mapped) const;

    typedef std::vector<std::pair<const ZYTFileWatch::Dir*, std::uint64_t>> DirStamps;

    std::vector<Application> m_Applications;
    ZYTFileWatch* m_pWatch = nullptr;
    mutable std::mutex m_KeptLock;
    mutable std::unordered_map<std::string, DirStamps> m_Kept;  // mapped path -> its directories
};

#endif  // ZYT_SITE_MAP_H
