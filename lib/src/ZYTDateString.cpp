// ZYTString's operands of the calendar classes: each stands for its
// GetString(), the locale's representation of the value.
#include "ZYTString.h"

#include "ZYTDate.h"
#include "ZYTDateTime.h"
#include "ZYTTime.h"

// Each constructor copies GetString(), so a null date or date-time gives an empty string.
ZYTString::ZYTString(const ZYTDate& date) : ZYTString(date.GetString()) {}
ZYTString::ZYTString(const ZYTTime& time) : ZYTString(time.GetString()) {}
ZYTString::ZYTString(const ZYTDateTime& dateTime) : ZYTString(dateTime.GetString()) {}

// Replaces the whole content with the value's text, so assigning a null date empties the string.
ZYTString& ZYTString::operator=(const ZYTDate& date) {
    return *this = date.GetString();
}
ZYTString& ZYTString::operator=(const ZYTTime& time) {
    return *this = time.GetString();
}
ZYTString& ZYTString::operator=(const ZYTDateTime& dateTime) {
    return *this = dateTime.GetString();
}

// Appending a null value's empty text leaves the string as it was.
ZYTString& ZYTString::operator+=(const ZYTDate& date) {
    return *this += date.GetString();
}
ZYTString& ZYTString::operator+=(const ZYTTime& time) {
    return *this += time.GetString();
}
ZYTString& ZYTString::operator+=(const ZYTDateTime& dateTime) {
    return *this += dateTime.GetString();
}

// Works on a copy, leaving *this unchanged.
ZYTString ZYTString::operator+(const ZYTDate& date) const {
    ZYTString result(*this);
    result += date.GetString();
    return result;
}

ZYTString ZYTString::operator+(const ZYTTime& time) const {
    ZYTString result(*this);
    result += time.GetString();
    return result;
}

ZYTString ZYTString::operator+(const ZYTDateTime& dateTime) const {
    ZYTString result(*this);
    result += dateTime.GetString();
    return result;
}

// These free operators put the calendar text first and the string after it.
ZYTString operator+(const ZYTDate& date, const ZYTString& str) {
    ZYTString result(date.GetString());
    result += str;
    return result;
}

ZYTString operator+(const ZYTTime& time, const ZYTString& str) {
    ZYTString result(time.GetString());
    result += str;
    return result;
}

ZYTString operator+(const ZYTDateTime& dateTime, const ZYTString& str) {
    ZYTString result(dateTime.GetString());
    result += str;
    return result;
}
