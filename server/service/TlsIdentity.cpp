#include "server/service/TlsIdentity.h"

#ifdef _WIN32
#include <windows.h>

#include <sddl.h>
// wincrypt.h, which windows.h brings, names some of OpenSSL's types as macros.
#undef X509_NAME
#undef X509_EXTENSIONS
#undef PKCS7_SIGNER_INFO
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <system_error>

namespace tallyra::service {

namespace {

constexpr long kValidDays = 20 * 365 + 5;

struct X509Free {
    void operator()(X509* x) const { X509_free(x); }
};
struct KeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct BioFree {
    void operator()(BIO* b) const { BIO_free(b); }
};
struct NamesFree {
    void operator()(GENERAL_NAMES* n) const { GENERAL_NAMES_free(n); }
};
struct BnFree {
    void operator()(BIGNUM* b) const { BN_free(b); }
};
using X509Ptr = std::unique_ptr<X509, X509Free>;
using KeyPtr = std::unique_ptr<EVP_PKEY, KeyFree>;
using BioPtr = std::unique_ptr<BIO, BioFree>;

std::string displayPath(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// OpenSSL's reason for the latest failure, and the error queue left empty for the next call.
std::string sslReason() {
    const unsigned long code = ERR_peek_last_error();
    char text[256] = {};
    if (code != 0)
        ERR_error_string_n(code, text, sizeof text);
    ERR_clear_error();
    return text;
}

[[noreturn]] void fail(const std::string& what) {
    const std::string reason = sslReason();
    throw std::runtime_error(reason.empty() ? what : what + " (" + reason + ")");
}

void check(bool ok, const char* what) {
    if (!ok)
        fail(std::string("Não foi possível criar o certificado do serviço: ") + what);
}

// The whole file, or a readable error. The buffer of a key is wiped by its reader.
std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("Não foi possível ler o arquivo " + displayPath(path) + ".");
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Every certificate of a PEM text, in order.
std::vector<X509Ptr> readCertificates(const std::string& pem, const std::filesystem::path& path) {
    BioPtr bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    std::vector<X509Ptr> certificates;
    while (X509* x = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr))
        certificates.emplace_back(x);
    ERR_clear_error(); // the end of the text reads as "no start line"
    if (certificates.empty())
        throw std::runtime_error("O arquivo " + displayPath(path) +
                                 " não contém um certificado no formato PEM.");
    return certificates;
}

std::string hexDigest(X509* certificate) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int size = 0;
    if (X509_digest(certificate, EVP_sha256(), digest.data(), &size) != 1)
        fail("Não foi possível calcular a impressão digital do certificado");
    static const char kHex[] = "0123456789ABCDEF";
    std::string hex;
    for (unsigned int i = 0; i < size; ++i) {
        hex += kHex[digest[i] >> 4];
        hex += kHex[digest[i] & 0x0F];
    }
    return hex;
}

// A host name fit for a DNS entry of the certificate (letters, digits, hyphens and dots).
bool usableDnsName(const std::string& name) {
    if (name.empty() || name.size() > 253 || name.front() == '.' || name.front() == '-')
        return false;
    for (const char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9') || c == '-' || c == '.';
        if (!ok)
            return false;
    }
    return true;
}

void addName(GENERAL_NAMES* names, int type, const std::string& value) {
    GENERAL_NAME* name = nullptr;
    if (type == GEN_DNS) {
        ASN1_IA5STRING* text = ASN1_IA5STRING_new();
        check(text && ASN1_STRING_set(text, value.data(), static_cast<int>(value.size())) == 1,
              "nome");
        name = GENERAL_NAME_new();
        check(name != nullptr, "nome");
        GENERAL_NAME_set0_value(name, GEN_DNS, text);
    } else {
        ASN1_OCTET_STRING* address = a2i_IPADDRESS(value.c_str());
        if (!address) {
            ERR_clear_error();
            return; // not an address: left out
        }
        name = GENERAL_NAME_new();
        check(name != nullptr, "endereço");
        GENERAL_NAME_set0_value(name, GEN_IPADD, address);
    }
    sk_GENERAL_NAME_push(names, name);
}

void addExtension(X509* certificate, X509* issuer, int nid, const char* value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    check(extension != nullptr, "extensão");
    const bool added = X509_add_ext(certificate, extension, -1) == 1;
    X509_EXTENSION_free(extension);
    check(added, "extensão");
}

#ifdef _WIN32
// A security descriptor that lets only the user running this process in: a file made with it
// is not readable by other users of the machine, whatever the folder lets them do.
class OwnerOnly final {
public:
    OwnerOnly() {
        HANDLE token = nullptr;
        if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
            return;
        DWORD size = 0;
        GetTokenInformation(token, TokenUser, nullptr, 0, &size);
        std::vector<unsigned char> buffer(size);
        LPWSTR sid = nullptr;
        if (size && GetTokenInformation(token, TokenUser, buffer.data(), size, &size) &&
            ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &sid)) {
            const std::wstring sddl = std::wstring(L"D:P(A;;FA;;;") + sid + L")";
            ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                                 &m_descriptor, nullptr);
            LocalFree(sid);
        }
        CloseHandle(token);
    }
    ~OwnerOnly() { LocalFree(m_descriptor); }
    OwnerOnly(const OwnerOnly&) = delete;
    OwnerOnly& operator=(const OwnerOnly&) = delete;
    PSECURITY_DESCRIPTOR descriptor() const { return m_descriptor; }

private:
    PSECURITY_DESCRIPTOR m_descriptor = nullptr;
};
#endif

// Writes `bytes` to `path` through a temporary file renamed over it; with `ownerOnly` nobody
// but this process's user can read the file, from its first byte on.
void writeFile(const std::filesystem::path& path, const char* bytes, std::size_t size,
               bool ownerOnly) {
    std::filesystem::path temporary = path;
    temporary += ".novo";
    const std::string failure = "Não foi possível gravar " + displayPath(path) + ".";
    std::error_code ignored;
    std::filesystem::remove(temporary, ignored);
#ifdef _WIN32
    OwnerOnly owner;
    SECURITY_ATTRIBUTES attributes{sizeof attributes, nullptr, FALSE};
    if (ownerOnly) {
        if (!owner.descriptor())
            throw std::runtime_error(failure);
        attributes.lpSecurityDescriptor = owner.descriptor();
    }
    HANDLE file = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, &attributes, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        throw std::runtime_error(failure);
    DWORD written = 0;
    const bool ok = WriteFile(file, bytes, static_cast<DWORD>(size), &written, nullptr) &&
                    written == size && FlushFileBuffers(file);
    CloseHandle(file);
    if (!ok || !MoveFileExW(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        std::filesystem::remove(temporary, ignored);
        throw std::runtime_error(failure);
    }
#else
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                          ownerOnly ? 0600 : 0644);
    if (fd < 0)
        throw std::runtime_error(failure);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, bytes + done, size - done);
        if (n <= 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    const bool ok = done == size && ::fsync(fd) == 0;
    ::close(fd);
    if (!ok || std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::filesystem::remove(temporary, ignored);
        throw std::runtime_error(failure);
    }
#endif
}

// A PEM key is never read from a terminal: an encrypted one is refused instead of asked for.
int noPassword(char*, int, int, void*) {
    return -1;
}

} // namespace

struct TlsIdentity::Impl {
    X509Ptr certificate;
    std::vector<X509Ptr> chainOwned;
    std::vector<X509*> chain;
    KeyPtr key;
};

TlsIdentity::TlsIdentity(std::unique_ptr<Impl> impl)
    : m_impl(std::move(impl)) {}
TlsIdentity::TlsIdentity(TlsIdentity&&) noexcept = default;
TlsIdentity& TlsIdentity::operator=(TlsIdentity&&) noexcept = default;
TlsIdentity::~TlsIdentity() = default;

namespace {

// A new certificate for `key`, named `subject`, signed by `issuerKey` under `issuer`'s name (the
// certificate itself when `issuer` is null), valid from a day ago for `days`; `extensions` adds
// what the certificate is for.
X509Ptr makeCertificate(EVP_PKEY* key, const std::string& subject, X509* issuer,
                        EVP_PKEY* issuerKey, long days,
                        const std::function<void(X509*, X509*)>& extensions) {
    X509Ptr certificate(X509_new());
    X509* x = certificate.get();
    check(x && X509_set_version(x, X509_VERSION_3) == 1, "versão");
    // A random positive serial number of 127 bits.
    std::array<unsigned char, 16> serial{};
    check(RAND_bytes(serial.data(), static_cast<int>(serial.size())) == 1, "número de série");
    serial[0] &= 0x7F;
    std::unique_ptr<BIGNUM, BnFree> number(
        BN_bin2bn(serial.data(), static_cast<int>(serial.size()), nullptr));
    check(number && BN_to_ASN1_INTEGER(number.get(), X509_get_serialNumber(x)) != nullptr,
          "número de série");
    check(X509_gmtime_adj(X509_getm_notBefore(x), -24L * 60 * 60) != nullptr &&
              X509_time_adj_ex(X509_getm_notAfter(x), days, 0, nullptr) != nullptr,
          "validade");
    X509_NAME* name = X509_get_subject_name(x);
    check(X509_NAME_add_entry_by_txt(name, "O", MBSTRING_UTF8,
                                     reinterpret_cast<const unsigned char*>("Tallyra"), -1, -1,
                                     0) == 1 &&
              X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                                         reinterpret_cast<const unsigned char*>(subject.c_str()),
                                         -1, -1, 0) == 1 &&
              X509_set_issuer_name(x, issuer ? X509_get_subject_name(issuer) : name) == 1 &&
              X509_set_pubkey(x, key) == 1,
          "nome");
    extensions(x, issuer ? issuer : x);
    check(X509_sign(x, issuerKey, EVP_sha256()) > 0, "assinatura");
    return certificate;
}

// The names of a certificate for the machine: its name (when fit for DNS) and "localhost",
// 127.0.0.1 and its IPv4 addresses; the extensions of a server's certificate.
void serverExtensions(X509* x, X509* issuer, const std::string& hostName,
                      const std::vector<std::string>& ipv4Addresses) {
    std::unique_ptr<GENERAL_NAMES, NamesFree> names(sk_GENERAL_NAME_new_null());
    check(names != nullptr, "nomes");
    for (const std::string& name : machineDnsNames(hostName))
        addName(names.get(), GEN_DNS, name);
    addName(names.get(), GEN_IPADD, "127.0.0.1");
    for (const std::string& address : ipv4Addresses)
        if (address != "127.0.0.1")
            addName(names.get(), GEN_IPADD, address);
    check(X509_add1_ext_i2d(x, NID_subject_alt_name, names.get(), 0, X509V3_ADD_DEFAULT) == 1,
          "nomes");
    addExtension(x, issuer, NID_basic_constraints, "critical,CA:FALSE");
    addExtension(x, issuer, NID_key_usage, "critical,digitalSignature");
    addExtension(x, issuer, NID_ext_key_usage, "serverAuth");
    addExtension(x, issuer, NID_subject_key_identifier, "hash");
    if (issuer != x)
        addExtension(x, issuer, NID_authority_key_identifier, "keyid:always");
}

KeyPtr newKey() {
    KeyPtr key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
    check(key != nullptr, "chave");
    return key;
}

std::string pemOf(X509* certificate) {
    BioPtr bio(BIO_new(BIO_s_mem()));
    if (!bio || PEM_write_bio_X509(bio.get(), certificate) != 1)
        fail("Não foi possível escrever o certificado");
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<std::size_t>(size));
}

CertificateNames namesOf(X509* certificate) {
    CertificateNames found;
    auto* names = static_cast<GENERAL_NAMES*>(
        X509_get_ext_d2i(certificate, NID_subject_alt_name, nullptr, nullptr));
    for (int i = 0; names && i < sk_GENERAL_NAME_num(names); ++i) {
        const GENERAL_NAME* name = sk_GENERAL_NAME_value(names, i);
        if (name->type == GEN_IPADD && ASN1_STRING_length(name->d.iPAddress) == 4) {
            const unsigned char* ip = ASN1_STRING_get0_data(name->d.iPAddress);
            found.ipv4Addresses.push_back(std::to_string(ip[0]) + "." + std::to_string(ip[1]) +
                                          "." + std::to_string(ip[2]) + "." +
                                          std::to_string(ip[3]));
        } else if (name->type == GEN_DNS) {
            const auto* text = ASN1_STRING_get0_data(name->d.dNSName);
            found.dnsNames.emplace_back(
                reinterpret_cast<const char*>(text),
                static_cast<std::size_t>(ASN1_STRING_length(name->d.dNSName)));
        }
    }
    GENERAL_NAMES_free(names);
    return found;
}

bool signsItself(X509* certificate) {
    if (X509_NAME_cmp(X509_get_subject_name(certificate), X509_get_issuer_name(certificate)) != 0)
        return false;
    const bool ok = X509_verify(certificate, X509_get0_pubkey(certificate)) == 1;
    ERR_clear_error();
    return ok;
}

} // namespace

TlsIdentity TlsIdentity::create(const std::string& hostName,
                                const std::vector<std::string>& ipv4Addresses) {
    auto impl = std::make_unique<Impl>();
    impl->key = newKey();
    impl->certificate =
        makeCertificate(impl->key.get(), hostName.empty() ? std::string("ServerTallyra") : hostName,
                        nullptr, impl->key.get(), kValidDays, [&](X509* x, X509* issuer) {
                            serverExtensions(x, issuer, hostName, ipv4Addresses);
                        });
    return TlsIdentity(std::move(impl));
}

TlsIdentity TlsIdentity::createAuthority(const std::string& machineName) {
    auto impl = std::make_unique<Impl>();
    impl->key = newKey();
    const std::string name =
        "Tallyra — " + (machineName.empty() ? std::string("ServerTallyra") : machineName);
    impl->certificate = makeCertificate(
        impl->key.get(), name, nullptr, impl->key.get(), kValidDays, [](X509* x, X509* issuer) {
            addExtension(x, issuer, NID_basic_constraints, "critical,CA:TRUE,pathlen:0");
            addExtension(x, issuer, NID_key_usage, "critical,keyCertSign,cRLSign");
            addExtension(x, issuer, NID_subject_key_identifier, "hash");
        });
    return TlsIdentity(std::move(impl));
}

TlsIdentity TlsIdentity::issue(const TlsIdentity& authority, const std::string& hostName,
                               const std::vector<std::string>& ipv4Addresses, int validDays) {
    auto impl = std::make_unique<Impl>();
    impl->key = newKey();
    impl->certificate = makeCertificate(
        impl->key.get(), hostName.empty() ? std::string("ServerTallyra") : hostName,
        authority.certificate(), authority.privateKey(), validDays,
        [&](X509* x, X509* issuer) { serverExtensions(x, issuer, hostName, ipv4Addresses); });
    X509_up_ref(authority.certificate());
    impl->chainOwned.emplace_back(authority.certificate());
    impl->chain.push_back(authority.certificate());
    return TlsIdentity(std::move(impl));
}

TlsIdentity TlsIdentity::load(const std::filesystem::path& certificateFile,
                              const std::filesystem::path& privateKeyFile) {
    auto impl = std::make_unique<Impl>();
    std::vector<X509Ptr> certificates =
        readCertificates(readFile(certificateFile), certificateFile);
    impl->certificate = std::move(certificates.front());
    for (std::size_t i = 1; i < certificates.size(); ++i) {
        impl->chain.push_back(certificates[i].get());
        impl->chainOwned.push_back(std::move(certificates[i]));
    }

    std::string keyText = readFile(privateKeyFile);
    {
        BioPtr bio(BIO_new_mem_buf(keyText.data(), static_cast<int>(keyText.size())));
        impl->key.reset(PEM_read_bio_PrivateKey(bio.get(), nullptr, noPassword, nullptr));
    }
    OPENSSL_cleanse(keyText.data(), keyText.size());
    if (!impl->key) {
        ERR_clear_error();
        throw std::runtime_error("O arquivo " + displayPath(privateKeyFile) +
                                 " não contém uma chave privada no formato PEM (sem senha).");
    }
    if (X509_check_private_key(impl->certificate.get(), impl->key.get()) != 1) {
        ERR_clear_error();
        throw std::runtime_error("A chave privada " + displayPath(privateKeyFile) +
                                 " não é a do certificado " + displayPath(certificateFile) + ".");
    }
    return TlsIdentity(std::move(impl));
}

void TlsIdentity::save(const std::filesystem::path& certificateFile,
                       const std::filesystem::path& privateKeyFile) const {
    // The key first: a certificate never lies beside a key that is not its own.
    {
        BioPtr bio(BIO_new(BIO_s_mem()));
        if (!bio || PEM_write_bio_PKCS8PrivateKey(bio.get(), m_impl->key.get(), nullptr, nullptr, 0,
                                                  nullptr, nullptr) != 1)
            fail("Não foi possível escrever a chave privada");
        // A memory BIO does not wipe its buffer when freed: the key's text is wiped here.
        char* data = nullptr;
        const long size = BIO_get_mem_data(bio.get(), &data);
        try {
            writeFile(privateKeyFile, data, static_cast<std::size_t>(size), true);
        } catch (...) {
            OPENSSL_cleanse(data, static_cast<std::size_t>(size));
            throw;
        }
        OPENSSL_cleanse(data, static_cast<std::size_t>(size));
    }
    BioPtr bio(BIO_new(BIO_s_mem()));
    if (!bio || PEM_write_bio_X509(bio.get(), m_impl->certificate.get()) != 1)
        fail("Não foi possível escrever o certificado");
    for (X509* c : m_impl->chain)
        if (PEM_write_bio_X509(bio.get(), c) != 1)
            fail("Não foi possível escrever o certificado");
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio.get(), &data);
    writeFile(certificateFile, data, static_cast<std::size_t>(size), false);
}

std::string TlsIdentity::fingerprint() const {
    return hexDigest(m_impl->certificate.get());
}

std::string TlsIdentity::pinFingerprint() const {
    if (!m_impl->chain.empty()) {
        X509* top = m_impl->chain.back();
        if (X509_check_ca(top) != 0 && signsItself(top))
            return hexDigest(top);
    }
    return fingerprint();
}

bool TlsIdentity::isAuthority() const {
    return X509_check_ca(m_impl->certificate.get()) != 0;
}

bool TlsIdentity::selfSigned() const {
    return signsItself(m_impl->certificate.get());
}

bool TlsIdentity::issuedBy(const TlsIdentity& authority) const {
    if (X509_NAME_cmp(X509_get_issuer_name(m_impl->certificate.get()),
                      X509_get_subject_name(authority.certificate())) != 0)
        return false;
    const bool ok =
        X509_verify(m_impl->certificate.get(), X509_get0_pubkey(authority.certificate())) == 1;
    ERR_clear_error();
    return ok;
}

std::chrono::system_clock::time_point TlsIdentity::notAfter() const {
    std::unique_ptr<ASN1_TIME, decltype(&ASN1_TIME_free)> epoch(ASN1_TIME_set(nullptr, 0),
                                                                &ASN1_TIME_free);
    int days = 0;
    int seconds = 0;
    if (!epoch || ASN1_TIME_diff(&days, &seconds, epoch.get(),
                                 X509_get0_notAfter(m_impl->certificate.get())) != 1)
        return {};
    return std::chrono::system_clock::time_point(
        std::chrono::seconds(static_cast<std::int64_t>(days) * 86400 + seconds));
}

CertificateNames TlsIdentity::names() const {
    return namesOf(m_impl->certificate.get());
}

std::string TlsIdentity::certificateDer() const {
    unsigned char* der = nullptr;
    const int size = i2d_X509(m_impl->certificate.get(), &der);
    if (size <= 0)
        fail("Não foi possível escrever o certificado");
    std::string bytes(reinterpret_cast<const char*>(der), static_cast<std::size_t>(size));
    OPENSSL_free(der);
    return bytes;
}

std::string TlsIdentity::certificatePem() const {
    return pemOf(m_impl->certificate.get());
}

void TlsIdentity::saveCertificate(const std::filesystem::path& file) const {
    const std::string pem = certificatePem();
    writeFile(file, pem.data(), pem.size(), false);
}

x509_st* TlsIdentity::certificate() const {
    return m_impl->certificate.get();
}

const std::vector<x509_st*>& TlsIdentity::chain() const {
    return m_impl->chain;
}

evp_pkey_st* TlsIdentity::privateKey() const {
    return m_impl->key.get();
}

std::string certificateFingerprint(const std::filesystem::path& certificateFile) {
    const std::vector<X509Ptr> certificates =
        readCertificates(readFile(certificateFile), certificateFile);
    return hexDigest(certificates.front().get());
}

CertificateNames certificateNames(const std::filesystem::path& certificateFile) {
    const std::vector<X509Ptr> certificates =
        readCertificates(readFile(certificateFile), certificateFile);
    return namesOf(certificates.front().get());
}

std::vector<std::string> machineDnsNames(const std::string& hostName) {
    std::vector<std::string> names;
    if (usableDnsName(hostName) && hostName != "localhost")
        names.push_back(hostName);
    names.emplace_back("localhost");
    return names;
}

void trustCertificatesByThemselves(ssl_ctx_st* context) {
    X509_STORE_set_flags(SSL_CTX_get_cert_store(context), X509_V_FLAG_PARTIAL_CHAIN);
}

std::string groupedFingerprint(const std::string& hexDigits) {
    std::string grouped;
    for (std::size_t i = 0; i < hexDigits.size(); i += 4) {
        if (i)
            grouped += ' ';
        grouped += hexDigits.substr(i, 4);
    }
    return grouped;
}

} // namespace tallyra::service
