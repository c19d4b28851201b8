// One entry of the post-processing request file "postprocessing.json" as
// the run wrapper's interpreter reads it: typed key readers whose errors
// name the key (yException2D 10, 2), the selection of solutions the entry
// asks for, and the publication of result tables through a temporary file,
// so a failed request never leaves a partial table behind.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <functional>
#include <string>
#include <vector>

class CFem2dRunWrapper;
class Fem2d_Sys;
class fem2d_Solution;
namespace KOR {
class FieldQuantityValue;
}

namespace planix_detail {

// Typed members of a request object; `where` names the object in messages
// ("postprocessing_3", "Parameters", ...). A missing key or a value of
// another type throws yException2D (10, 2) naming key and object.
const nlohmann::json& request_member(const nlohmann::json& object, const char* key,
                                     const std::string& where);
int request_int(const nlohmann::json& object, const char* key, const std::string& where);
double request_double(const nlohmann::json& object, const char* key, const std::string& where);
bool request_bool(const nlohmann::json& object, const char* key, const std::string& where);
std::string request_text(const nlohmann::json& object, const char* key, const std::string& where);
// 1-based ids of an array member, returned 0-based.
std::vector<int> request_ids(const nlohmann::json& object, const char* key,
                             const std::string& where);

// The entry "postprocessing_<entry>" of folder + "postprocessing.json".
// An unreadable or malformed file, or a missing entry, throws
// yException2D (10, 2) naming the file or the entry.
nlohmann::json read_request_entry(const std::string& folder, int entry);

// What the interpreter decided from one request entry.
struct PostRequest {
    int entry = 0;
    std::string where; // "postprocessing_<entry>"
    bool sequence = false;
    std::vector<int> selected;  // sample indices: by label position, or the sequence's
    std::vector<double> values; // selected sample values
    int count = 0;              // S: selected samples (0: no parameter item matched)
    int sequence_position = -1; // label position of the sequence's parameter
    std::string x_label;        // name of the last matched parameter
    bool has_domain = false;
    std::vector<int> domains;      // 0-based
    std::vector<int> pair_domains; // 0-based, direction -1 for "Flux" and "EMF"
    std::string type;
    std::string name; // the quantity name
    bool has_coreloss = false;
    double coreloss[3] = {0.0, 0.0, 0.0}; // kh, kc, ke
    int coreloss_method = -1;
    bool has_phase = false;
    double phase_degrees = 0.0; // theta: the fields at omega t = theta, 0 without "phase"
};

// The "phase" of a request entry (degrees), given beside "type" or in the
// quantity object: has_phase and phase_degrees of request. Given in both
// with two values, it throws yException2D (10, 2) naming both.
void read_request_phase(const nlohmann::json& entry, const nlohmann::json& quantity,
                        PostRequest& request);

// Turns every complex solution of the system to the instant omega t = theta
// (degrees) of the solves' time factor e^(j omega t): each real part then
// holds Re(X e^(j theta)), the field at that instant, and each imaginary
// part Im(X e^(j theta)). Fem2d_Sys::phase keeps the instant (radians) the
// solutions show, so turning to it again changes nothing and turning to 0
// gives the phasors back.
void show_instant(Fem2d_Sys& sys, double theta_degrees);

// Whether solution s is one of the request's selected solutions, by its
// label row in the system's solution list (every solution without sampled
// parameters). A solution without a label row is never selected.
bool is_selected(const CFem2dRunWrapper& wrapper, const PostRequest& request,
                 const fem2d_Solution* s);

// The file name folder + "table_" + middle + ".txt" for a request's table,
// refusing a part after the folder longer than limit characters
// (yException2D 10, 1) and parts holding a path separator (10, 2), which
// would write outside the problem folder.
std::string table_path(const std::string& folder, const std::string& middle, std::size_t limit);

// Writes the file through write(temporary path) and renames it into place,
// so readers see the whole table or none; a failed write or rename throws
// yException2D (10, 4) naming the path and removes the temporary file.
void publish_file(const std::string& path, const std::function<void(const std::string&)>& write);

// The probe points of a "DataTable": first two blank-separated words of
// each line read as x and y; other lines are skipped. A missing file
// gives no points.
struct ProbePoint {
    double x;
    double y;
};
std::vector<ProbePoint> read_probe_points(const std::string& path);

} // namespace planix_detail
