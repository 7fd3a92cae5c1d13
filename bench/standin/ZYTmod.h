// Bench only: the page objects' interface as pages call it, for timing page
// builds while the page-object library does not exist yet. It stands first
// on the include path, declares the objects and then includes the real kit
// header. The methods are defined out of line in libZYTStandIn.so, as the
// real ones are in their library, so that the compiler sees calls, not
// bodies. page_build.sh uses it only when obj/include/ZYTResponse.h is absent.
#ifndef ZYT_BENCH_STANDIN_H
#define ZYT_BENCH_STANDIN_H

#include <cstdint>

#include "ZYTString.h"

class ZYTRequest {
public:
    ZYTString QueryString(const ZYTString& name) const;
};

class ZYTResponse {
public:
    bool Write(const char* text);
    bool Write(const ZYTString& text);
    std::uint32_t BinaryWrite(const unsigned char* data, std::uint32_t size);
    bool Flush();
    ZYTString m_strOutput;
};

class ZYTSession {
public:
    ZYTString Get(const ZYTString& name) const;
};

class ZYTApplication {
public:
    ZYTString Get(const ZYTString& name) const;
};

class ZYTPage;  // the real one comes with the kit

class ZYTHttpObjects {
public:
    const ZYTRequest* pRequest;
    ZYTResponse* pResponse;
    ZYTApplication* pApplication;
    ZYTSession* pSession;
    const ZYTPage* pPage;
};

#endif  // ZYT_BENCH_STANDIN_H

#include_next <ZYTmod.h>
