/*
 * Tests ZYTTlsContext: loading a certificate and key pair and reporting its subject, issuer and
 * key size, replacing it with a second pair while earlier holders keep the first, refusing bad
 * pairs with a reason while keeping what was loaded, and warning about a key file every user can
 * read. Each test gets a fresh temporary directory holding two self-signed pairs, a and b, made by
 * the fixture.
 */
#include "ZYTTlsContext.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "ZYTTestCertificate.h"
#include "ZYTTestServerProcess.h"

namespace {

class ZYTTlsContextTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/zyt-tlsctx-XXXXXX";
        // mkdtemp fills in the XXXXXX in place, so pattern then names the created directory.
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        std::string error;
        ASSERT_TRUE(ZYTTestMakeCertificate(dir, "a", "zyt-a", error)) << error;
        ASSERT_TRUE(ZYTTestMakeCertificate(dir, "b", "zyt-b", error)) << error;
    }
    // remove_all also deletes every file a test added to the directory.
    void TearDown() override { std::filesystem::remove_all(dir); }

    std::string dir;
};

}  // namespace

TEST_F(ZYTTlsContextTest, LoadsTheCertificateAndDescribesIt) {
    ZYTTlsContext tls;
    EXPECT_EQ(tls.Current(), nullptr);
    std::string error;
    ASSERT_TRUE(tls.Load(dir + "/a.pem", dir + "/a.key", error)) << error;
    auto current = tls.Current();
    ASSERT_NE(current, nullptr);
    EXPECT_NE(current->Context(), nullptr);
    EXPECT_EQ(current->Subject(), "CN=zyt-a");
    EXPECT_EQ(current->Issuer(), "CN=zyt-a");
    EXPECT_EQ(current->KeyBits(), 256u);

    // A second load replaces it for new users; the old one lives on with
    // whoever holds it.
    ASSERT_TRUE(tls.Load(dir + "/b.pem", dir + "/b.key", error)) << error;
    EXPECT_EQ(tls.Current()->Subject(), "CN=zyt-b");
    EXPECT_EQ(current->Subject(), "CN=zyt-a");
}

TEST_F(ZYTTlsContextTest, AFailedLoadSaysWhyAndKeepsWhatWasLoaded) {
    std::ofstream(dir + "/garbage.pem") << "not a certificate\n";
    std::string encrypted;
    // openssl rewrites a.key with a pass phrase, giving a key the loader must refuse; a nonzero
    // exit fails the test and prints the tool's output.
    ASSERT_EQ(ZYTTestServerProcess::Run("/usr/bin/openssl",
                                        {"pkey", "-in", dir + "/a.key", "-aes256", "-passout",
                                         "pass:secret", "-out", dir + "/encrypted.key"},
                                        encrypted),
              0)
        << encrypted;
    // Each row pairs a certificate and key path with the start of the expected reason; "{dir}" in
    // the reason stands for the temporary directory.
    struct Row {
        std::string cert;
        std::string key;
        const char* reason;
    } rows[] = {
        {dir + "/missing.pem", dir + "/a.key",
         "cannot read the TLS certificate {dir}/missing.pem: No such file or directory"},
        {dir + "/a.pem", dir + "/missing.key",
         "cannot read the TLS key {dir}/missing.key: No such file or directory"},
        {dir + "/garbage.pem", dir + "/a.key",
         "the TLS certificate {dir}/garbage.pem cannot be used"},
        {dir + "/a.pem", dir + "/garbage.pem", "the TLS key {dir}/garbage.pem cannot be used"},
        {dir + "/a.pem", dir + "/encrypted.key",
         "the TLS key {dir}/encrypted.key cannot be used (it must be PEM without a pass phrase)"},
        {dir + "/a.pem", dir + "/b.key",
         "the TLS key {dir}/b.key does not belong to the certificate {dir}/a.pem"},
    };
    ZYTTlsContext tls;
    std::string error;
    ASSERT_TRUE(tls.Load(dir + "/a.pem", dir + "/a.key", error)) << error;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.cert + " " + row.key);
        std::string reason = row.reason;
        // Replaces every "{dir}" (5 characters) with the directory; each pass searches again from
        // the start until none is left.
        for (std::size_t at; (at = reason.find("{dir}")) != std::string::npos;) {
            reason.replace(at, 5, dir);
        }
        // Cleared so the check below sees only this row's message.
        error.clear();
        EXPECT_FALSE(tls.Load(row.cert, row.key, error));
        // Only a prefix match is required, so the loader may add detail after the expected reason.
        EXPECT_EQ(error.compare(0, reason.size(), reason), 0) << error;
        // The failed load must leave the a pair current.
        ASSERT_NE(tls.Current(), nullptr);
        EXPECT_EQ(tls.Current()->Subject(), "CN=zyt-a");
    }
}

TEST_F(ZYTTlsContextTest, WarnsOfAKeyEveryoneCanRead) {
    std::string key = dir + "/a.key";
    ASSERT_EQ(::chmod(key.c_str(), 0600), 0);
    EXPECT_EQ(ZYTTlsContext::KeyFileWarning(key), "");
    // 0640 still passes because only read access for other users (the last digit) draws a warning.
    ASSERT_EQ(::chmod(key.c_str(), 0640), 0);
    EXPECT_EQ(ZYTTlsContext::KeyFileWarning(key), "");
    ASSERT_EQ(::chmod(key.c_str(), 0644), 0);
    EXPECT_EQ(ZYTTlsContext::KeyFileWarning(key),
              "the TLS key " + key +
                  " can be read by every user of this machine (mode 0644); make it readable by "
                  "the server's user alone (chmod 600)");
    // A file that cannot be examined gives no warning; reading it is left to the load.
    EXPECT_EQ(ZYTTlsContext::KeyFileWarning(dir + "/missing.key"), "");
}
