// Number conversion of single tokens by the rules of strtol and strtod.
#include "detail/text_tokens.h"

#include <climits>
#include <cstdlib>

namespace numora_detail {

int token_to_int(const std::string& token)
{
    const long value = std::strtol(token.c_str(), nullptr, 10);
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return static_cast<int>(value);
}

double token_to_double(const std::string& token)
{
    return std::strtod(token.c_str(), nullptr);
}

} // namespace numora_detail
