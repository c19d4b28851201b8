// SHA-256 through OpenSSL's EVP interface; the EVP context lives in a guard.
#include "Sha256.h"
#include "Ids.h"

#include <openssl/evp.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace kor {

// Computes SHA-256 digests in one go or piece by piece: construct, update any number of times,
// finish once. The state lives behind a pointer and holds the OpenSSL context, freed with it, and
// a flag that closes the digest after finish. The static helpers run that sequence for a string or
// a file.
struct Sha256::Impl {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    bool finished = false;
    ~Impl() { EVP_MD_CTX_free(ctx); }
};

Sha256::Sha256() : impl_(std::make_unique<Impl>())
{
    // If this throws, impl_ is already built, so its destructor frees the context.
    if (!impl_->ctx || EVP_DigestInit_ex(impl_->ctx, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("sha256: cannot initialise the digest");
}

Sha256::~Sha256() = default;

void Sha256::update(const void* data, std::size_t n)
{
    if (!impl_->finished && n > 0)
        EVP_DigestUpdate(impl_->ctx, data, n);
}

Sha256::Digest Sha256::finish()
{
    Digest d{};
    unsigned len = 0;
    // Only the first call yields the digest; a later one returns all zeros.
    if (!impl_->finished)
        EVP_DigestFinal_ex(impl_->ctx, d.data(), &len);
    impl_->finished = true;
    return d;
}

std::string Sha256::finish_hex()
{
    const Digest d = finish();
    return hex_lower(d.data(), d.size());
}

Sha256::Digest Sha256::of(std::string_view s)
{
    Sha256 h;
    h.update(s);
    return h.finish();
}

std::string Sha256::hex_of(std::string_view s)
{
    Sha256 h;
    h.update(s);
    return h.finish_hex();
}

Result<std::string> Sha256::hex_of_file(const std::string& path)
{
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return {"", Error::make("open " + path + ": " + std::strerror(errno))};
    Sha256 h;
    char buf[1 << 16];
    size_t n;
    // Read in blocks, so memory use does not grow with the file. Zero ends the loop both at the
    // end and on an error, and ferror, asked before fclose, tells which.
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        h.update(buf, n);
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed)
        return {"", Error::make("read " + path + ": read error")};
    return {h.finish_hex(), Error()};
}

} // namespace kor
