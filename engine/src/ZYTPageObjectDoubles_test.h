// Test doubles of the page objects that the kit does not bring in yet, as
// the generated code and the kit use them: the same names and calls, with a
// response that only collects what the page writes. A page module built for
// a test is compiled with this header forced in front (-include), and the
// test builds the objects it passes to the module from the same header.
#ifndef ZYT_PAGE_OBJECT_DOUBLES_TEST_H
#define ZYT_PAGE_OBJECT_DOUBLES_TEST_H

#include <cstdint>
#include <string>

#include "ZYTString.h"

class ZYTRequest {};
class ZYTSession {};
class ZYTApplication {};
class ZYTPage;

class ZYTResponse {
public:
    bool Write(const char* text) {
        m_output += text;
        return true;
    }
    bool Write(const ZYTString& text) {
        m_output.append(text.GetPtr(), text.Length());
        return true;
    }
    std::uint32_t BinaryWrite(const unsigned char* data, std::uint32_t size) {
        m_output.append(reinterpret_cast<const char*>(data), size);
        return size;
    }
    bool Flush() {
        ++m_flushes;
        return true;
    }
    std::string m_output;
    int m_flushes = 0;
};

class ZYTHttpObjects {
public:
    const ZYTRequest* pRequest;
    ZYTResponse* pResponse;
    ZYTApplication* pApplication;
    ZYTSession* pSession;
    const ZYTPage* pPage;
};

#endif  // ZYT_PAGE_OBJECT_DOUBLES_TEST_H
