// The post-processing request beside a problem: "<folder>/postprocessing.json"
// with its "postprocessing_<n>" entries, run in numeric order after the solve.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

class CFem2dRunWrapper;
class CFem3dRunWrapper;
class ISolverContext;
class ISolverProgress;
namespace KOR {
class ILogger;
}

namespace runnex {

// A request file that cannot be read, is not JSON or is not a JSON object;
// the message names the file (and the parser's position in text that is
// not JSON).
class RequestFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The request file of the problem base ("output/Kor" -> "output/postprocessing.json").
std::string request_path(const std::string& problem);
// The entry numbers n of the "postprocessing_<n>" keys, ascending. Throws
// RequestFileError when the file cannot be read or is not a JSON object.
std::vector<int> request_entries(const std::string& path);
// Evaluates entry n on the wrapper (the problem it holds, else the problem
// reloaded with its saved solutions) and returns the request's status: 0
// answered, non-zero when the request produced nothing. yException2D of the
// library passes through.
int run_postprocessing_entry(CFem2dRunWrapper& wrapper, const std::string& problem,
                             const std::string& code, int n, ISolverContext* context,
                             ISolverProgress* progress, KOR::ILogger* logger);
// The same on the 3-D wrapper; yException3D of the library passes through.
int run_postprocessing_entry(CFem3dRunWrapper& wrapper, const std::string& problem,
                             const std::string& code, int n, ISolverContext* context,
                             ISolverProgress* progress, KOR::ILogger* logger);

} // namespace runnex
