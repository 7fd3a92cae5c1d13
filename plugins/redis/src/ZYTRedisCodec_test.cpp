/*
 * Round-trips every ZYTVariant type and whole ZYTSession objects through ZYTRedisCodec, checks a
 * few exact byte layouts, and feeds the decoders malformed records that they must refuse without
 * touching their output. Same compares decoded values deeply, and Samples supplies the values for
 * both the value test and the session test.
 */
#include "ZYTRedisCodec.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include <gtest/gtest.h>

namespace {

// Deep equality, also for the types whose operator== never holds (null,
// array, binary) and for not-a-number values (by their bits).
bool Same(const ZYTVariant& a, const ZYTVariant& b) {
    if (a.GetType() != b.GetType() || a.GetBinaryDataSize() != b.GetBinaryDataSize()) {
        return false;
    }
    switch (a.GetType()) {
        case ZYTVariant::TYPE_NULL:
            return true;
        // Arrays are compared element by element with Same itself, so nested arrays and the null
        // and binary elements inside them are checked deeply too.
        case ZYTVariant::TYPE_VARARRAY: {
            ZYTVarArray x = a.GetVarArray();
            ZYTVarArray y = b.GetVarArray();
            if (x.GetSize() != y.GetSize()) {
                return false;
            }
            for (std::uint32_t i = 0; i < x.GetSize(); ++i) {
                if (!Same(x[i], y[i])) {
                    return false;
                }
            }
            return true;
        }
        case ZYTVariant::TYPE_LONGDOUBLE: {
            long double x = a.GetLongDouble();
            long double y = b.GetLongDouble();
            // Long doubles are compared by value, with any NaN matching any other NaN.
            return (std::isnan(x) && std::isnan(y)) || x == y;
        }
        // Floats and doubles are compared by their bytes, so -0.0 must not come back as 0.0 and a
        // NaN must keep its exact bit pattern.
        case ZYTVariant::TYPE_FLOAT:
        case ZYTVariant::TYPE_DOUBLE:
        case ZYTVariant::TYPE_BINARY:
        case ZYTVariant::TYPE_STRING:
        case ZYTVariant::TYPE_WSTRING: {
            ZYTBuffer x;
            ZYTBuffer y;
            a.GetBinaryData(x);
            b.GetBinaryData(y);
            return x.GetSize() == y.GetSize() &&
                   (x.GetSize() == 0 || std::memcmp(x.GetPtr(), y.GetPtr(), x.GetSize()) == 0);
        }
        // Besides operator==, both dates must be null or both set, so an empty ZYTDateTime and a
        // set one that compare equal still differ here.
        case ZYTVariant::TYPE_DATETIME:
            return a.GetDateTime() == b.GetDateTime() &&
                   a.GetDateTime().GetDate().IsNull() == b.GetDateTime().GetDate().IsNull();
        default:
            return a == b;
    }
}

// Wraps raw bytes, embedded NULs included, as a binary variant; the copy is skipped for an empty
// string, so a zero-size buffer is never written.
ZYTVariant Binary(const std::string& bytes) {
    ZYTBuffer buffer(static_cast<std::uint32_t>(bytes.size()));
    if (!bytes.empty()) {
        std::memcpy(buffer.GetPtr(), bytes.data(), bytes.size());
    }
    ZYTVariant var;
    var.SetBinaryData(buffer);
    return var;
}

// One value of every type, with the awkward cases of each.
std::vector<ZYTVariant> Samples() {
    std::vector<ZYTVariant> samples;
    ZYTVariant null;
    null.SetNull();
    // The extremes of each integer width, signed zero, NaN, the infinities, the smallest denormal
    // long double, a leap day, the first day of year 1 and the last of MAX_YEAR, empty and
    // NUL-containing strings, non-BMP wide characters and empty binary data.
    samples = {ZYTVariant(), null, ZYTVariant(4294967295u), ZYTVariant(-2147483647 - 1),
               ZYTVariant(18446744073709551615ull), ZYTVariant(-9223372036854775807ll - 1),
               ZYTVariant(123456789012ul), ZYTVariant(-5l),
               ZYTVariant(static_cast<unsigned short>(65535)),
               ZYTVariant(static_cast<short>(-32768)), ZYTVariant('\xff'),
               ZYTVariant(static_cast<unsigned char>(200)), ZYTVariant(-0.0),
               ZYTVariant(std::numeric_limits<double>::quiet_NaN()),
               ZYTVariant(std::numeric_limits<double>::infinity()), ZYTVariant(0.1),
               ZYTVariant(1.0L / 3.0L), ZYTVariant(-std::numeric_limits<long double>::infinity()),
               ZYTVariant(std::numeric_limits<long double>::denorm_min()),
               ZYTVariant(3.4028235e38f), ZYTVariant(true), ZYTVariant(false),
               ZYTVariant(ZYTTime(59, 59, 23, ZYTTime::HOUR_24)), ZYTVariant(ZYTDate(29, 2, 2024)),
               ZYTVariant(ZYTDate()), ZYTVariant(ZYTDate(1, 1, 1)), ZYTVariant(ZYTDate(31, 12, ZYTDate::MAX_YEAR)),
               ZYTVariant(ZYTDateTime(5, 4, 3, 31, 12, 1999, 0)), ZYTVariant(ZYTDateTime()),
               ZYTVariant(ZYTString("")), ZYTVariant(ZYTString(std::string("a\0b\xff", 4))),
               ZYTVariant(ZYTWString(L"\u00e9\u4e2d\U0001F600")), ZYTVariant(ZYTWString(L"")),
               Binary(""), Binary(std::string("\0\x01\xfe\xff", 4))};
    // A nested array holding binary and null elements inside a mixed outer array, plus an empty
    // array, exercises the recursive encoding.
    ZYTVarArray inner(2);
    inner[0] = Binary(std::string("\0z", 2));
    inner[1] = null;
    ZYTVarArray outer(3);
    outer[0] = 7;
    outer[1] = inner;
    outer[2] = L"wide";
    samples.push_back(ZYTVariant(outer));
    samples.push_back(ZYTVariant(ZYTVarArray()));
    return samples;
}

}  // namespace

TEST(ZYTRedisCodec, EveryVariantTypeRoundTrips) {
    std::vector<ZYTVariant> samples = Samples();
    // One flag per type number from 0 to 22; the second loop fails the test if Samples lacks any
    // of them.
    bool seen[23] = {};
    for (const ZYTVariant& sample : samples) {
        SCOPED_TRACE(sample.GetType());
        seen[sample.GetType()] = true;
        const std::string bytes = ZYTRedisCodec::EncodeValue(sample);
        ASSERT_EQ(bytes[0], '\x01');
        // back starts as a string, so a decoder that reported success but left it unchanged would
        // fail Same.
        ZYTVariant back = "something else";
        ASSERT_TRUE(ZYTRedisCodec::DecodeValue(bytes, back));
        EXPECT_TRUE(Same(sample, back));
    }
    for (std::uint32_t type = 0; type < 23; ++type) {
        EXPECT_TRUE(seen[type]) << "no sample of type " << type;
    }
}

// For example, the int 0x01020304 becomes version 1, type 3, then the bytes 04 03 02 01.
TEST(ZYTRedisCodec, TheLayoutIsTheDocumentedOne) {
    // Little-endian numbers, u32 lengths.
    EXPECT_EQ(ZYTRedisCodec::EncodeValue(ZYTVariant(0x01020304)),
              std::string("\x01\x03\x04\x03\x02\x01", 6));
    // Type 0x13 (19), the length 2 as a little-endian u32, then the raw characters without a
    // terminator.
    EXPECT_EQ(ZYTRedisCodec::EncodeValue(ZYTVariant("ab")),
              std::string("\x01\x13\x02\x00\x00\x00" "ab", 8));
    // Type 0x11 (17); the year 2020 is 0x07E4, written as the u32 E4 07 00 00, then the month 8
    // and the day 9 as one byte each.
    EXPECT_EQ(ZYTRedisCodec::EncodeValue(ZYTVariant(ZYTDate(9, 8, 2020))),
              std::string("\x01\x11\xe4\x07\x00\x00\x08\x09", 8));
}

// Every row must make DecodeValue return false; each breaks a different check, from the version
// and lengths to the ranges of booleans, hours and calendar dates.
TEST(ZYTRedisCodec, RefusesOtherVersionsAndMalformedRecords) {
    const std::string good = ZYTRedisCodec::EncodeValue(ZYTVariant("hello"));
    std::string otherVersion = good;
    otherVersion[0] = '\x02';
    std::string nested(1, '\x01');
    // Seventy arrays, each holding one array, end in a null: a record whose only fault is its
    // depth.
    for (int i = 0; i < 70; ++i) {
        nested += std::string("\x15\x01\x00\x00\x00", 5);  // an array of one array ...
    }
    nested += '\x00';
    const std::string rows[] = {
        "",
        otherVersion,
        good.substr(0, good.size() - 1),                 // truncated
        good + "x",                                      // bytes left over
        std::string("\x01\x17", 2),                      // no type 23
        std::string("\x01\x0f\x02", 3),                  // bool 2
        std::string("\x01\x10\x18\x00\x00", 5),          // hour 24
        std::string("\x01\x11\x00\x00\x00\x00\x02\x1e", 8),  // 30 February
        std::string("\x01\x15\xff\xff\xff\xff", 6),      // more elements than bytes
        std::string("\x01\x0d\x03\x00\x00\x00" "abc", 9),  // long double that is no number
        nested,
    };
    for (const std::string& row : rows) {
        // The check after the call shows that a refused record leaves the output variant as it
        // was.
        ZYTVariant value = 42;
        EXPECT_FALSE(ZYTRedisCodec::DecodeValue(row, value));
        EXPECT_EQ(value.GetInt(), 42);
    }
}

TEST(ZYTRedisCodec, SessionsKeepTimeoutTimeAndValues) {
    ZYTSession session;
    session.Timeout = 45;
    session.RefreshTime(1700000000u);
    std::vector<ZYTVariant> samples = Samples();
    for (std::size_t i = 0; i < samples.size(); ++i) {
        session.SetValue(ZYTString(("v" + std::to_string(i)).c_str()), samples[i]);
    }
    // A key that starts with a NUL byte must keep its full length through the round trip.
    session.SetValue(ZYTString(std::string("\0name", 5)), 1);

    const std::string id = "QWERTYUIOPASDFGHJKLZXCVB";
    ZYTSession back;
    // The identifier is passed to DecodeSession separately, and the check that follows expects the
    // decoded session to carry it.
    ASSERT_TRUE(ZYTRedisCodec::DecodeSession(ZYTRedisCodec::EncodeSession(session),
                                             ZYTString(id.c_str()), back));
    EXPECT_EQ(std::string(back.GetSessionID().GetPtr()), id);
    EXPECT_EQ(back.Timeout, 45u);
    EXPECT_EQ(back.GetTime(), 1700000000u);
    ASSERT_EQ(back.GetValues().GetCount(), session.GetValues().GetCount());
    // Keys are compared by position, so the order of the values must survive as well.
    for (std::uint32_t i = 0; i < session.GetValues().GetCount(); ++i) {
        EXPECT_EQ(back.GetValues().GetKey(i), session.GetValues().GetKey(i));
        EXPECT_TRUE(Same(*back.GetValues()[i], *session.GetValues()[i])) << i;
    }

    // A record one byte short must be refused, and the session passed in keeps its original
    // identifier.
    const std::string bytes = ZYTRedisCodec::EncodeSession(session);
    ZYTSession untouched;
    const ZYTString before = untouched.GetSessionID();
    EXPECT_FALSE(ZYTRedisCodec::DecodeSession(bytes.substr(0, bytes.size() - 1),
                                              ZYTString(id.c_str()), untouched));
    EXPECT_EQ(untouched.GetSessionID(), before);
}
