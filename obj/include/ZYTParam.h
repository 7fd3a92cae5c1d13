// ZYTParam.h - named parameters parsed from 'name=value' pairs joined by "&",
// the text of query strings and URL-encoded forms.
//
// A ZYTParam is one name with all the values sent under it, in the order they
// came; a ZYTParamSet is every parameter of one text, kept in byte-wise name
// order. The request's two sets, Request.QueryString and Request.Form
// (ZYTForm.h), parse their source on first use:
//
//     // ?a=1&b=2&a=3
//     Request.QueryString("a")        // the first value, "1"
//     Request.QueryString("a")(1)     // "3"
//     Request.QueryString("a").GetCount()   // 2
//     Request.QueryString("zzz")      // "" (the null parameter, count 0)
//     Request.QueryString[1].GetName()      // "b" (index order is name order)
//
// A parameter also reads like its first value: it compares with text and
// converts to numbers the way ZYTString does.
//
//     if (Request.QueryString("go") == "1") { ... }
//     int rows = Request.Form("rows").GetIntVal();   // 0 when absent
//     ZYTString name = Request.QueryString("name");
//
// Nothing here reports a failure: a missing name or an index past the end
// gives the null parameter or an empty value. Running out of memory throws
// ZYTSystemException (code 1). Used by the thread that runs the page only.
#ifndef ZYT_PARAM_H
#define ZYT_PARAM_H

#include <cstdint>

#include "ZYTList.h"
#include "ZYTMap.h"
#include "ZYTObject.h"
#include "ZYTString.h"

class ZYTRequest;

class ZYT_API ZYTParam : public ZYTObject {
public:
    // A parameter with the given (already decoded) name and no values.
    explicit ZYTParam(const ZYTString& strName = ZYTString());
    ~ZYTParam() override;

    // The decoded name.
    const ZYTString& GetName() const { return m_strName; }
    // The number of values (empty values included).
    std::uint32_t GetCount() const { return m_Values.GetCount(); }
    // The value at dwIndex, or an empty string when dwIndex is not below
    // GetCount(). The reference lives as long as the parameter.
    const ZYTString& GetValue(std::uint32_t dwIndex) const;
    const ZYTString& operator[](std::uint32_t dwIndex) const { return GetValue(dwIndex); }
    const ZYTString& operator()(std::uint32_t dwIndex) const { return GetValue(dwIndex); }
    // The first value, or an empty string when there is none.
    operator const ZYTString&() const { return GetValue(0); }
    const ZYTString& GetString() const { return GetValue(0); }

    // The first value read as ZYTString reads it: true when there is no
    // value or it is empty; the number it starts with (0 when none).
    bool IsEmpty() const { return GetValue(0).IsEmpty(); }
    int GetIntVal() const { return GetValue(0).GetIntVal(); }
    long long GetInt64Val() const { return GetValue(0).GetInt64Val(); }
    double GetDoubleVal() const { return GetValue(0).GetDoubleVal(); }

    // The first value compared byte for byte with a text (case matters); a
    // null pointer is never equal.
    bool operator==(const char* psz) const { return GetValue(0) == psz; }
    bool operator==(const ZYTString& str) const { return GetValue(0) == str; }
    bool operator!=(const char* psz) const { return !(GetValue(0) == psz); }
    bool operator!=(const ZYTString& str) const { return !(GetValue(0) == str); }

    // Appends a copy of strValue to the values.
    void AddValue(const ZYTString& strValue);

private:
    ZYTString m_strName;
    ZYTList<ZYTString> m_Values;
    // Stays empty; returned for indexes past the values.
    ZYTString m_strEmpty;
};

class ZYT_API ZYTParamSet : public ZYTObject {
public:
    // The most pairs one set takes: a text with more pairs keeps the first
    // MAX_PAIRS and ignores the rest. It bounds what a client can make the
    // server hold and sort for one request.
    static constexpr std::uint32_t MAX_PAIRS = 10000;
    // MakeLists' length meaning "up to the text's terminating zero byte".
    static constexpr std::uint32_t TEXT_LENGTH = ZYT_NPOS;

    // An empty set of the given request; parses nothing. The set keeps a
    // pointer to the request and must not outlive it.
    explicit ZYTParamSet(const ZYTRequest& request);
    ZYTParamSet(const ZYTParamSet&) = delete;
    ZYTParamSet& operator=(const ZYTParamSet&) = delete;
    ~ZYTParamSet() override;

    // Each accessor first parses the set's source when that has not happened
    // yet (PrepareParams).

    // The number of distinct names.
    std::uint32_t GetCount() const;
    // The parameter at dwIndex in name order, or the null parameter (empty
    // name, no values) when dwIndex is not below GetCount().
    const ZYTParam& GetParam(std::uint32_t dwIndex) const;
    const ZYTParam& operator[](std::uint32_t dwIndex) const { return GetParam(dwIndex); }
    // The parameter of exactly that name (case matters), or the null
    // parameter.
    const ZYTParam& GetParam(const ZYTString& strName) const;
    const ZYTParam& operator()(const ZYTString& strName) const { return GetParam(strName); }

    // Parses pszText into the set: the first dwLength bytes, or the text up
    // to its terminating zero for TEXT_LENGTH; a zero byte inside the bytes
    // ends the text there. The text is split at every "&"; each piece is
    // split at its first "=" into name and value (no "=": the piece is the
    // name, the value is empty), both URL-decoded, and the value is appended
    // to the parameter of that name, which is created when new. Empty pieces
    // count: "a&&b" gives the empty name an empty value. A null or empty text
    // changes nothing. Pairs beyond MAX_PAIRS (counted over every call on
    // this set) are ignored.
    void MakeLists(const char* pszText, std::uint32_t dwLength = TEXT_LENGTH);

protected:
    // Parses the set's source once; defined by each kind of set. Marks the
    // set prepared and returns false when the source could not be parsed.
    virtual bool PrepareParams() = 0;

    // Runs PrepareParams when the set is not prepared yet. Callable on a set
    // reached through a const request: everything parsing changes is mutable.
    void EnsurePrepared() const;

    // The parameters, owned, in byte-wise name order.
    mutable ZYTMap<ZYTString, ZYTParam> m_Params;
    // Returned for every name or index that is not present.
    ZYTParam m_NullParam;
    // True once PrepareParams has started; set by PrepareParams.
    mutable bool m_bPrepared;
    // The request that holds the set.
    const ZYTRequest* m_pRequest;
    // Pairs taken so far, against MAX_PAIRS.
    mutable std::uint32_t m_dwPairs;
};

#endif  // ZYT_PARAM_H
