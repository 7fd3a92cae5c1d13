/*
 * Tests ZYTLocale against real locales. It checks that Set switches the process locale and the
 * object Current() returns together, and that rejected names change nothing. It checks that one
 * object is kept per name and handed out again, that ".ACP" follows LC_ALL, and that Scopes nest
 * and restore the thread locale. The tests assert that Set succeeds for de_DE.UTF-8 and
 * en_US.UTF-8, so both locales must be installed.
 */
#include "ZYTLocale.h"

#include <gtest/gtest.h>
#include <langinfo.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Every test leaves the process locale as it found it.
class ZYTLocaleTest : public ::testing::Test {
protected:
    // Name() gives a string Set accepts back, so TearDown restores even a locale whose categories
    // differ.
    void SetUp() override { m_saved = ZYTLocale::Name(); }
    void TearDown() override { EXPECT_TRUE(ZYTLocale::Set(m_saved.c_str())); }

    std::string m_saved;
};

// snprintf follows the thread locale, so inside the Scope it formats with Current(): after
// Set("de_DE.UTF-8"), 2.5 gives "2,5".
std::string FormatInScope(double d) {
    ZYTLocale::Scope scope;
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f", d);
    return buf;
}

}  // namespace

TEST_F(ZYTLocaleTest, SetSwitchesTheProcessLocaleAndItsObject) {
    struct Row {
        const char* name;
        const char* sep;
        const wchar_t* wsep;
        const char* formatted;
    } rows[] = {
        {"de_DE.UTF-8", ",", L",", "2,5"},
        {"C", ".", L".", "2.5"},
        {"en_US.UTF-8", ".", L".", "2.5"},
    };
    // Each row switches away from the previous row's locale, so every Set is a real change and not
    // the already-in-force case.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(ZYTLocale::Set(row.name));
        EXPECT_EQ(ZYTLocale::Name(), row.name);
        EXPECT_STREQ(ZYTLocale::DecimalSeparator(), row.sep);
        EXPECT_STREQ(ZYTLocale::WideDecimalSeparator(), row.wsep);
        // Formatting through a Scope shows that the object follows the process locale, not just
        // the separator strings.
        EXPECT_EQ(FormatInScope(2.5), row.formatted);
    }
}

TEST_F(ZYTLocaleTest, RejectedNameChangesNothing) {
    ASSERT_TRUE(ZYTLocale::Set("de_DE.UTF-8"));
    locale_t before = ZYTLocale::Current();
    // An unknown name and a null name both return false. The pointer compare below shows Current()
    // is the very same object, not just an equal one.
    EXPECT_FALSE(ZYTLocale::Set("xx_NOWHERE.UTF-8"));
    EXPECT_FALSE(ZYTLocale::Set(nullptr));
    EXPECT_EQ(ZYTLocale::Current(), before);
    EXPECT_EQ(ZYTLocale::Name(), "de_DE.UTF-8");
    EXPECT_STREQ(ZYTLocale::DecimalSeparator(), ",");
}

TEST_F(ZYTLocaleTest, LocaleObjectsAreKeptAndReused) {
    ASSERT_TRUE(ZYTLocale::Set("de_DE.UTF-8"));
    locale_t german = ZYTLocale::Current();
    // Setting the locale already in force returns true and keeps the same object.
    ASSERT_TRUE(ZYTLocale::Set("de_DE.UTF-8"));
    EXPECT_EQ(ZYTLocale::Current(), german);
    ASSERT_TRUE(ZYTLocale::Set("C"));
    EXPECT_NE(ZYTLocale::Current(), german);
    // The old object stays valid after the switch and is handed out again.
    EXPECT_STREQ(nl_langinfo_l(RADIXCHAR, german), ",");
    ASSERT_TRUE(ZYTLocale::Set("de_DE.UTF-8"));
    EXPECT_EQ(ZYTLocale::Current(), german);
}

TEST_F(ZYTLocaleTest, AcpMeansTheEnvironmentLocale) {
    const char* old = std::getenv("LC_ALL");
    std::string saved = old != nullptr ? old : "";
    // LC_ALL outranks the other locale variables, so ".ACP" must resolve to de_DE.UTF-8 here.
    // Setting "C" first makes the ".ACP" call a real switch.
    setenv("LC_ALL", "de_DE.UTF-8", 1);
    ASSERT_TRUE(ZYTLocale::Set("C"));
    EXPECT_TRUE(ZYTLocale::Set(".ACP"));
    EXPECT_EQ(ZYTLocale::Name(), "de_DE.UTF-8");
    EXPECT_STREQ(ZYTLocale::DecimalSeparator(), ",");
    // Asked again: already in force.
    locale_t current = ZYTLocale::Current();
    EXPECT_TRUE(ZYTLocale::Set(".ACP"));
    EXPECT_EQ(ZYTLocale::Current(), current);
    // Puts LC_ALL back, or removes it, so later tests see the environment they started with.
    if (old != nullptr) {
        setenv("LC_ALL", saved.c_str(), 1);
    } else {
        unsetenv("LC_ALL");
    }
}

TEST_F(ZYTLocaleTest, ScopeRestoresTheThreadLocale) {
    ASSERT_TRUE(ZYTLocale::Set("de_DE.UTF-8"));
    // uselocale(0) only queries the thread locale; the same value must be in force again after
    // both scopes end.
    locale_t outside = uselocale(static_cast<locale_t>(0));
    {
        ZYTLocale::Scope outer;
        EXPECT_EQ(uselocale(static_cast<locale_t>(0)), ZYTLocale::Current());
        EXPECT_EQ(outer.Get(), ZYTLocale::Current());
        // Set inside the outer scope changes Current() to C, but it must not change the locale the
        // outer Scope installed on this thread.
        ASSERT_TRUE(ZYTLocale::Set("C"));
        {
            ZYTLocale::Scope inner;
            // FormatInScope opens a third, nested Scope; it picks up the new C object, so 0.5
            // prints with a dot.
            EXPECT_EQ(FormatInScope(0.5), "0.5");
        }
        // The outer scope keeps the locale it started with.
        EXPECT_EQ(uselocale(static_cast<locale_t>(0)), outer.Get());
    }
    EXPECT_EQ(uselocale(static_cast<locale_t>(0)), outside);
}
