// The service's own certificate authority as the program runs it: the certificate made again
// when the machine's addresses change, presented from the next handshake on while requests go
// on, and the certificate from before the authority kept for the handhelds that pinned it.
#include "server/app/Platform.h"
#include "server/app/ServerSetup.h"
#include "server/service/PasswordHash.h"
#include "server/service/ServiceHost.h"
#include "server/service/TlsIdentity.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

using tallyra::app::ServerSetup;
using tallyra::service::TlsIdentity;

namespace {

std::string hexFingerprint(X509* certificate) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    X509_digest(certificate, EVP_sha256(), digest, &size);
    static const char kHex[] = "0123456789ABCDEF";
    std::string hex;
    for (unsigned int i = 0; i < size; ++i) {
        hex += kHex[digest[i] >> 4];
        hex += kHex[digest[i] & 0x0F];
    }
    return hex;
}

// What the secure port presents to a handshake (naming `serverName`, when given): the
// fingerprints of the certificates in order, and the first one's IPv4 names.
struct Presented {
    std::vector<std::string> fingerprints;
    std::vector<std::string> addresses;
};

Presented presented(int port, const std::filesystem::path& scratch,
                    const char* serverName = nullptr) {
    Presented seen;
    SSL_CTX* context = SSL_CTX_new(TLS_client_method());
    BIO* bio = BIO_new_ssl_connect(context);
    SSL* ssl = nullptr;
    BIO_get_ssl(bio, &ssl);
    if (serverName)
        SSL_set_tlsext_host_name(ssl, serverName);
    BIO_set_conn_hostname(bio, ("127.0.0.1:" + std::to_string(port)).c_str());
    if (BIO_do_connect(bio) == 1 && BIO_do_handshake(bio) == 1) {
        STACK_OF(X509)* chain = SSL_get_peer_cert_chain(ssl);
        for (int i = 0; chain && i < sk_X509_num(chain); ++i)
            seen.fingerprints.push_back(hexFingerprint(sk_X509_value(chain, i)));
        if (chain && sk_X509_num(chain) > 0) {
            FILE* out = std::fopen(scratch.string().c_str(), "wb");
            PEM_write_X509(out, sk_X509_value(chain, 0));
            std::fclose(out);
            seen.addresses = tallyra::service::certificateNames(scratch).ipv4Addresses;
        }
    }
    BIO_free_all(bio);
    SSL_CTX_free(context);
    return seen;
}

// The machine's addresses as a test sets them.
class Addresses {
public:
    explicit Addresses(std::vector<std::string> initial)
        : m_list(std::move(initial)) {}
    void set(std::vector<std::string> list) {
        std::lock_guard lock(m_mutex);
        m_list = std::move(list);
    }
    std::vector<std::string> get() const {
        std::lock_guard lock(m_mutex);
        return m_list;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_list;
};

class CertificateAuthorityTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_dir = std::filesystem::temp_directory_path() /
                ("tallyra-ca-" +
                 std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        std::filesystem::remove_all(m_dir);
        std::filesystem::create_directories(m_dir);
        std::ofstream(m_dir / "ServerTallyra.ini")
            << "[Banco de Dados]\nDriverID=FB\n[Usuarios]\ncoletor="
            << tallyra::service::PasswordHash::make("segredo", 1000) << "\n";
    }
    void TearDown() override { std::filesystem::remove_all(m_dir); }

    std::unique_ptr<ServerSetup> start() {
        tallyra::app::SetupOptions options;
        options.iniFile = m_dir / "ServerTallyra.ini";
        options.address = "127.0.0.1";
        options.port = 0;
        options.securePort = 0;
        auto setup = std::make_unique<ServerSetup>(options);
        setup->setMachineAddresses([this] { return m_addresses.get(); });
        setup->CarregarConfig();
        setup->setActive(true);
        return setup;
    }

    std::filesystem::path m_dir;
    Addresses m_addresses{{"10.0.0.5"}};
};

// Handhelds at work over HTTPS, trusting the authority alone, while the machine's address
// changes: the certificate is made again by the same authority, the next handshakes get it,
// and every request of every handheld is answered.
TEST_F(CertificateAuthorityTest, TheCertificateFollowsTheAddressesAndNoRequestIsLost) {
    auto setup = start();
    const int port = setup->boundSecurePort();
    ASSERT_GT(port, 0) << setup->serviceWarning();
    const std::string authority = setup->fingerprint();
    const auto caFile = m_dir / "ServerTallyra-ca.crt";
    const Presented before = presented(port, m_dir / "visto.crt");
    ASSERT_EQ(before.fingerprints.size(), 2u);
    EXPECT_EQ(before.fingerprints[1], authority);
    EXPECT_EQ(before.addresses, (std::vector<std::string>{"127.0.0.1", "10.0.0.5"}));
    EXPECT_FALSE(setup->renewCertificate()) << "nothing changed";

    // Three handhelds: each keeps its connection, and opens a new one now and then.
    std::mutex mutex;
    std::condition_variable progressed;
    std::vector<int> answered(3, 0);
    std::vector<std::string> failures;
    std::atomic<bool> stop{false};
    std::vector<std::thread> handhelds;
    for (int h = 0; h < 3; ++h)
        handhelds.emplace_back([&, h] {
            auto client = std::make_unique<httplib::SSLClient>("127.0.0.1", port);
            for (int n = 0; !stop; ++n) {
                if (n % 4 == 3)
                    client = std::make_unique<httplib::SSLClient>("127.0.0.1", port);
                client->set_ca_cert_path(caFile.string().c_str());
                client->enable_server_certificate_verification(true);
                client->set_keep_alive(true);
                client->set_basic_auth("coletor", "segredo");
                const auto res = client->Get("/");
                std::lock_guard lock(mutex);
                if (res && res->status == 200)
                    ++answered[h];
                else
                    failures.push_back(res ? std::to_string(res->status)
                                           : httplib::to_string(res.error()));
                progressed.notify_all();
            }
        });
    auto eachAnswered = [&](int count) {
        std::unique_lock lock(mutex);
        return progressed.wait_for(lock, std::chrono::seconds(60), [&] {
            return std::all_of(answered.begin(), answered.end(), [&](int a) { return a >= count; });
        });
    };
    EXPECT_TRUE(eachAnswered(6));
    int atChange = 0;
    {
        std::lock_guard lock(mutex);
        atChange = *std::max_element(answered.begin(), answered.end());
    }
    m_addresses.set({"10.0.0.6"});
    EXPECT_TRUE(setup->renewCertificate());
    EXPECT_FALSE(setup->renewCertificate()) << "made once";
    EXPECT_TRUE(eachAnswered(atChange + 8)) << "new handshakes after the change";
    stop = true;
    for (auto& t : handhelds)
        t.join();
    EXPECT_TRUE(failures.empty()) << failures.size() << " failed, first: " << failures.front();

    const Presented after = presented(port, m_dir / "visto.crt");
    ASSERT_EQ(after.fingerprints.size(), 2u);
    EXPECT_NE(after.fingerprints[0], before.fingerprints[0]);
    EXPECT_EQ(after.fingerprints[1], authority) << "signed by the same authority";
    EXPECT_EQ(after.addresses, (std::vector<std::string>{"127.0.0.1", "10.0.0.6"}));
    EXPECT_EQ(setup->fingerprint(), authority) << "what the handhelds pinned stays";
    EXPECT_EQ(tallyra::service::certificateFingerprint(m_dir / "ServerTallyra.crt"),
              after.fingerprints[0])
        << "kept for the next start";

    // curl trusting the authority alone.
    const std::string curl = "curl -s -o /dev/null -w '%{http_code}' --cacert " + caFile.string() +
                             " -u coletor:segredo https://127.0.0.1:" + std::to_string(port) +
                             "/ 2>&1";
    if (FILE* pipe = popen(curl.c_str(), "r")) {
        char code[16] = {};
        const bool read = std::fgets(code, sizeof code, pipe) != nullptr;
        pclose(pipe);
        if (read && std::string(code) != "000")
            EXPECT_EQ(std::string(code), "200");
    }
}

// A service that made its own certificate before it had an authority keeps that pair aside:
// a handheld that pinned it and names the migration in its handshake is shown it, followed by
// the authority's certificate, which only the holder of the old key can do. Without the old
// pair, the same handshake gets the ordinary certificate and nothing to move to.
TEST_F(CertificateAuthorityTest, TheCertificateFromBeforeIsKeptForTheHandheldsThatPinnedIt) {
    const TlsIdentity old = TlsIdentity::create(tallyra::app::machineName(), {"10.0.0.5"});
    old.save(m_dir / "ServerTallyra.crt", m_dir / "ServerTallyra.key");
    auto setup = start();
    const int port = setup->boundSecurePort();
    ASSERT_GT(port, 0) << setup->serviceWarning();
    const std::string authority = setup->fingerprint();
    EXPECT_NE(authority, old.fingerprint());
    EXPECT_EQ(tallyra::service::certificateFingerprint(m_dir / "ServerTallyra-anterior.crt"),
              old.fingerprint());
    using std::filesystem::perms;
    EXPECT_EQ(std::filesystem::status(m_dir / "ServerTallyra-anterior.key").permissions() &
                  perms::all,
              perms::owner_read | perms::owner_write);

    const Presented migration =
        presented(port, m_dir / "visto.crt", tallyra::service::kMigrationServerName);
    EXPECT_EQ(migration.fingerprints, (std::vector<std::string>{old.fingerprint(), authority}));
    const Presented ordinary = presented(port, m_dir / "visto.crt", "caixa.local");
    ASSERT_EQ(ordinary.fingerprints.size(), 2u);
    EXPECT_EQ(ordinary.fingerprints[1], authority);

    // Started again: the same authority, the old pair still aside and not moved again.
    setup.reset();
    setup = start();
    EXPECT_EQ(setup->fingerprint(), authority);
    EXPECT_EQ(presented(setup->boundSecurePort(), m_dir / "visto.crt",
                        tallyra::service::kMigrationServerName)
                  .fingerprints.front(),
              old.fingerprint());

    // Without the old key nothing proves the move.
    setup.reset();
    std::filesystem::remove(m_dir / "ServerTallyra-anterior.key");
    std::filesystem::remove(m_dir / "ServerTallyra-anterior.crt");
    setup = start();
    const Presented without = presented(setup->boundSecurePort(), m_dir / "visto.crt",
                                        tallyra::service::kMigrationServerName);
    ASSERT_EQ(without.fingerprints.size(), 2u);
    EXPECT_NE(without.fingerprints[0], old.fingerprint());
    EXPECT_EQ(without.fingerprints[1], authority);
}

} // namespace
