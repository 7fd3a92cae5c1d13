// ZYTObjDef.cpp - included at the top of a page's ExecScript: declares the
// page objects of the request from the ZYTMODULEDATA argument.
//
//     Request      the request (read-only)
//     Response     the response the page writes
//     Session      the visitor's session
//     Application  the application's shared values
//     Page         the page source file (read-only)
//     pECB         the request's control block
//     __StaticData the module's static data (its ".data" file)
//
// Not a translation unit of its own: it is only meaningful inside ExecScript.
ZYTHttpObjects& __HttpObjects = *__pModuleData->pHttpObjects;
const ZYTRequest& Request = *__HttpObjects.pRequest;
ZYTResponse& Response = *__HttpObjects.pResponse;
ZYTSession& Session = *__HttpObjects.pSession;
ZYTApplication& Application = *__HttpObjects.pApplication;
const ZYTPage& Page = *__HttpObjects.pPage;
EXTENSION_CONTROL_BLOCK* pECB = __pModuleData->pECB;
const ZYTBuffer& __StaticData = *__pModuleData->pStaticData;
// A page need not use every object.
(void)Request;
(void)Session;
(void)Application;
(void)Page;
(void)pECB;
(void)__StaticData;
