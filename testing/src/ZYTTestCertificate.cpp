#include "ZYTTestCertificate.h"

#include "ZYTTestServerProcess.h"

bool ZYTTestMakeCertificate(const std::string& dir, const std::string& base,
                            const std::string& commonName, std::string& error) {
    std::string prefix = dir + "/" + base;
    int status = ZYTTestServerProcess::Run(
        "/usr/bin/openssl",
        {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
         "-keyout", prefix + ".key", "-out", prefix + ".pem", "-days", "2", "-subj",
         "/CN=" + commonName, "-addext", "subjectAltName=IP:127.0.0.1,DNS:localhost"},
        error);
    return status == 0;
}
