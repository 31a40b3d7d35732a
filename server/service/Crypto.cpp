/*
 * Hashes data, derives password keys, draws random bytes and compares byte runs, through CNG on
 * Windows and OpenSSL elsewhere. Failures that are detected end in fail(), which throws, so no
 * partly filled result is returned for them. The functions share no state: on Windows each hash or
 * derivation opens its own Provider and closes it on leaving, by return or exception.
 */
#include "server/service/Crypto.h"

#include <limits>
#include <stdexcept>

#ifdef _WIN32
#include <windows.h>

#include <bcrypt.h>
#else
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>
#endif

namespace tallyra::service::crypto {

namespace {

[[noreturn]] void fail(const char* what) {
    throw std::runtime_error(what);
}

// Narrows a length, throwing rather than letting the cast wrap: 4294967297 bytes cast to a 32-bit
// ULONG would become 1, and a single byte would be hashed.
template <class T> T checkedSize(std::size_t size) {
    if (size > static_cast<std::size_t>(std::numeric_limits<T>::max()))
        fail("Dados grandes demais para o cálculo criptográfico");
    return static_cast<T>(size);
}

#ifdef _WIN32
// An algorithm provider of CNG, closed when it goes.
class Provider final {
public:
    // When opening fails the constructor throws, so the destructor does not run and no null handle
    // is closed.
    Provider(const wchar_t* algorithm, ULONG flags) {
        if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&m_handle, algorithm, nullptr, flags)))
            fail("CNG: algoritmo indisponível");
    }
    ~Provider() { BCryptCloseAlgorithmProvider(m_handle, 0); }
    // A copy would close the same handle twice.
    Provider(const Provider&) = delete;
    Provider& operator=(const Provider&) = delete;
    BCRYPT_ALG_HANDLE get() const { return m_handle; }

private:
    BCRYPT_ALG_HANDLE m_handle = nullptr;
};

PUCHAR bytes(const void* data) {
    return static_cast<PUCHAR>(const_cast<void*>(data));
}
#endif

} // namespace

Sha256Digest sha256(std::string_view data) {
    Sha256Digest digest{};
#ifdef _WIN32
    const Provider provider(BCRYPT_SHA256_ALGORITHM, 0);
    if (!BCRYPT_SUCCESS(BCryptHash(provider.get(), nullptr, 0, bytes(data.data()),
                                   checkedSize<ULONG>(data.size()), digest.data(),
                                   static_cast<ULONG>(digest.size()))))
        fail("Falha ao calcular SHA-256");
#else
    SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest.data());
#endif
    return digest;
}

std::vector<unsigned char> pbkdf2Sha256(std::string_view password,
                                        const std::vector<unsigned char>& salt, unsigned iterations,
                                        std::size_t keyLength) {
    std::vector<unsigned char> key(keyLength);
#ifdef _WIN32
    // The PBKDF2 call needs a provider opened for HMAC, which the flag asks for; sha256() opens
    // the same algorithm without it.
    const Provider hmac(BCRYPT_SHA256_ALGORITHM, BCRYPT_ALG_HANDLE_HMAC_FLAG);
    const bool ok = BCRYPT_SUCCESS(BCryptDeriveKeyPBKDF2(
        hmac.get(), bytes(password.data()), checkedSize<ULONG>(password.size()), bytes(salt.data()),
        checkedSize<ULONG>(salt.size()), iterations, key.data(), checkedSize<ULONG>(key.size()),
        0));
#else
    // OpenSSL takes these lengths and the iteration count as signed int, so a value above
    // 2147483647 throws before the derivation starts.
    const bool ok =
        PKCS5_PBKDF2_HMAC(password.data(), checkedSize<int>(password.size()), salt.data(),
                          checkedSize<int>(salt.size()), checkedSize<int>(iterations), EVP_sha256(),
                          checkedSize<int>(key.size()), key.data()) == 1;
#endif
    if (!ok)
        fail("Falha ao calcular o hash da senha");
    return key;
}

std::vector<unsigned char> randomBytes(std::size_t count) {
    std::vector<unsigned char> out(count);
#ifdef _WIN32
    // The system-preferred flag requires a null algorithm handle, so no Provider is opened here.
    const bool ok = BCRYPT_SUCCESS(BCryptGenRandom(
        nullptr, out.data(), checkedSize<ULONG>(out.size()), BCRYPT_USE_SYSTEM_PREFERRED_RNG));
#else
    // RAND_bytes can report failure as 0 or -1, so only 1 counts as success.
    const bool ok = RAND_bytes(out.data(), checkedSize<int>(out.size())) == 1;
#endif
    if (!ok)
        fail("Falha ao gerar bytes aleatórios");
    return out;
}

bool equalInConstantTime(const unsigned char* a, const unsigned char* b, std::size_t size) {
#ifdef _WIN32
    // Every byte is visited; the volatile keeps the compiler from stopping at the first
    // difference.
    volatile unsigned char difference = 0;
    // A differing bit stays set through the later ORs: 0x41 against 0x43 leaves 0x02, whatever
    // follows.
    for (std::size_t i = 0; i < size; ++i)
        difference = difference | (a[i] ^ b[i]);
    return difference == 0;
#else
    return CRYPTO_memcmp(a, b, size) == 0;
#endif
}

} // namespace tallyra::service::crypto
