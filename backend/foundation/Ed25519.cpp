// Ed25519 verification with OpenSSL's one-shot EVP_DigestVerify (Ed25519
// hashes internally, so no digest is named).
#include "Ed25519.h"

#include "Base64.h"

#include <openssl/evp.h>

#include <cstring>
#include <memory>
#include <string>

namespace kor {

namespace {

// Lets unique_ptr release the OpenSSL object on every return path.
struct PkeyFree {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct MdCtxFree {
    void operator()(EVP_MD_CTX* p) const { EVP_MD_CTX_free(p); }
};

} // namespace

// Accepts both spellings: 32 bytes take 44 characters with padding and 43 without. Text that
// decodes to another length is refused before the copy, so memcpy reads exactly key.size() bytes.
std::optional<Ed25519PublicKey> decodeEd25519PublicKey(std::string_view text)
{
    std::optional<std::string> bytes = decodeBase64Padded(text);
    if (!bytes)
        bytes = decodeBase64Unpadded(text);
    if (!bytes || bytes->size() != Ed25519PublicKey().size())
        return std::nullopt;
    Ed25519PublicKey key{};
    std::memcpy(key.data(), bytes->data(), key.size());
    return key;
}

bool verifyEd25519(const Ed25519PublicKey& key, std::string_view message,
                   std::string_view signature)
{
    const std::unique_ptr<EVP_PKEY, PkeyFree> pkey(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size()));
    if (!pkey)
        return false;
    const std::unique_ptr<EVP_MD_CTX, MdCtxFree> md(EVP_MD_CTX_new());
    // EVP_DigestVerify returns 1 for a match, 0 for a mismatch and possibly a negative value for
    // other errors; comparing with 1 turns each failure into false. The && chain keeps the order:
    // context, init, verify.
    return md && EVP_DigestVerifyInit(md.get(), nullptr, nullptr, nullptr, pkey.get()) == 1 &&
           EVP_DigestVerify(
               md.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
               reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
}

} // namespace kor
