// Readers of a solution set: the solution dumps of the maps (keyword
// blocks matched by walking the mesh lists) and the value sections of a
// .korres/.korsrc file. Section entries are an id and one or two values,
// several to a line, the section running on while a line holds a
// backslash. Every id is checked against the array it addresses.
#include "fem2d_Solution.h"

#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "detail/keyword_solution.h"
#include "fem2d_CircuitList.h"
#include "fem2d_Edge.h"
#include "fem2d_EdgeList.h"
#include "fem2d_Point.h"
#include "fem2d_PointList.h"
#include "yException2D.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr int kType = 10;  // input reading
constexpr int kCode = 2;   // malformed solution file
constexpr std::size_t kMaxField = 63;
constexpr const char* kDumpFile = "solution dump";
constexpr const char* kResultFile = "solution result file";

// ---- solution dumps -------------------------------------------------------

template <typename Entity>
std::vector<int> ids_of(const Entity* head, int count)
{
    std::vector<int> ids;
    for (const Entity* e = head; e && static_cast<int>(ids.size()) < count; e = e->next)
        ids.push_back(e->id);
    return ids;
}

void require_mesh(const Fem2d_Mesh* mesh)
{
    if (!mesh || !mesh->points || !mesh->edges)
        throw yException2D(kType, kCode, "%s: no mesh with point and edge lists to read into", kDumpFile);
}

planix::detail::KeywordTarget target(const std::vector<int>& ids, double* real, double* imag)
{
    return {ids.data(), static_cast<int>(ids.size()), real, imag};
}

// ---- .korres value sections ------------------------------------------------

// Reads one line (any length) without its line end; false at the end of the file.
bool read_line(FILE* file, std::string& line)
{
    line.clear();
    int c;
    while ((c = std::fgetc(file)) != EOF && c != '\n')
        line.push_back(static_cast<char>(c));
    return c != EOF || !line.empty();
}

int parse_id(const std::string& token, const std::string& line)
{
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(token.c_str(), &end, 10);
    if (end == token.c_str() || *end != '\0' || errno == ERANGE || v < 0 || v > 0x7fffffffL)
        throw yException2D(kType, kCode, "%s: bad id \"%.40s\" in line \"%.80s\"", kResultFile, token.c_str(),
                           line.c_str());
    return static_cast<int>(v);
}

double parse_value(const std::string& token, const std::string& line)
{
    if (token.size() > kMaxField)
        throw yException2D(kType, kCode, "%s: value field of %zu characters in line \"%.80s\"", kResultFile,
                           token.size(), line.c_str());
    return std::strtod(token.c_str(), nullptr);  // a value that does not convert reads as 0
}

// Reads the entries of one section: each an id and `values` numbers, the
// brackets and commas of the complex forms ignored. `store` gets the
// entry's running number, id and values.
void read_section(FILE* file, int values, const std::function<void(int, int, const double*)>& store)
{
    if (!file)
        throw yException2D(kType, kCode, "%s: no open file to read", kResultFile);
    std::string line;
    std::vector<std::string> tokens;
    int entry = 0;
    while (read_line(file, line)) {
        const bool more = line.find('\\') != std::string::npos;
        std::string clean = line;
        std::replace_if(clean.begin(), clean.end(), [](char c) { return c == '(' || c == ')' || c == ',' || c == '\\'; },
                        ' ');
        tokens.clear();
        for (std::size_t i = clean.find_first_not_of(" \t\r"); i != std::string::npos;) {
            const std::size_t j = clean.find_first_of(" \t\r", i);
            tokens.push_back(clean.substr(i, j == std::string::npos ? j : j - i));
            i = clean.find_first_not_of(" \t\r", j);
        }
        if (tokens.size() % (values + 1) != 0)
            throw yException2D(kType, kCode, "%s: incomplete entry in line \"%.80s\"", kResultFile, line.c_str());
        for (std::size_t t = 0; t < tokens.size(); t += values + 1) {
            double v[2] = {};
            for (int k = 0; k < values; ++k)
                v[k] = parse_value(tokens[t + 1 + k], line);
            store(entry++, parse_id(tokens[t], line), v);
        }
        if (!more)
            return;
    }
}

void check_index(long index, long size, const char* what)
{
    if (index < 0 || index >= size)
        throw yException2D(kType, kCode, "%s: %s index %ld outside the %ld values", kResultFile, what, index, size);
}

double* require(double* a, const char* what)
{
    if (!a)
        throw yException2D(kType, kCode, "%s: no %s array to read into", kResultFile, what);
    return a;
}

}  // namespace

void fem2d_Solution::read_nodal_solution(FILE* file, Fem2d_Mesh* mesh)
{
    require_mesh(mesh);
    const auto points = ids_of(mesh->points->head, std::min(mesh->points->count, num_points));
    const auto edges = ids_of(mesh->edges->head, std::min(mesh->edges->count, num_edges));
    if (nodal_values)
        std::fill_n(nodal_values, num_points, 0.0);
    if (edge_values)
        std::fill_n(edge_values, num_edges, 0.0);
    const planix::detail::KeywordBlock blocks[] = {
        {"NodalSolution1", 14, target(points, nodal_values, nullptr)},
        {"NodalSolution2", 14, target(edges, edge_values, nullptr)},
        {"EdgeSource", 10, target(edges, mesh->edges->source, nullptr)},
    };
    planix::detail::read_keyword_solution(file, kDumpFile, blocks, 3, false);
}

void fem2d_Solution::read_nodal_solution_complex(FILE* file, double, Fem2d_Mesh* mesh)
{
    require_mesh(mesh);
    const auto points = ids_of(mesh->points->head, std::min(mesh->points->count, num_points));
    const auto edges = ids_of(mesh->edges->head, std::min(mesh->edges->count, num_edges));
    for (double* a : {nodal_values, nodal_values_imag})
        if (a)
            std::fill_n(a, num_points, 0.0);
    if (edge_values)
        std::fill_n(edge_values, num_edges, 0.0);
    if (edge_values && edge_values_imag)
        std::fill_n(edge_values_imag, num_edges, 0.0);
    const planix::detail::KeywordBlock blocks[] = {
        {"NodalSolution1", 14, target(points, nodal_values, nodal_values_imag)},
        {"NodalSolution2", 14, target(edges, edge_values, edge_values_imag)},
        {"EdgeSource", 10, target(edges, mesh->edges->source, mesh->edges->source_imag)},
    };
    planix::detail::read_keyword_solution(file, kDumpFile, blocks, 3, true);
}

void fem2d_Solution::read_edge_solution(FILE* file, Fem2d_Mesh* mesh)
{
    require_mesh(mesh);
    const auto points = ids_of(mesh->points->head, std::min(mesh->points->count, num_points));
    const auto edges = ids_of(mesh->edges->head, std::min(mesh->edges->count, num_edges));
    if (nodal_values)
        std::fill_n(nodal_values, num_points, 0.0);
    if (edge_values)
        std::fill_n(edge_values, num_edges, 0.0);
    const planix::detail::KeywordBlock blocks[] = {
        {"EdgeSolution1", 13, target(points, nodal_values, nullptr)},
        {"EdgeSolution2", 13, target(edges, edge_values, nullptr)},
        {"LinkEdgeSolution", 0, target(edges, link_edge_values, nullptr)},
        {"EdgeSource", 10, target(edges, mesh->edges->source, nullptr)},
    };
    planix::detail::read_keyword_solution(file, kDumpFile, blocks, 4, false);
}

void fem2d_Solution::read_edge_solution_complex(FILE* file, double, Fem2d_Mesh* mesh)
{
    require_mesh(mesh);
    const auto points = ids_of(mesh->points->head, std::min(mesh->points->count, num_points));
    const auto edges = ids_of(mesh->edges->head, std::min(mesh->edges->count, num_edges));
    for (double* a : {nodal_values, nodal_values_imag})
        if (a)
            std::fill_n(a, num_points, 0.0);
    if (edge_values)
        std::fill_n(edge_values, num_edges, 0.0);
    if (edge_values && edge_values_imag)
        std::fill_n(edge_values_imag, num_edges, 0.0);
    const planix::detail::KeywordBlock blocks[] = {
        {"EdgeSolution1", 13, target(points, nodal_values, nodal_values_imag)},
        {"EdgeSolution2", 13, target(edges, edge_values, edge_values_imag)},
        {"LinkEdgeSolution", 0, target(edges, link_edge_values, link_edge_values_imag)},
        {"EdgeSource", 10, target(edges, mesh->edges->source, mesh->edges->source_imag)},
    };
    planix::detail::read_keyword_solution(file, kDumpFile, blocks, 4, true);
}

void fem2d_Solution::read_nodal_values(FILE* file, Fem2d_Mesh*)
{
    double* target = require(nodal_values, "nodal value");
    const int n = num_components;
    const long size = static_cast<long>(n) * num_points;
    read_section(file, n, [&](int, int id, const double* v) {
        check_index(static_cast<long>(id) * n + n - 1, size, "nodal");
        for (int k = 0; k < n; ++k)
            target[static_cast<long>(id) * n + k] = v[k];
    });
}

void fem2d_Solution::read_nodal_values_complex(FILE* file, Fem2d_Mesh*)
{
    double* re = require(nodal_values, "nodal value");
    double* im = require(nodal_values_imag, "imaginary nodal value");
    const int n = num_components;
    const long size = static_cast<long>(n) * num_points;
    read_section(file, 2, [&](int entry, int id, const double* v) {
        const long index = static_cast<long>(id) * n + entry % n;  // a point's components come in turn
        check_index(index, size, "nodal");
        re[index] = v[0];
        im[index] = v[1];
    });
}

void fem2d_Solution::read_circuit_values_complex(FILE* file, Fem2d_Sys*)
{
    double* re = require(circuit_values, "circuit value");
    double* im = require(circuit_values_imag, "imaginary circuit value");
    read_section(file, 2, [&](int, int id, const double* v) {
        check_index(id, num_circuit_values_, "circuit");
        re[id] = v[0];
        im[id] = v[1];
    });
}

void fem2d_Solution::read_edge_values(FILE* file, Fem2d_Mesh*)
{
    double* target = require(link_edge_values, "link-edge value");
    read_section(file, 1, [&](int, int id, const double* v) {
        check_index(id, num_edges, "edge");
        target[id] = v[0];
    });
}

void fem2d_Solution::read_edge_values_complex(FILE* file, Fem2d_Mesh*)
{
    double* re = require(edge_values, "edge value");
    double* im = require(edge_values_imag, "imaginary edge value");
    read_section(file, 2, [&](int, int id, const double* v) {
        check_index(id, num_edges, "edge");
        re[id] = v[0];
        im[id] = v[1];
    });
}

void fem2d_Solution::read_source_values(FILE* file, Fem2d_Mesh*)
{
    double* target = require(edge_source, "edge source");
    read_section(file, 1, [&](int, int id, const double* v) {
        check_index(id, num_edges, "edge");
        target[id] = v[0];
    });
}
