// ZYTTestCertificate.h - certificates for tests of TLS servers, made by the
// openssl program in a directory of the test's own.
//
//     std::string error;
//     ASSERT_TRUE(ZYTTestMakeCertificate(dir, "server", "zyt-test", error)) << error;
//     // dir + "/server.pem" and dir + "/server.key"
#ifndef ZYT_TEST_CERTIFICATE_H
#define ZYT_TEST_CERTIFICATE_H

#include <string>

// Makes a self-signed certificate with the subject "CN=" + commonName, valid
// for 127.0.0.1 and localhost for two days, and its key (EC P-256, no pass
// phrase): dir/base.pem and dir/base.key. False with the program's output in
// error.
bool ZYTTestMakeCertificate(const std::string& dir, const std::string& base,
                            const std::string& commonName, std::string& error);

#endif  // ZYT_TEST_CERTIFICATE_H
