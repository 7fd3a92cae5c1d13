#include "ZYTErrorPages.h"

#include <string>

#include <gtest/gtest.h>

#include "ZYTTestServer.h"

namespace {

const char kPrefix[] = "ZYT Engine Error:\r\n\r\n";
const char kHeader[] = "Content-type: text/plain\r\n\r\n";

ZYTTestResponse SendPage(std::uint32_t dwCode, const ZYTTestRequest& request = {}) {
    ZYTTestServer server;
    return server.Execute(request, [&](EXTENSION_CONTROL_BLOCK* ecb) {
        SendErrorMessage(ecb, dwCode);
        return HSE_STATUS_SUCCESS;
    });
}

}  // namespace

TEST(ZYTErrorPages, CodesBecomePagesByteForByte) {
    struct Row {
        std::uint32_t code;
        DWORD status;
        const char* text;
    } rows[] = {
        {1, 500, "The system ran out of memory."},
        {2, 404, "The script file was not found."},
        {3, 500, "Could not retrieve information from the script file."},
        {12, 500, "Could not load the DLL module."},
        {13, 500, "Could not load the DLL module."},
        {14, 500, "The module is not proper (it does not export the ExecScript function)."},
        {26, 500, "A call to the server returned an error."},
        {28, 500, "Session Manager could not be loaded"},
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
        EXPECT_EQ(response.statusSize, status.size());
        EXPECT_EQ(response.headers, kHeader);
        EXPECT_EQ(response.statusCode, row.status);
        EXPECT_EQ(response.body, std::string(kPrefix) + row.text);
        EXPECT_EQ(response.writeFlags, std::vector<DWORD>{HSE_IO_SYNC});
    }
}

TEST(ZYTErrorPages, CompilerAndLinkerFailuresSendNothing) {
    for (std::uint32_t dwCode : {5u, 7u}) {
        SCOPED_TRACE(dwCode);
        ZYTTestResponse response = SendPage(dwCode);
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
    request.failWriteAfter = 10;
    ZYTTestResponse response = SendPage(2, request);
    EXPECT_EQ(response.statusCode, 404u);
    EXPECT_EQ(response.body, "ZYT Engine");
}
