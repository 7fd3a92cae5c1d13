/*
 * Tests ZYTHostSettings::From with a map-backed lookup in place of the process environment: each
 * row sets some variables and expects the parsed numbers and flags, including inputs that must
 * leave the defaults untouched.
 */
#include "ZYTHostSettings.h"

#include <cstring>
#include <map>
#include <string>

#include <gtest/gtest.h>

namespace {

// Each row replaces this map before calling From, so no values carry over from one row to the
// next.
std::map<std::string, std::string> g_Values;

const char* Lookup(const char* pszName) {
    auto it = g_Values.find(pszName);
    // An absent name gives nullptr, as getenv does for an unset variable.
    return it == g_Values.end() ? nullptr : it->second.c_str();
}

}  // namespace

TEST(ZYTHostSettings, ValuesAndWhatKeepsTheDefaults) {
    struct Row {
        std::map<std::string, std::string> values;
        std::uint32_t maxSessions;
        std::uint32_t lockMs;
        bool strong;
    } rows[] = {
        {{}, 100000, 30000, false},
        {{{"ZYT_MAX_SESSIONS", "500"}, {"ZYT_SESSION_LOCK_TIMEOUT", "5"}, {"ZYT_STRONG_SESSION_IDS", "1"}},
         500, 5000, true},
        {{{"ZYT_MAX_SESSIONS", "0"}, {"ZYT_STRONG_SESSION_IDS", "ON"}}, 0, 30000, true},
        {{{"ZYT_MAX_SESSIONS", "-1"}, {"ZYT_SESSION_LOCK_TIMEOUT", "86401"}}, 100000, 30000, false},
        {{{"ZYT_MAX_SESSIONS", "12x"}, {"ZYT_SESSION_LOCK_TIMEOUT", ""}, {"ZYT_STRONG_SESSION_IDS", "no"}},
         100000, 30000, false},
        {{{"ZYT_MAX_SESSIONS", "99999999999"}}, 100000, 30000, false},
    };
    // Rows cover the defaults, valid values (5 seconds becomes 5000 ms), 0 as no session limit,
    // and inputs that must keep the defaults: "-1", "86401", "12x", "", "99999999999" and "no".
    for (const Row& row : rows) {
        g_Values = row.values;
        SCOPED_TRACE(row.values.size());
        ZYTHostSettings settings = ZYTHostSettings::From(Lookup);
        EXPECT_EQ(settings.dwMaxSessions, row.maxSessions);
        EXPECT_EQ(settings.dwSessionLockTimeoutMs, row.lockMs);
        EXPECT_EQ(settings.bStrongSessionIDs, row.strong);
    }
}

TEST(ZYTHostSettings, ProductionIsAFlag) {
    const struct {
        const char* value;
        bool production;
    } rows[] = {{nullptr, false}, {"1", true}, {"Yes", true}, {"0", false}, {"production", false}};
    // Only the four yes words count as true, in any case ("Yes"); "0" and "production" do not.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.value != nullptr ? row.value : "(unset)");
        g_Values.clear();
        if (row.value != nullptr) {
            g_Values["ZYT_PRODUCTION"] = row.value;
        }
        EXPECT_EQ(ZYTHostSettings::From(Lookup).bProduction, row.production);
    }
}
