// Reading the request's entry numbers and evaluating each entry.
#include "PostProcessingRequests.h"

#include "CFem2dRunWrapper.h"
#include "CFem3dRunWrapper.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>

namespace runnex {

namespace {
constexpr const char* kRequestFile = "postprocessing.json";
constexpr const char* kEntryPrefix = "postprocessing_";

// n of "postprocessing_<n>" (decimal digits only), or -1.
int entry_number(const std::string& key)
{
    const std::string prefix = kEntryPrefix;
    // A bare "postprocessing_" has no digits and is refused. At most nine digits may follow, so
    // the largest number, 999999999, fits an int and atoi cannot overflow; "postprocessing_12"
    // gives 12.
    if (key.size() <= prefix.size() || key.compare(0, prefix.size(), prefix) != 0 ||
        key.size() > prefix.size() + 9)
        return -1;
    const std::string digits = key.substr(prefix.size());
    if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return -1;
    return std::atoi(digits.c_str());
}
} // namespace

std::string request_path(const std::string& problem)
{
    const std::size_t slash = problem.find_last_of("/\\");
    const std::string folder =
        slash == std::string::npos ? std::string(".") : problem.substr(0, slash);
    // "output/Kor" gives "output/postprocessing.json", a bare "Kor" gives "./postprocessing.json",
    // and "/Kor", whose folder text is empty, gives "/postprocessing.json".
    return (folder.empty() ? std::string("/") : folder + "/") + kRequestFile;
}

std::vector<int> request_entries(const std::string& path)
{
    std::ifstream in(path);
    if (!in)
        throw RequestFileError("the post-processing request " + path + " cannot be read");
    nlohmann::json request;
    try {
        request = nlohmann::json::parse(in);
    } catch (const nlohmann::json::parse_error& e) {
        // what() is "[json.exception.parse_error.<id>] parse error at line L, column C: ...".
        const std::string what = e.what();
        // Cutting after the first "] " drops the library's bracketed tag and keeps the position
        // and the reason; without that mark the whole text is kept.
        const std::size_t text = what.find("] ");
        throw RequestFileError("the post-processing request " + path + " is not valid JSON: " +
                               (text == std::string::npos ? what : what.substr(text + 2)));
    }
    // Needed because items() also walks an array, with the indices as keys: none would match the
    // prefix, and the wrong kind of file would pass for an empty request.
    if (!request.is_object())
        throw RequestFileError("the post-processing request " + path + " is not a JSON object");
    std::vector<int> entries;
    // Other keys are skipped without an error, so an object with no matching key gives an empty
    // list. Entry 0 counts: only -1 means no match.
    for (const auto& item : request.items())
        if (const int n = entry_number(item.key()); n >= 0)
            entries.push_back(n);
    // The object yields its keys in text order, where "postprocessing_10" comes before
    // "postprocessing_2"; sorting the numbers puts 2 first.
    std::sort(entries.begin(), entries.end());
    return entries;
}

int run_postprocessing_entry(CFem2dRunWrapper& wrapper, const std::string& problem,
                             const std::string& code, int n, ISolverContext* context,
                             ISolverProgress* progress, KOR::ILogger* logger)
{
    return wrapper.PostProcessingEntry(problem.c_str(), code.c_str(), n, context, progress, logger);
}

int run_postprocessing_entry(CFem3dRunWrapper& wrapper, const std::string& problem,
                             const std::string& code, int n, ISolverContext* context,
                             ISolverProgress* progress, KOR::ILogger* logger)
{
    double frequency = 0.0;
    return wrapper.PostProcessingEntry_Brief(problem.c_str(), code.c_str(), n, frequency, context,
                                             progress, logger, nullptr, -1);
}

} // namespace runnex
