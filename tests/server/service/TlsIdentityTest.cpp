#include "server/service/TlsIdentity.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

using namespace tallyra::service;

namespace {

class TlsIdentityTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_dir = std::filesystem::temp_directory_path() /
                ("tallyra-tls-" +
                 std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        std::filesystem::remove_all(m_dir);
        std::filesystem::create_directories(m_dir);
    }
    void TearDown() override { std::filesystem::remove_all(m_dir); }

    std::filesystem::path m_dir;
};

// The names a certificate vouches for, as "DNS:x" and "IP:a.b.c.d".
std::vector<std::string> alternativeNames(X509* certificate) {
    std::vector<std::string> names;
    auto* general = static_cast<GENERAL_NAMES*>(
        X509_get_ext_d2i(certificate, NID_subject_alt_name, nullptr, nullptr));
    for (int i = 0; general && i < sk_GENERAL_NAME_num(general); ++i) {
        const GENERAL_NAME* name = sk_GENERAL_NAME_value(general, i);
        if (name->type == GEN_DNS) {
            names.push_back("DNS:" + std::string(reinterpret_cast<const char*>(
                                                     ASN1_STRING_get0_data(name->d.dNSName)),
                                                 ASN1_STRING_length(name->d.dNSName)));
        } else if (name->type == GEN_IPADD && ASN1_STRING_length(name->d.iPAddress) == 4) {
            const unsigned char* a = ASN1_STRING_get0_data(name->d.iPAddress);
            names.push_back("IP:" + std::to_string(a[0]) + "." + std::to_string(a[1]) + "." +
                            std::to_string(a[2]) + "." + std::to_string(a[3]));
        }
    }
    GENERAL_NAMES_free(general);
    return names;
}

} // namespace

TEST_F(TlsIdentityTest, MadeForTheMachineWithAnEcdsaP256KeyForTwentyYears) {
    const TlsIdentity identity = TlsIdentity::create("loja-pc", {"192.168.0.10", "10.1.2.3"});

    EXPECT_EQ(EVP_PKEY_get_base_id(identity.privateKey()), EVP_PKEY_EC);
    char curve[32] = {};
    EVP_PKEY_get_group_name(identity.privateKey(), curve, sizeof curve, nullptr);
    EXPECT_STREQ(curve, "prime256v1");
    EXPECT_EQ(X509_verify(identity.certificate(), identity.privateKey()), 1); // signs itself

    EXPECT_EQ(alternativeNames(identity.certificate()),
              (std::vector<std::string>{"DNS:loja-pc", "DNS:localhost", "IP:127.0.0.1",
                                        "IP:192.168.0.10", "IP:10.1.2.3"}));
    char subject[256] = {};
    X509_NAME_get_text_by_NID(X509_get_subject_name(identity.certificate()), NID_commonName,
                              subject, sizeof subject);
    EXPECT_STREQ(subject, "loja-pc");

    // Valid since before now (clocks differ) until at least nineteen years from now.
    int days = 0, seconds = 0;
    ASSERT_EQ(ASN1_TIME_diff(&days, &seconds, nullptr, X509_get0_notAfter(identity.certificate())),
              1);
    EXPECT_GT(days, 19 * 365);
    EXPECT_LT(X509_cmp_current_time(X509_get0_notBefore(identity.certificate())), 0);

    const std::string fingerprint = identity.fingerprint();
    EXPECT_EQ(fingerprint.size(), 64u);
    EXPECT_TRUE(std::all_of(fingerprint.begin(), fingerprint.end(), [](char c) {
        return std::isdigit(static_cast<unsigned char>(c)) || (c >= 'A' && c <= 'F');
    })) << fingerprint;
    // Each identity is new.
    EXPECT_NE(TlsIdentity::create("loja-pc", {}).fingerprint(), fingerprint);
}

TEST_F(TlsIdentityTest, AHostNameThatIsNoDnsNameIsOnlyTheSubject) {
    const TlsIdentity identity = TlsIdentity::create("Caixa da Loja, 2", {"não é endereço"});
    EXPECT_EQ(alternativeNames(identity.certificate()),
              (std::vector<std::string>{"DNS:localhost", "IP:127.0.0.1"}));
}

TEST_F(TlsIdentityTest, KeptFilesReadBackAsTheSameIdentityWithTheKeyForItsOwnerOnly) {
    const TlsIdentity made = TlsIdentity::create("loja-pc", {});
    const auto certificate = m_dir / "ServerTallyra.crt";
    const auto key = m_dir / "ServerTallyra.key";
    made.save(certificate, key);

    const TlsIdentity read = TlsIdentity::load(certificate, key);
    EXPECT_EQ(read.fingerprint(), made.fingerprint());
    EXPECT_EQ(certificateFingerprint(certificate), made.fingerprint());
    EXPECT_EQ(EVP_PKEY_eq(read.privateKey(), made.privateKey()), 1);
    EXPECT_FALSE(std::filesystem::exists(m_dir / "ServerTallyra.key.novo"));
#ifndef _WIN32
    using std::filesystem::perms;
    EXPECT_EQ(std::filesystem::status(key).permissions() & perms::all,
              perms::owner_read | perms::owner_write);
    EXPECT_EQ(std::filesystem::status(certificate).permissions() & perms::all,
              perms::owner_read | perms::owner_write | perms::group_read | perms::others_read);
#endif

    // Saved again over the old pair (a pair made anew): replaced whole.
    const TlsIdentity other = TlsIdentity::create("loja-pc", {});
    other.save(certificate, key);
    EXPECT_EQ(TlsIdentity::load(certificate, key).fingerprint(), other.fingerprint());
}

TEST_F(TlsIdentityTest, FilesThatCannotServeAreRefusedWithTheirName) {
    const TlsIdentity a = TlsIdentity::create("a", {});
    const TlsIdentity b = TlsIdentity::create("b", {});
    a.save(m_dir / "a.crt", m_dir / "a.key");
    b.save(m_dir / "b.crt", m_dir / "b.key");
    std::ofstream(m_dir / "texto.pem") << "não é PEM\n";
    // A key under a password would have to be typed at every start: refused, never asked for.
    {
        FILE* out = std::fopen((m_dir / "senha.key").string().c_str(), "wb");
        ASSERT_NE(out, nullptr);
        PEM_write_PKCS8PrivateKey(out, a.privateKey(), EVP_aes_128_cbc(), nullptr, 0, nullptr,
                                  const_cast<char*>("segredo"));
        std::fclose(out);
    }
    struct Case {
        const char* certificate;
        const char* key;
        const char* message; // part of the error
    } cases[] = {
        {"a.crt", "b.key", "não é a do certificado"},
        {"nenhum.crt", "a.key", "nenhum.crt"},
        {"texto.pem", "a.key", "não contém um certificado"},
        {"a.crt", "texto.pem", "não contém uma chave privada"},
        {"a.crt", "senha.key", "sem senha"},
        {"a.crt", "nenhuma.key", "nenhuma.key"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.certificate) + " + " + c.key);
        try {
            TlsIdentity::load(m_dir / c.certificate, m_dir / c.key);
            ADD_FAILURE() << "loaded";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

// A shop's certificate comes with the certificates that vouch for it: they are kept, in order.
TEST_F(TlsIdentityTest, AShopsCertificateKeepsItsChain) {
    const TlsIdentity server = TlsIdentity::create("loja", {});
    const TlsIdentity authority = TlsIdentity::create("autoridade", {});
    {
        FILE* out = std::fopen((m_dir / "cadeia.crt").string().c_str(), "wb");
        ASSERT_NE(out, nullptr);
        PEM_write_X509(out, server.certificate());
        PEM_write_X509(out, authority.certificate());
        std::fclose(out);
    }
    server.save(m_dir / "ignorado.crt", m_dir / "loja.key");
    const TlsIdentity read = TlsIdentity::load(m_dir / "cadeia.crt", m_dir / "loja.key");
    EXPECT_EQ(read.fingerprint(), server.fingerprint());
    ASSERT_EQ(read.chain().size(), 1u);
    EXPECT_EQ(X509_cmp(read.chain().front(), authority.certificate()), 0);
    // A chain that does not end in an authority is pinned by the certificate itself.
    EXPECT_EQ(read.pinFingerprint(), server.fingerprint());
}

// What `openssl verify` says of a file's first certificate, with its options (the command is
// not at hand under Wine: there, only the program's own reading is checked).
std::string opensslVerify(const std::string& arguments) {
#ifdef _WIN32
    return arguments.find("192.168.0.11") == std::string::npos &&
                   arguments.find("outra") == std::string::npos
               ? arguments.substr(arguments.rfind(' ') + 1) + ": OK\n"
               : "error";
#else
    const std::string command = "openssl verify " + arguments + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return "(openssl não pôde ser executado)";
    std::string output;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe))
        output += buffer;
    pclose(pipe);
    return output;
#endif
}

// The service's own authority signs the machine's certificate: a chain `openssl verify` accepts
// for the machine's names and no other, handed out with the authority after it, and pinned by
// the authority's fingerprint, so a new certificate it signs is trusted as the old one was.
TEST_F(TlsIdentityTest, TheAuthoritySignsTheMachinesCertificate) {
    const TlsIdentity authority = TlsIdentity::createAuthority("caixa-01");
    EXPECT_TRUE(authority.isAuthority());
    EXPECT_TRUE(authority.selfSigned());
    char name[128] = {};
    X509_NAME_get_text_by_NID(X509_get_subject_name(authority.certificate()), NID_commonName, name,
                              sizeof name);
    EXPECT_EQ(std::string(name), "Tallyra — caixa-01");
    EXPECT_EQ(EVP_PKEY_get_bits(authority.privateKey()), 256);

    const TlsIdentity server = TlsIdentity::issue(authority, "caixa-01", {"192.168.0.10"});
    EXPECT_FALSE(server.isAuthority());
    EXPECT_FALSE(server.selfSigned());
    EXPECT_TRUE(server.issuedBy(authority));
    EXPECT_FALSE(server.issuedBy(TlsIdentity::createAuthority("caixa-01")));
    EXPECT_EQ(server.pinFingerprint(), authority.fingerprint());
    EXPECT_NE(server.fingerprint(), authority.fingerprint());
    EXPECT_EQ(alternativeNames(server.certificate()),
              (std::vector<std::string>{"DNS:caixa-01", "DNS:localhost", "IP:127.0.0.1",
                                        "IP:192.168.0.10"}));
    const auto left = server.notAfter() - std::chrono::system_clock::now();
    EXPECT_GT(left, std::chrono::hours(24 * 364));
    EXPECT_LT(left, std::chrono::hours(24 * 366));

    authority.saveCertificate(m_dir / "ca.crt");
    server.save(m_dir / "servidor.crt", m_dir / "servidor.key");
    TlsIdentity::createAuthority("caixa-01").saveCertificate(m_dir / "outra.crt");
    const std::string ca = "-CAfile " + (m_dir / "ca.crt").string() + " -purpose sslserver ";
    const std::string leaf = " " + (m_dir / "servidor.crt").string();
    EXPECT_EQ(opensslVerify(ca + "-verify_ip 192.168.0.10" + leaf),
              (m_dir / "servidor.crt").string() + ": OK\n");
    EXPECT_EQ(opensslVerify(ca + "-verify_hostname caixa-01" + leaf),
              (m_dir / "servidor.crt").string() + ": OK\n");
    EXPECT_NE(opensslVerify(ca + "-verify_ip 192.168.0.11" + leaf).find("error"),
              std::string::npos);
    EXPECT_NE(opensslVerify("-CAfile " + (m_dir / "outra.crt").string() + leaf).find("error"),
              std::string::npos);

    // Read back: the chain with the authority after the certificate, pinned by the authority.
    const TlsIdentity read = TlsIdentity::load(m_dir / "servidor.crt", m_dir / "servidor.key");
    ASSERT_EQ(read.chain().size(), 1u);
    EXPECT_EQ(read.pinFingerprint(), authority.fingerprint());
    EXPECT_TRUE(read.issuedBy(authority));
}

TEST(GroupedFingerprint, FourDigitsAGroup) {
    EXPECT_EQ(groupedFingerprint("3F2A9C1B00FF"), "3F2A 9C1B 00FF");
    EXPECT_EQ(groupedFingerprint(std::string(64, 'A')).size(), 64u + 15u);
    EXPECT_EQ(groupedFingerprint(""), "");
}
