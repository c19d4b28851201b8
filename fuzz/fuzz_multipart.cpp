// The multipart reader on arbitrary bodies, fed in pieces whose size comes
// from the first byte: it must refuse or accept without fault, and a file
// part it returns can never be larger than the body.
#include "MultipartUpload.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::size_t piece = 1 + data[0] % 64;
    const char* body = reinterpret_cast<const char*>(data + 1);
    const std::size_t n = size - 1;
    kor::app::MultipartReader reader("XyZ-boundary",
                                     kor::app::MultipartReader::Options{"/tmp", 1 << 16, "file"});
    for (std::size_t i = 0; i < n; i += piece)
        if (reader.feed(body + i, std::min(piece, n - i)))
            return 0;
    if (reader.finish())
        return 0;
    const auto file = reader.takeFile();
    if (file && file->Size > static_cast<std::int64_t>(n))
        std::abort();
    return 0;
}
