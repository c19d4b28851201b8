// Global parameter lists and constant expressions from arbitrary text: each
// line is one parameter's expression (named p0, p1, ... so that lines refer
// to each other, cycles included); the whole text is also evaluated as one
// constant expression. Every outcome is a value or a diagnostic.
#include "GlobalParameters.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace kor::solverinput;
    static const char* const kUnits[] = {"1", "mm", "degC", "rad", "A", "S/m", "V"};
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<GlobalParameter> list;
    for (std::size_t start = 0, k = 0; start <= text.size(); ++k) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        const std::string name = "p" + std::to_string(k);
        list.push_back(
            {name, name, std::string(text.substr(start, end - start)), kUnits[k % 7], ""});
        start = end + 1;
    }
    const ParameterEvaluation e = EvaluateGlobalParameters(list);
    for (const auto& [id, v] : *e.Values)
        if (!std::isfinite(v.CanonicalValue))
            std::abort();
    if (e.Values->size() + e.Diagnostics.size() != list.size())
        std::abort();
    const auto r = evaluateAssignmentExpression(std::string(text), "deg", list, *e.Values);
    if (r.ok == !r.failure.empty())
        std::abort();
    return 0;
}
