// ZYTTimeTestSupport.h - scoped time zone and locale for the calendar tests,
// so that no test depends on the machine's settings or leaves them changed.
#ifndef ZYT_TIME_TEST_SUPPORT_H
#define ZYT_TIME_TEST_SUPPORT_H

#include <clocale>
#include <cstdlib>
#include <ctime>
#include <string>

#include <gtest/gtest.h>

#include "ZYTDate.h"
#include "ZYTException.h"

// Runs f and expects the out-of-range exception with its fixed message.
template <typename F>
void ExpectOutOfRange(F f) {
    try {
        f();
        ADD_FAILURE() << "no exception";
    } catch (const ZYTSystemException& e) {
        EXPECT_EQ(e.GetCode(), 2u);
        EXPECT_EQ(e.GetMsg(), "Out of range");
    }
}

// Sets TZ (a POSIX zone text such as "CET-1CEST,M3.5.0,M10.5.0/3") for the
// life of the object and puts the previous setting back.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* pszZone) {
        const char* old = std::getenv("TZ");
        m_bHad = old != nullptr;
        if (m_bHad) {
            m_strOld = old;
        }
        setenv("TZ", pszZone, 1);
        tzset();
    }
    ~ScopedTimeZone() {
        if (m_bHad) {
            setenv("TZ", m_strOld.c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

private:
    bool m_bHad;
    std::string m_strOld;
};

// Switches the process locale through the calendar classes for the life of
// the object; Ok() tells whether the name was accepted.
class ScopedLocale {
public:
    explicit ScopedLocale(const char* pszName) : m_strOld(std::setlocale(LC_ALL, nullptr)) {
        m_bOk = ZYTDate::SetLocale(pszName);
    }
    ~ScopedLocale() { ZYTDate::SetLocale(m_strOld.c_str()); }
    ScopedLocale(const ScopedLocale&) = delete;
    ScopedLocale& operator=(const ScopedLocale&) = delete;
    bool Ok() const { return m_bOk; }

private:
    std::string m_strOld;
    bool m_bOk;
};

#endif  // ZYT_TIME_TEST_SUPPORT_H
