// The authoring document and result control decoders on arbitrary JSON: a
// decoded document re-encodes into one that decodes to the same bytes.
#include "AuthoringDocument.h"
#include "JsonText.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

// Two independent round trips on one parsed value: decode, encode to text, parse and decode that
// text, encode again. Input that is not JSON, or that a decoder refuses, ends its trip without a
// finding.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto parsed =
        kor::json::parse(std::string_view(reinterpret_cast<const char*>(data), size));
    if (parsed.err)
        return 0;
    using namespace kor::solverinput;
    const auto params = decodeParamsDocument(parsed.value);
    if (!params.err) {
        const auto text = kor::json::to_string(encodeParamsDocument(params.value));
        const auto again = decodeParamsDocument(kor::json::parse(text).value);
        // The second text is compared with the first, not with the input, whose spacing may differ
        // from the encoder's.
        if (again.err || kor::json::to_string(encodeParamsDocument(again.value)) != text)
            std::abort();
    }
    // Runs even if the params decoder refused the value.
    const auto rc = decodeResultControlDocument(parsed.value);
    if (!rc.err) {
        const auto text = kor::json::to_string(encodeResultControlDocument(rc.value));
        const auto again = decodeResultControlDocument(kor::json::parse(text).value);
        if (again.err || kor::json::to_string(encodeResultControlDocument(again.value)) != text)
            std::abort();
    }
    return 0;
}
