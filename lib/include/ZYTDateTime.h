// ZYTDateTime.h - a date, a time of day and a daylight-saving flag.
//
// The date part may be null (as when new); the time part is always valid.
// The flag reads as the platform's broken-down time does: -1 unknown, 0
// standard time, positive daylight-saving time. It is worked out from the
// local time zone (mktime) whenever a date-time is built with a negative
// flag, a part is replaced or the value is moved; it is never compared.
//
// The GMT form is the date of cookie expiry and HTTP date headers; it is
// built from the fields as they stand, so the value should hold UTC:
//
//     ZYTDateTime expires = ZYTDateTime::GetCurGMTDateTime() + 3600;
//     ZYTString header = expires.GetGMTString();   // "Sun, 06-Nov-1994 08:49:37 GMT"
//
// Unlike the other value classes this one does not derive from ZYTObject;
// its failures are the date part's (ZYTSystemException "Out of range").
#ifndef ZYT_DATE_TIME_H
#define ZYT_DATE_TIME_H

#include "ZYTDate.h"
#include "ZYTString.h"
#include "ZYTTime.h"

class ZYTWString;

class ZYT_API ZYTDateTime {
public:
    // A null date, 00:00:00 and flag -1.
    ZYTDateTime() noexcept;
    // The date as ZYTDate(day, month, year) builds it (an invalid date throws
    // out of range), the time as ZYTTime(second, minute, hour, HOUR_24). A
    // negative dst is worked out; any other is stored as given.
    ZYTDateTime(unsigned long second, unsigned long minute, unsigned long hour, unsigned long day,
                unsigned long month, unsigned long year, int dst);
    // Copies both parts; dst as above.
    ZYTDateTime(const ZYTDate& date, const ZYTTime& time, int dst);
    ZYTDateTime(const ZYTDateTime& dateTime) = default;
    ZYTDateTime& operator=(const ZYTDateTime& dateTime) = default;
    virtual ~ZYTDateTime();

    // Replace the date or the time part, then work out the flag.
    ZYTDateTime& operator=(const ZYTDate& date);
    ZYTDateTime& operator=(const ZYTTime& time);

    const ZYTDate& GetDate() const noexcept { return m_date; }
    const ZYTTime& GetTime() const noexcept { return m_time; }
    // The daylight-saving flag as stored.
    int GetDST() const noexcept { return m_nDST; }

    // Works out the flag for this wall-clock time in the local time zone,
    // stores it and returns it: 1 in daylight-saving time, 0 in standard time,
    // -1 when the zone cannot tell or the date is null.
    int CalculateDST();

    // Move by n seconds (negative n moves the other way): the time carries
    // into and borrows from the date across midnight, then the flag is worked
    // out. A null date, or a result outside the supported years, throws out of
    // range and leaves the value unchanged.
    ZYTDateTime& operator+=(long seconds);
    ZYTDateTime& operator-=(long seconds);
    ZYTDateTime operator+(long seconds) const;
    ZYTDateTime operator-(long seconds) const;

    // Equality compares year, month, day, hour, minute and second; ordering
    // compares the dates, then the times. The flag is never compared.
    bool operator==(const ZYTDateTime& other) const;
    bool operator!=(const ZYTDateTime& other) const;
    bool operator<(const ZYTDateTime& other) const;
    bool operator>(const ZYTDateTime& other) const;
    bool operator<=(const ZYTDateTime& other) const;
    bool operator>=(const ZYTDateTime& other) const;

    // The locale's date-and-time representation ("%c"). Empty for a null date
    // and when it takes 40 characters or more.
    ZYTString GetString() const;
    ZYTWString GetWString() const;

    // "Sun, 06-Nov-1994 08:49:37 GMT": the date part's GMT form with the time
    // in two-digit fields. No time-zone conversion.
    ZYTString GetGMTString() const;

    // Now from the system clock, in local time (with the zone's own flag) or
    // in UTC (flag worked out as for any date-time built with -1).
    static ZYTDateTime GetCurDateTime();
    static ZYTDateTime GetCurGMTDateTime();

    // Sets every category of the process locale (see ZYTTime::SetLocale).
    static bool SetLocale(const ZYTString& strName);

private:
    ZYTDate m_date;
    ZYTTime m_time;
    int m_nDST;
};

#endif  // ZYT_DATE_TIME_H
