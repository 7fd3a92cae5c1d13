// ZYTHttpObjects.h - the page objects of one request, bundled for the page.
//
// The engine builds the request, the response, the session, the
// application's state and the page description, then a ZYTHttpObjects that
// points to them, and hands it to the module's ExecScript; the generated
// page code takes `Request`, `Response`, `Session`, `Application` and `Page`
// from it. The bundle owns nothing and must not outlive the objects.
#ifndef ZYT_HTTP_OBJECTS_H
#define ZYT_HTTP_OBJECTS_H

#include "ZYTObject.h"

class ZYTRequest;
class ZYTResponse;
class ZYTSession;
class ZYTApplication;
class ZYTPage;

class ZYT_API ZYTHttpObjects : public ZYTObject {
public:
    // Keeps the five pointers (note the argument order: session before
    // application). None is owned.
    ZYTHttpObjects(const ZYTRequest* pRequest, ZYTResponse* pResponse, ZYTSession* pSession,
                   ZYTApplication* pApplication, const ZYTPage* pPage);
    ZYTHttpObjects(const ZYTHttpObjects&) = delete;
    ZYTHttpObjects& operator=(const ZYTHttpObjects&) = delete;
    ~ZYTHttpObjects() override;

    const ZYTRequest* const pRequest;
    ZYTResponse* const pResponse;
    ZYTApplication* const pApplication;
    ZYTSession* const pSession;
    const ZYTPage* const pPage;
};

#endif  // ZYT_HTTP_OBJECTS_H
