// ZYTApacheSite.h - a test site served by a real Apache with mod_zyt, wired
// the way an installation wires it: the product's Engine directory holds
// ZYT.so, its zyt.conf and the module under the name the block loads
// (ZYTapache2.so), and the configuration code itself writes the block into
// the server's private configuration root.
#ifndef ZYT_APACHE_SITE_H
#define ZYT_APACHE_SITE_H

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "ZYTApacheConfig.h"
#include "ZYTTestApache.h"
#include "ZYTTestSite.h"

// Lays out the product around site (its Engine directory is the site's
// engine directory), writes the block and starts apache over the site's
// document root with the extra configuration lines and the MPM. False with a reason in
// error when a step fails.
inline bool StartApacheSite(ZYTTestApache& apache, const ZYTTestSite& site,
                            const std::string& extra, std::string& error,
                            const std::string& mpm = "event") {
    namespace fs = std::filesystem;
    const std::string product = site.Dir() + "product/";
    std::error_code ec;
    fs::create_directories(product, ec);
    if (!fs::exists(product + "Engine")) {
        fs::create_directory_symlink(site.EngineDir(), product + "Engine", ec);
    }
    fs::copy_file(ZYT_APACHE_MODULE, site.EngineDir() + "ZYTapache2.so",
                  fs::copy_options::overwrite_existing, ec);
    if (ec) {
        error = "cannot lay out the product: " + ec.message();
        return false;
    }
    if (!ZYTApacheConfig(apache.ConfRoot()).AddBlock(product, error)) {
        return false;
    }
    // The children write modules, build logs and static pages.
    ::chmod(site.Dir().c_str(), 0755);
    ZYTTestApache::GiveToServer(site.Dir());
    if (!apache.Start({site.DocumentRoot(), extra, mpm})) {
        error = "Apache did not start:\n" + apache.ErrorLog();
        return false;
    }
    return true;
}

#endif  // ZYT_APACHE_SITE_H
