// ZYTWString's operands of the calendar classes: each stands for its
// GetWString(), the locale's representation of the value.
#include "ZYTWString.h"

#include "ZYTDate.h"
#include "ZYTDateTime.h"
#include "ZYTTime.h"

// Each constructor delegates to the wide-string constructor with the value's GetWString(), so the
// text follows the locale current at the time of the call.
ZYTWString::ZYTWString(const ZYTDate& date) : ZYTWString(date.GetWString()) {}
ZYTWString::ZYTWString(const ZYTTime& time) : ZYTWString(time.GetWString()) {}
ZYTWString::ZYTWString(const ZYTDateTime& dateTime) : ZYTWString(dateTime.GetWString()) {}

// Assignment replaces the whole content with the value's text.
ZYTWString& ZYTWString::operator=(const ZYTDate& date) {
    return *this = date.GetWString();
}
ZYTWString& ZYTWString::operator=(const ZYTTime& time) {
    return *this = time.GetWString();
}
ZYTWString& ZYTWString::operator=(const ZYTDateTime& dateTime) {
    return *this = dateTime.GetWString();
}

// Appending adds the value's text after the existing content.
ZYTWString& ZYTWString::operator+=(const ZYTDate& date) {
    return *this += date.GetWString();
}
ZYTWString& ZYTWString::operator+=(const ZYTTime& time) {
    return *this += time.GetWString();
}
ZYTWString& ZYTWString::operator+=(const ZYTDateTime& dateTime) {
    return *this += dateTime.GetWString();
}

// Builds a copy and appends to it, so *this is left unchanged.
ZYTWString ZYTWString::operator+(const ZYTDate& date) const {
    ZYTWString result(*this);
    result += date.GetWString();
    return result;
}

ZYTWString ZYTWString::operator+(const ZYTTime& time) const {
    ZYTWString result(*this);
    result += time.GetWString();
    return result;
}

ZYTWString ZYTWString::operator+(const ZYTDateTime& dateTime) const {
    ZYTWString result(*this);
    result += dateTime.GetWString();
    return result;
}

// The free operators put the calendar value's text first and the string after it, for expressions
// whose left operand is not a ZYTWString.
ZYTWString operator+(const ZYTDate& date, const ZYTWString& wstr) {
    ZYTWString result(date.GetWString());
    result += wstr;
    return result;
}

ZYTWString operator+(const ZYTTime& time, const ZYTWString& wstr) {
    ZYTWString result(time.GetWString());
    result += wstr;
    return result;
}

ZYTWString operator+(const ZYTDateTime& dateTime, const ZYTWString& wstr) {
    ZYTWString result(dateTime.GetWString());
    result += wstr;
    return result;
}
