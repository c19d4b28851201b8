// The attempt facts column ("facts_json") on arbitrary bytes: the reader
// must refuse or accept without fault, and what it accepts must encode and
// read back to the same facts.
#include "RuntimeTables.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto facts = kor::runtime::decodeAttemptFacts(text);
    if (facts.err)
        return 0;
    for (const auto& f : facts.value)
        if (f.DurationMS && *f.DurationMS != *f.DurationMS)
            std::abort(); // a number read from JSON is never NaN
    const auto encoded = kor::runtime::encodeAttemptFacts(facts.value);
    if (encoded.err)
        std::abort();
    const auto again = kor::runtime::decodeAttemptFacts(encoded.value);
    if (again.err || again.value.size() != facts.value.size())
        std::abort();
    const auto twice = kor::runtime::encodeAttemptFacts(again.value);
    if (twice.err || twice.value != encoded.value)
        std::abort();
    return 0;
}
