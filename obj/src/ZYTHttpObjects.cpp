// ZYTHttpObjects: the bundle of a request's page objects.
#include "ZYTHttpObjects.h"

// Copies each pointer as given, with no null check; the session argument comes before the
// application.
ZYTHttpObjects::ZYTHttpObjects(const ZYTRequest* pRequest, ZYTResponse* pResponse,
                               ZYTSession* pSession, ZYTApplication* pApplication,
                               const ZYTPage* pPage)
    : pRequest(pRequest),
      pResponse(pResponse),
      pApplication(pApplication),
      pSession(pSession),
      pPage(pPage) {}

ZYTHttpObjects::~ZYTHttpObjects() = default;
