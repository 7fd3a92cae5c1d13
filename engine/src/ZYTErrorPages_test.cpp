/*
 * Checks the code-based and text-based error pages byte for byte through ZYTTestServer, which
 * records the status, its length, the header text, the numeric status, the body, the header sends
 * and the write flags of one request. SendPage runs a single request whose handler only sends the
 * page for one code. The tests cover every engine code that has a text, codes without one, the two
 * codes that send nothing, a free-text page, and a client whose writes start failing partway
 * through the body.
 */
#include "ZYTErrorPages.h"

#include <string>

#include <gtest/gtest.h>

#include "ZYTTestServer.h"

namespace {

const char kPrefix[] = "ZYT Engine Error:\r\n\r\n";
const char kHeader[] = "Content-type: text/plain\r\n\r\n";

// A fresh server on each call means recorded counts such as headerSends belong to this page alone.
ZYTTestResponse SendPage(std::uint32_t dwCode, const ZYTTestRequest& request = {}) {
    ZYTTestServer server;
    return server.Execute(request, [&](EXTENSION_CONTROL_BLOCK* ecb) {
        SendErrorMessage(ecb, dwCode);
        return HSE_STATUS_SUCCESS;
    });
}

}  // namespace

// Every code of the engine (but 5 and 7, whose page is the build log: see
// below), and codes it does not have.
TEST(ZYTErrorPages, CodesBecomePagesByteForByte) {
    // Codes 12 and 13 share a text. Codes 0, 36, 99 and 4294967295 fall back to the decimal form,
    // and the last one checks unsigned formatting at the top of the 32-bit range.
    struct Row {
        std::uint32_t code;
        DWORD status;
        const char* text;
    } rows[] = {
        {1, 500, "The system ran out of memory."},
        {2, 404, "The script file was not found."},
        {3, 500, "Could not retrieve information from the script file."},
        {4, 500, "The compiler was not found."},
        {6, 500, "The linker was not found."},
        {8, 500, "A null pointer was passed as an argument."},
        {9, 500, "An argument was invalid."},
        {10, 500, "Could not open the impersonation token for the current thread."},
        {11, 500, "Could not open the DLL module."},
        {12, 500, "Could not load the DLL module."},
        {13, 500, "Could not load the DLL module."},
        {14, 500, "The module is not proper (it does not export the ExecScript function)."},
        {15, 500, "An error occured during the execution of the module."},
        {16, 500, "An exception occured during the execution of the module."},
        {17, 500, "The settings, like paths and Application ID, were not set."},
        {18, 500, "Could not read data from the module list file."},
        {19, 500, "The module list file is not valid."},
        {20, 500, "Could not open module list file."},
        {21, 500, "Could not create or write information to the module list file."},
        {22, 500, "Procedures for the debug output failed."},
        {23, 500, "Could not create or write the precompiled C++ file."},
        {24, 500, "Could not find the precompiled C++ file."},
        {25, 500, "Could not read from the precompiled C++ file."},
        {26, 500, "A call to the server returned an error."},
        {27, 500, "Maximum connections reached."},
        {28, 500, "Session Manager could not be loaded"},
        {29, 500, "Application Manager could not be loaded"},
        {30, 500, "Cannot save Session information"},
        {31, 500, "Cannot retrieve Session information"},
        {32, 500, "Cannot save Application information"},
        {33, 500, "Cannot retrieve Application information"},
        {34, 500, "The content that was converted to a static page, could not be saved"},
        {35, 500, "Cannot perform full unlock on application data"},
        {0, 500, "Unknown error. Code: 0"},
        {36, 500, "Unknown error. Code: 36"},
        {99, 500, "Unknown error. Code: 99"},
        {4294967295u, 500, "Unknown error. Code: 4294967295"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.code);
        ZYTTestResponse response = SendPage(row.code);
        std::string status = row.status == 404 ? "404 File Not Found" : "500 Internal Server Error";
        EXPECT_EQ(response.status, status);
        // statusSize is the length handed over with the status text, which must match the text
        // without its terminating zero.
        EXPECT_EQ(response.statusSize, status.size());
        EXPECT_EQ(response.headers, kHeader);
        EXPECT_EQ(response.statusCode, row.status);
        EXPECT_EQ(response.body, std::string(kPrefix) + row.text);
        // Exactly one synchronous write is expected: a code page leaves the stack buffer as a
        // single block.
        EXPECT_EQ(response.writeFlags, std::vector<DWORD>{HSE_IO_SYNC});
    }
}

TEST(ZYTErrorPages, CompilerAndLinkerFailuresSendNothing) {
    for (std::uint32_t dwCode : {5u, 7u}) {
        SCOPED_TRACE(dwCode);
        ZYTTestResponse response = SendPage(dwCode);
        // No header, no body, and the status code keeps the test server's starting value of 0.
        EXPECT_EQ(response.headerSends, 0);
        EXPECT_EQ(response.body, "");
        EXPECT_EQ(response.statusCode, 0u);
    }
}

TEST(ZYTErrorPages, TextPageCarriesTheMessage) {
    ZYTTestServer server;
    ZYTTestResponse response = server.Execute({}, [](EXTENSION_CONTROL_BLOCK* ecb) {
        SendErrorMessage(ecb, "Cannot open the file specified.");
        return HSE_STATUS_SUCCESS;
    });
    EXPECT_EQ(response.status, "500 Internal Server Error");
    EXPECT_EQ(response.headers, kHeader);
    EXPECT_EQ(response.statusCode, 500u);
    EXPECT_EQ(response.body, std::string(kPrefix) + "Cannot open the file specified.");
}

TEST(ZYTErrorPages, ClientGoneWhileSendingIsNoFault) {
    ZYTTestRequest request;
    // Writes fail once 10 bytes have gone out. The body therefore holds just "ZYT Engine", while
    // the 404 set along with the header stays, and SendPage returns normally.
    request.failWriteAfter = 10;
    ZYTTestResponse response = SendPage(2, request);
    EXPECT_EQ(response.statusCode, 404u);
    EXPECT_EQ(response.body, "ZYT Engine");
}
