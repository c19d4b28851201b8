// Key readers, selection test and table publication of the post-processing
// request interpreter. Every key error names the key and its object, since
// the request file is written by another program and read here unchecked.
#include "detail/postprocessing_request.h"

#include "CFem2dRunWrapper.h"
#include "Fem2d_Sys.h"
#include "fem2d_Solution.h"
#include "fem2d_SolutionList.h"
#include "yException2D.h"

#include "detail/error_codes.h"
#include "detail/path_join.h"
#include "detail/request_json.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <numbers>

namespace planix_detail {

namespace {

using json = nlohmann::json;

constexpr char kRequestFile[] = "postprocessing.json";
constexpr const char* kTwoPhases =
    "postprocessing.json: \"%s\" gives \"phase\" %g beside \"type\" and %g in \"%s\"";

// Passed to the ydetail readers as their failure handler. The message goes through "%s" because it
// may quote text from the request, where a percent sign would otherwise be taken as a format.
[[noreturn]] void request_failed(const std::string& message)
{
    throw yException2D(planix_detail::kInputErrorType, planix_detail::kBadInputCode, "%s",
                       message.c_str());
}

} // namespace

// This and the readers below bind request_failed to the ydetail function of the same name, so that
// callers here need not pass a handler.
const json& request_member(const json& object, const char* key, const std::string& where)
{
    return ydetail::request_member(object, key, where, request_failed);
}

int request_int(const json& object, const char* key, const std::string& where)
{
    return ydetail::request_int(object, key, where, request_failed);
}

double request_double(const json& object, const char* key, const std::string& where)
{
    return ydetail::request_double(object, key, where, request_failed);
}

bool request_bool(const json& object, const char* key, const std::string& where)
{
    return ydetail::request_bool(object, key, where, request_failed);
}

std::string request_text(const json& object, const char* key, const std::string& where)
{
    return ydetail::request_text(object, key, where, request_failed);
}

std::vector<int> request_ids(const json& object, const char* key, const std::string& where)
{
    return ydetail::request_ids(object, key, where, request_failed);
}

void read_request_phase(const json& entry, const json& quantity, PostRequest& request)
{
    const bool beside = entry.contains("phase"), inside = quantity.contains("phase");
    if (!beside && !inside)
        return;
    request.has_phase = true;
    // The value beside "type" is the one kept; the inner one is then read only to be compared with
    // it.
    request.phase_degrees = beside ? request_double(entry, "phase", request.where)
                                   : request_double(quantity, "phase", request.type);
    if (beside && inside) {
        const double other = request_double(quantity, "phase", request.type);
        if (other != request.phase_degrees)
            throw yException2D(kInputErrorType, kBadInputCode, kTwoPhases, request.where.c_str(),
                               request.phase_degrees, other, request.type.c_str());
    }
}

// Works by the difference from the instant now shown, so turns do not add up. From 0 to 90 degrees
// the argument is -pi/2 and X becomes jX; going back to 0 passes +pi/2 and restores X.
void show_instant(Fem2d_Sys& sys, double theta_degrees)
{
    const double theta = theta_degrees * std::numbers::pi / 180.0;
    if (theta == sys.phase)
        return;
    // multiply_with_phase(a) takes X to X e^(-j a).
    for (fem2d_Solution* s = sys.solution_list ? sys.solution_list->first : nullptr; s; s = s->next)
        s->multiply_with_phase(sys.phase - theta);
    // Has to follow the loop, which still needs the old instant for its difference.
    sys.phase = theta;
}

json read_request_entry(const std::string& folder, int entry)
{
    return ydetail::read_request_entry(join_path(folder.c_str(), kRequestFile), entry,
                                       request_failed);
}

// Compares the solution's row of sample indices, one per sampled parameter, with the request. The
// row is found through s->sample, which is checked against num_solutions before it is used as an
// index.
bool is_selected(const CFem2dRunWrapper& wrapper, const PostRequest& request,
                 const fem2d_Solution* s)
{
    const fem2d_SolutionList* list = wrapper.system->solution_list;
    const int P = list ? list->num_sampled : 0;
    if (P == 0)
        return true;
    if (!list->labels || s->sample < 0 || s->sample >= list->num_solutions)
        return false;
    const int* row = list->labels[s->sample];
    if (!request.sequence) {
        // Positions beyond the end of selected are not compared, so a shorter selection leaves the
        // later parameters free.
        for (int p = 0; p < P && p < static_cast<int>(request.selected.size()); ++p)
            if (row[p] != request.selected[p])
                return false;
        return true;
    }
    // A sequence runs over one parameter; the others stay at their first sample.
    for (int p = 0; p < P; ++p) {
        // Here selected lists the samples of one parameter and is not indexed by p. With selected
        // {0, 2} and sequence_position 1, row {0, 2} passes, while {0, 1} fails at the sequence
        // and {1, 2} at the fixed parameter.
        const bool in_sequence = std::find(request.selected.begin(), request.selected.end(),
                                           row[p]) != request.selected.end();
        if (p == request.sequence_position ? !in_sequence : row[p] != 0)
            return false;
    }
    return true;
}

// The limit covers the whole file name, so the fixed parts "table_" and ".txt" use up 10
// characters of it: a limit of 20 leaves 10 for middle. Length is tested first, so a name that
// breaks both rules is reported as too long.
std::string table_path(const std::string& folder, const std::string& middle, std::size_t limit)
{
    const std::string name = "table_" + middle + ".txt";
    if (name.size() > limit)
        throw yException2D(planix_detail::kInputErrorType, planix_detail::kPathCode,
                           "the table name %s is longer than %zu characters", name.c_str(), limit);
    if (name.find_first_of("/\\") != std::string::npos)
        throw yException2D(planix_detail::kInputErrorType, planix_detail::kBadInputCode,
                           "the table name %s holds a path separator", name.c_str());
    return join_path(folder.c_str(), name.c_str());
}

// Uses its own handler instead of request_failed, because a file that cannot be written carries a
// different error code from a bad request.
void publish_file(const std::string& path, const std::function<void(const std::string&)>& write)
{
    ydetail::publish_file(path, write, [](const std::string& message) {
        throw yException2D(planix_detail::kInputErrorType, planix_detail::kMissingInputCode, "%s",
                           message.c_str());
    });
}

std::vector<ProbePoint> read_probe_points(const std::string& path)
{
    std::vector<ProbePoint> points;
    std::FILE* file = std::fopen(path.c_str(), "r");
    if (!file)
        return points;
    char line[1024];
    while (std::fgets(line, sizeof line, file)) {
        char xs[256];
        char ys[256];
        // The width 255 leaves room for the terminating null in the 256-character buffers. Words
        // after the second are ignored.
        if (std::sscanf(line, "%255s %255s", xs, ys) != 2)
            continue;
        char* end_x = nullptr;
        char* end_y = nullptr;
        const double x = std::strtod(xs, &end_x);
        const double y = std::strtod(ys, &end_y);
        // Both words must be numbers to their last character, which drops heading lines as well as
        // entries such as "1.5mm" or "1,".
        if (*end_x == '\0' && *end_y == '\0')
            points.push_back({x, y});
    }
    std::fclose(file);
    return points;
}

} // namespace planix_detail
