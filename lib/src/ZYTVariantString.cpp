// The variant operands of ZYTString and ZYTWString: a variant stands for its
// GetString() or GetWString(), so comparing a string with a variant compares
// texts (the string "7" equals the variant 7, and a null variant equals "").
#include "ZYTString.h"
#include "ZYTWString.h"

#include "ZYTVariant.h"

// --- ZYTString ------------------------------------------------------------------

ZYTString::ZYTString(const ZYTVariant& var) : ZYTString(var.GetString()) {}

ZYTString& ZYTString::operator=(const ZYTVariant& var) {
    return *this = var.GetString();
}

ZYTString& ZYTString::operator+=(const ZYTVariant& var) {
    return *this += var.GetString();
}

ZYTString ZYTString::operator+(const ZYTVariant& var) const {
    ZYTString result(*this);
    result += var.GetString();
    return result;
}

bool ZYTString::operator==(const ZYTVariant& var) const {
    return *this == var.GetString();
}

ZYTString operator+(const ZYTVariant& var, const ZYTString& str) {
    ZYTString result(var.GetString());
    result += str;
    return result;
}

// --- ZYTWString -----------------------------------------------------------------

ZYTWString::ZYTWString(const ZYTVariant& var) : ZYTWString(var.GetWString()) {}

ZYTWString& ZYTWString::operator=(const ZYTVariant& var) {
    return *this = var.GetWString();
}

ZYTWString& ZYTWString::operator+=(const ZYTVariant& var) {
    return *this += var.GetWString();
}

ZYTWString ZYTWString::operator+(const ZYTVariant& var) const {
    ZYTWString result(*this);
    result += var.GetWString();
    return result;
}

bool ZYTWString::operator==(const ZYTVariant& var) const {
    return *this == var.GetWString();
}

ZYTWString operator+(const ZYTVariant& var, const ZYTWString& wstr) {
    ZYTWString result(var.GetWString());
    result += wstr;
    return result;
}
