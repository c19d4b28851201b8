// Key readers, selection test and table publication of the post-processing
// request interpreter. Every key error names the key and its object, since
// the request file is written by another program and read here unchecked.
#include "detail/postprocessing_request.h"

#include "CFem2dRunWrapper.h"
#include "Fem2d_Sys.h"
#include "fem2d_Solution.h"
#include "fem2d_SolutionList.h"
#include "yException2D.h"

#include "detail/path_join.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>

namespace planix_detail {

namespace {

using json = nlohmann::json;

constexpr char kRequestFile[] = "postprocessing.json";

[[noreturn]] void bad_key(const char* key, const std::string& where, const char* what)
{
    throw yException2D(10, 2, "postprocessing.json: key \"%s\" of \"%s\" %s", key, where.c_str(), what);
}

}  // namespace

const json& request_member(const json& object, const char* key, const std::string& where)
{
    if (!object.is_object())
        throw yException2D(10, 2, "postprocessing.json: \"%s\" is not an object", where.c_str());
    const auto it = object.find(key);
    if (it == object.end())
        bad_key(key, where, "is missing");
    return *it;
}

int request_int(const json& object, const char* key, const std::string& where)
{
    const json& v = request_member(object, key, where);
    if (v.is_number_integer()) {
        const auto value = v.get<long long>();
        if (value >= std::numeric_limits<int>::min() && value <= std::numeric_limits<int>::max())
            return static_cast<int>(value);
    }
    bad_key(key, where, "is not an integer in the range of int");
}

double request_double(const json& object, const char* key, const std::string& where)
{
    const json& v = request_member(object, key, where);
    if (!v.is_number())
        bad_key(key, where, "is not a number");
    return v.get<double>();
}

bool request_bool(const json& object, const char* key, const std::string& where)
{
    const json& v = request_member(object, key, where);
    if (!v.is_boolean())
        bad_key(key, where, "is not true or false");
    return v.get<bool>();
}

std::string request_text(const json& object, const char* key, const std::string& where)
{
    const json& v = request_member(object, key, where);
    if (!v.is_string())
        bad_key(key, where, "is not a text");
    return v.get<std::string>();
}

std::vector<int> request_ids(const json& object, const char* key, const std::string& where)
{
    const json& v = request_member(object, key, where);
    if (!v.is_array())
        bad_key(key, where, "is not an array");
    std::vector<int> ids;
    ids.reserve(v.size());
    for (const json& id : v) {
        if (!id.is_number_integer() || id.get<long long>() < 1 ||
            id.get<long long>() > std::numeric_limits<int>::max())
            bad_key(key, where, "holds an id that is not a positive integer");
        ids.push_back(static_cast<int>(id.get<long long>()) - 1);
    }
    return ids;
}

json read_request_entry(const std::string& folder, int entry)
{
    const std::string path = join_path(folder.c_str(), kRequestFile);
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw yException2D(10, 2, "cannot open the post-processing request %s", path.c_str());
    json root = json::parse(in, nullptr, false);
    if (root.is_discarded())
        throw yException2D(10, 2, "the post-processing request %s is not valid JSON", path.c_str());
    const std::string key = "postprocessing_" + std::to_string(entry);
    if (!root.is_object() || !root.contains(key))
        throw yException2D(10, 2, "the post-processing request %s has no entry \"%s\"", path.c_str(), key.c_str());
    return root[key];
}

bool is_selected(const CFem2dRunWrapper& wrapper, const PostRequest& request, const fem2d_Solution* s)
{
    const fem2d_SolutionList* list = wrapper.system->solution_list;
    const int P = list ? list->num_sampled : 0;
    if (P == 0)
        return true;
    if (!list->labels || s->sample < 0 || s->sample >= list->num_solutions)
        return false;
    const int* row = list->labels[s->sample];
    if (!request.sequence) {
        for (int p = 0; p < P && p < static_cast<int>(request.selected.size()); ++p)
            if (row[p] != request.selected[p])
                return false;
        return true;
    }
    // A sequence runs over one parameter; the others stay at their first sample.
    for (int p = 0; p < P; ++p) {
        const bool in_sequence =
            std::find(request.selected.begin(), request.selected.end(), row[p]) != request.selected.end();
        if (p == request.sequence_position ? !in_sequence : row[p] != 0)
            return false;
    }
    return true;
}

std::string table_path(const std::string& folder, const std::string& middle, std::size_t limit)
{
    const std::string name = "table_" + middle + ".txt";
    if (name.size() > limit)
        throw yException2D(10, 1, "the table name %s is longer than %zu characters", name.c_str(), limit);
    if (name.find_first_of("/\\") != std::string::npos)
        throw yException2D(10, 2, "the table name %s holds a path separator", name.c_str());
    return join_path(folder.c_str(), name.c_str());
}

void publish_file(const std::string& path, const std::function<void(const std::string&)>& write)
{
    const std::string part = path + ".part";
    try {
        write(part);
    } catch (...) {
        std::remove(part.c_str());
        throw;
    }
    if (std::rename(part.c_str(), path.c_str()) != 0) {
        std::remove(part.c_str());
        throw yException2D(10, 4, "cannot write the table %s", path.c_str());
    }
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
        if (std::sscanf(line, "%255s %255s", xs, ys) != 2)
            continue;
        char* end_x = nullptr;
        char* end_y = nullptr;
        const double x = std::strtod(xs, &end_x);
        const double y = std::strtod(ys, &end_y);
        if (*end_x == '\0' && *end_y == '\0')
            points.push_back({x, y});
    }
    std::fclose(file);
    return points;
}

}  // namespace planix_detail
