// Streaming SHA-256: feed any number of chunks, then take the digest.
#pragma once

#include "Error.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace kor {

class Sha256 {
public:
    using Digest = std::array<std::uint8_t, 32>;

    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void update(const void* data, std::size_t n);
    void update(std::string_view s) { update(s.data(), s.size()); }
    // Ends the stream; further updates start nothing new.
    Digest finish();
    std::string finish_hex();

    static Digest of(std::string_view s);
    static std::string hex_of(std::string_view s);
    // Digest of a file's content, read in chunks.
    static Result<std::string> hex_of_file(const std::string& path);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace kor
