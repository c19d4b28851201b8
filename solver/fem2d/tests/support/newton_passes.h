// The errors of the Newton passes a nonlinear solve printed
// ("iteration %d, error = %e"), in the order printed.
#pragma once

#include <regex>
#include <string>
#include <vector>

namespace newton_passes {

inline std::vector<double> pass_errors(const std::string& output)
{
    std::vector<double> errors;
    const std::regex line("iteration (\\d+), error = (\\S+)");
    for (std::sregex_iterator i(output.begin(), output.end(), line), e; i != e; ++i)
        errors.push_back(std::stod((*i)[2]));
    return errors;
}

// The same, one list per Newton loop (a loop starts again at pass 1).
inline std::vector<std::vector<double>> loop_errors(const std::string& output)
{
    std::vector<std::vector<double>> loops;
    const std::regex line("iteration (\\d+), error = (\\S+)");
    for (std::sregex_iterator i(output.begin(), output.end(), line), e; i != e; ++i) {
        if (std::stoi((*i)[1]) == 1 || loops.empty())
            loops.emplace_back();
        loops.back().push_back(std::stod((*i)[2]));
    }
    return loops;
}

} // namespace newton_passes
