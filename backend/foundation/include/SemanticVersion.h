// "MAJOR.MINOR.PATCH" versions, as the product and its update manifests
// write them, and their order.
#pragma once

#include "Error.h"

#include <string>
#include <string_view>

namespace kor {

struct SemanticVersion {
    int major = 0;
    int minor = 0;
    int patch = 0;
};

// A decimal number without sign or leading zeros that fits an int.
bool read_plain_decimal(std::string_view part, int& out);

// "MAJOR.MINOR.PATCH" with decimal numbers and no leading zeros.
Result<SemanticVersion> parse_semantic_version(const std::string& text);

// Whether a comes before b.
bool older_than(const SemanticVersion& a, const SemanticVersion& b);

} // namespace kor
