// Helpers of the backend benchmarks that measure large streams: bytes made
// as they are read, and the process's resident memory from /proc.
#pragma once

#include "Reader.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <string>

namespace kor::bench {

// Deterministic bytes of a given length, made as they are read; the seed
// gives streams of equal length different content.
class Pattern final : public Reader {
public:
    explicit Pattern(std::int64_t total, std::uint64_t seed = 0) : left_(total), at_(seed << 40) {}
    Result<std::size_t> read(char* buf, std::size_t n) override
    {
        const std::size_t k =
            static_cast<std::size_t>(std::min<std::int64_t>(left_, static_cast<std::int64_t>(n)));
        for (std::size_t i = 0; i < k; ++i)
            buf[i] = static_cast<char>((at_ + i) * 2654435761u >> 24);
        at_ += k;
        left_ -= static_cast<std::int64_t>(k);
        return {k, Error()};
    }

private:
    std::int64_t left_;
    std::uint64_t at_;
};

// A field of /proc/self/status in kB ("VmRSS", "VmHWM"); 0 when absent.
inline long status_kb(const std::string& key)
{
    std::ifstream in("/proc/self/status");
    std::string k, rest;
    long v = 0;
    while (in >> k) {
        if (k == key + ":") {
            in >> v;
            return v;
        }
        std::getline(in, rest);
    }
    return 0;
}

// Resets the peak (VmHWM) to the current resident size.
inline void reset_peak_rss()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

} // namespace kor::bench
