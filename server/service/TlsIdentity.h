#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

// OpenSSL's own types, kept out of the headers that include this one.
struct x509_st;
struct evp_pkey_st;
struct ssl_ctx_st;

namespace tallyra::service {

// The names a certificate is valid for (its subject's alternative names): IPv4 addresses in
// dotted decimal and DNS names, each in the certificate's order.
struct CertificateNames {
    std::vector<std::string> ipv4Addresses;
    std::vector<std::string> dnsNames;
};

// What HTTPS presents to a client: a certificate (with the certificates that vouch for it, if
// any) and its private key. Handhelds pin the certificate by its fingerprint, so the service
// can make its own and no authority is needed.
class TlsIdentity final {
public:
    // A new ECDSA P-256 key and a certificate it signs itself for the machine: `hostName` as
    // its subject and, with "localhost", as DNS names; `ipv4Addresses` (dotted decimal) as IP
    // addresses. Valid from a day ago (clocks differ) for twenty years.
    static TlsIdentity create(const std::string& hostName,
                              const std::vector<std::string>& ipv4Addresses);
    // The shop's own certificate authority: a new ECDSA P-256 key and a certificate it signs
    // itself, named "Tallyra — " and the machine's name, that may sign the service's
    // certificates and nothing below them, valid from a day ago for twenty years. A handheld
    // that trusts it trusts every certificate it signs for the service.
    static TlsIdentity createAuthority(const std::string& machineName);
    // A certificate for the machine with the names `create` gives, signed by `authority` and
    // presented with the authority's certificate after it, valid from a day ago for
    // `validDays`.
    static TlsIdentity issue(const TlsIdentity& authority, const std::string& hostName,
                             const std::vector<std::string>& ipv4Addresses, int validDays = 365);
    // Reads a PEM certificate file (the server's certificate first, then any that vouch for
    // it) and a PEM private key file, and checks that they belong together. Raises
    // std::runtime_error with a readable Portuguese text naming the file.
    static TlsIdentity load(const std::filesystem::path& certificateFile,
                            const std::filesystem::path& privateKeyFile);

    TlsIdentity(TlsIdentity&&) noexcept;
    TlsIdentity& operator=(TlsIdentity&&) noexcept;
    ~TlsIdentity();

    // Writes both files as PEM, each first under a temporary name and then renamed, so a
    // reader never finds half a file. The key file is readable and writable by this
    // process's user only. Raises std::runtime_error with a readable text.
    void save(const std::filesystem::path& certificateFile,
              const std::filesystem::path& privateKeyFile) const;

    // The SHA-256 digest of the server's certificate (DER) as 64 upper-case hex digits: what a
    // handheld pins and what a person compares.
    std::string fingerprint() const;

    // What a handheld pins: when the last certificate presented is an authority that signs
    // itself (the service's own), that authority's fingerprint, so a new certificate it signs
    // is trusted as the old one was; otherwise the fingerprint of the certificate itself.
    std::string pinFingerprint() const;

    // Whether the certificate may sign others.
    bool isAuthority() const;
    // Whether the certificate signs itself (its issuer is itself and its key verifies it).
    bool selfSigned() const;
    // Whether `authority`'s key signed this certificate.
    bool issuedBy(const TlsIdentity& authority) const;
    std::chrono::system_clock::time_point notAfter() const;
    CertificateNames names() const;
    // The certificate alone, as DER (what a phone installs) and as PEM.
    std::string certificateDer() const;
    std::string certificatePem() const;
    // Writes the certificate alone as PEM (readable by all), under a temporary name renamed
    // over `file`. Raises std::runtime_error with a readable text.
    void saveCertificate(const std::filesystem::path& file) const;

    x509_st* certificate() const;
    const std::vector<x509_st*>& chain() const; // may be empty
    evp_pkey_st* privateKey() const;

private:
    struct Impl;
    explicit TlsIdentity(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};

// The fingerprint of the first certificate of a PEM file, without its key (which may be
// readable by the service's user only). Raises std::runtime_error as TlsIdentity::load.
std::string certificateFingerprint(const std::filesystem::path& certificateFile);

// The names the first certificate of a PEM file is valid for. Raises std::runtime_error as
// TlsIdentity::load.
CertificateNames certificateNames(const std::filesystem::path& certificateFile);

// The DNS names of a certificate for the machine: its name, when it can be one, and
// "localhost".
std::vector<std::string> machineDnsNames(const std::string& hostName);

// Makes a client's context take a certificate among its trusted ones as trusted by itself,
// also when an authority signed it: a pinned certificate is enough, whoever vouches for it.
void trustCertificatesByThemselves(ssl_ctx_st* context);

// A fingerprint in groups of four digits, for a person to compare: "3F2A 9C1B …".
std::string groupedFingerprint(const std::string& hexDigits);

} // namespace tallyra::service
