#include "mockvk/MockVkClient.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace {

using namespace tn_test;

TEST(TlsIdentityTest, TrustedWithItsAuthorityOnly) {
    mockvk::ServerOptions options;
    options.songs = 1;
    options.friends = 0;
    options.catalogue = 0;
    mockvk::Server server(options);
    ASSERT_GT(server.httpsPort(), 0);

    for (const char* host : {"127.0.0.1", "localhost"}) {
        auto reply = tlsClient(server, host)->Get("/method/getUserSettings.xml?access_token=" + server.demoToken());
        ASSERT_TRUE(reply) << host << ": " << httplib::to_string(reply.error());
        EXPECT_EQ(readXml(reply->body, "//settings").texts, std::vector<std::string>{"336910"});
    }
    // The request log records that the last call arrived over TLS.
    EXPECT_TRUE(server.requests().last("/method/getUserSettings.xml")->tls);

    // Faults reach TLS connections too: this one is cut under the handshake's session.
    server.faults().add("/", mockvk::Fault::drop(), 1);
    EXPECT_FALSE(tlsClient(server)->Get("/"));
    EXPECT_EQ(tlsClient(server)->Get("/")->status, 200);

    // Verifies with its default trust, which lacks the server's authority.
    httplib::SSLClient stranger("127.0.0.1", server.httpsPort());
    stranger.enable_server_certificate_verification(true);
    auto refused = stranger.Get("/");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), httplib::Error::SSLServerVerification);

    std::ifstream file(server.caCertificatePath());
    std::stringstream pem;
    pem << file.rdbuf();
    EXPECT_EQ(pem.str(), server.caCertificatePem());
    EXPECT_EQ(pem.str().rfind("-----BEGIN CERTIFICATE-----", 0), 0u);

    std::string path = server.caCertificatePath();
    // Stopping removes the certificate file, which is why its path is read first.
    server.stop();
    EXPECT_FALSE(std::ifstream(path).good());
}

}  // namespace
