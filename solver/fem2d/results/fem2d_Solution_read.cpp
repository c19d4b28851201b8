// Readers of a solution set: the solution dumps of the maps (keyword
// blocks matched by walking the mesh lists) and the value sections of a
// .korres/.korsrc file. Section entries are an id and one or two values,
// several to a line, the section running on while a line holds a
// backslash. Every id is checked against the array it addresses.
#include "fem2d_Solution.h"

#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "detail/keyword_solution.h"
#include "detail/text_lines.h"
#include "fem2d_CircuitList.h"
#include "fem2d_Edge.h"
#include "fem2d_EdgeList.h"
#include "fem2d_Point.h"
#include "fem2d_PointList.h"
#include "yException2D.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kType = 10; // input reading
constexpr int kCode = 2;  // malformed solution file
constexpr std::size_t kMaxField = 63;
constexpr const char* kDumpFile = "solution dump";
constexpr const char* kResultFile = "solution result file";

// ---- solution dumps -------------------------------------------------------

template <typename Entity> std::vector<int> ids_of(const Entity* head, int count)
{
    std::vector<int> ids;
    for (const Entity* e = head; e && static_cast<int>(ids.size()) < count; e = e->next)
        ids.push_back(e->id);
    return ids;
}

// Ids of the mesh points and edges a dump addresses, at most as many as the arrays hold.
struct DumpIds {
    std::vector<int> points;
    std::vector<int> edges;
};

DumpIds dump_ids(const Fem2d_Mesh* mesh, int num_points, int num_edges)
{
    if (!mesh || !mesh->points || !mesh->edges)
        throw yException2D(kType, kCode, "%s: no mesh with point and edge lists to read into",
                           kDumpFile);
    return {ids_of(mesh->points->head, std::min(mesh->points->count, num_points)),
            ids_of(mesh->edges->head, std::min(mesh->edges->count, num_edges))};
}

// Zeroes the point and edge arrays a dump fills (null imaginary parts for a real dump); an
// imaginary edge array is only zeroed beside a real one.
void zero_dump_arrays(double* nodal, double* nodal_imag, int num_points, double* edge,
                      double* edge_imag, int num_edges)
{
    for (double* a : {nodal, nodal_imag})
        if (a)
            std::fill_n(a, num_points, 0.0);
    if (edge)
        std::fill_n(edge, num_edges, 0.0);
    if (edge && edge_imag)
        std::fill_n(edge_imag, num_edges, 0.0);
}

planix::detail::KeywordTarget target(const std::vector<int>& ids, double* real, double* imag)
{
    return {ids.data(), static_cast<int>(ids.size()), real, imag};
}

// ---- .korres value sections ------------------------------------------------

bool is_blank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '(' || c == ')' || c == ',' || c == '\\';
}

int parse_id(const char* first, const char* last, const std::string& line)
{
    long v = 0;
    const auto [end, ec] = std::from_chars(first, last, v);
    if (ec != std::errc() || end != last || v < 0 || v > 0x7fffffffL)
        throw yException2D(kType, kCode, "%s: bad id \"%.*s\" in line \"%.80s\"", kResultFile,
                           static_cast<int>(std::min<std::ptrdiff_t>(last - first, 40)), first,
                           line.c_str());
    return static_cast<int>(v);
}

double parse_value(const char* first, const char* last, const std::string& line)
{
    const auto length = static_cast<std::size_t>(last - first);
    if (length > kMaxField)
        throw yException2D(kType, kCode, "%s: value field of %zu characters in line \"%.80s\"",
                           kResultFile, length, line.c_str());
    double v = 0.0; // a value that does not convert reads as 0
    std::from_chars(first, last, v);
    return v;
}

// Reads the entries of one section: each an id and `values` numbers, the
// brackets and commas of the complex forms ignored. `store` gets the
// entry's running number, id and values.
template <typename Store> void read_section(FILE* file, int values, Store store)
{
    if (!file)
        throw yException2D(kType, kCode, "%s: no open file to read", kResultFile);
    std::string line;
    int entry = 0;
    while (planix_detail::read_whole_line(file, line)) {
        const bool more = line.find('\\') != std::string::npos;
        const char* p = line.data();
        const char* const end = p + line.size();
        int field = 0; // position within the current entry
        int id = 0;
        double v[2] = {};
        while (true) {
            while (p < end && is_blank(*p))
                ++p;
            if (p == end)
                break;
            const char* token = p;
            while (p < end && !is_blank(*p))
                ++p;
            if (field == 0)
                id = parse_id(token, p, line);
            else
                v[field - 1] = parse_value(token, p, line);
            if (++field == values + 1) {
                store(entry++, id, v);
                field = 0;
            }
        }
        if (field != 0)
            throw yException2D(kType, kCode, "%s: incomplete entry in line \"%.80s\"", kResultFile,
                               line.c_str());
        if (!more)
            return;
    }
}

void check_index(long index, long size, const char* what)
{
    if (index < 0 || index >= size)
        throw yException2D(kType, kCode, "%s: %s index %ld outside the %ld values", kResultFile,
                           what, index, size);
}

double* require(double* a, const char* what)
{
    if (!a)
        throw yException2D(kType, kCode, "%s: no %s array to read into", kResultFile, what);
    return a;
}

// Reads a section of one value per id into a[id], every id below size.
void read_values_by_id(FILE* file, double* a, long size, const char* what)
{
    read_section(file, 1, [&](int, int id, const double* v) {
        check_index(id, size, what);
        a[id] = v[0];
    });
}

// Reads a section of a real and an imaginary value per id into re[id] and
// im[id], every id below size.
void read_pairs_by_id(FILE* file, double* re, double* im, long size, const char* what)
{
    read_section(file, 2, [&](int, int id, const double* v) {
        check_index(id, size, what);
        re[id] = v[0];
        im[id] = v[1];
    });
}

} // namespace

void fem2d_Solution::read_nodal_solution(FILE* file, Fem2d_Mesh* mesh)
{
    const auto [points, edges] = dump_ids(mesh, num_points, num_edges);
    zero_dump_arrays(nodal_values, nullptr, num_points, edge_values, nullptr, num_edges);
    const planix::detail::KeywordBlock blocks[] = {
        {"NodalSolution1", 14, target(points, nodal_values, nullptr)},
        {"NodalSolution2", 14, target(edges, edge_values, nullptr)},
        {"EdgeSource", 10, target(edges, mesh->edges->source, nullptr)},
    };
    planix::detail::read_keyword_solution(file, kDumpFile, blocks, 3, false);
}

void fem2d_Solution::read_nodal_solution_complex(FILE* file, double, Fem2d_Mesh* mesh)
{
    const auto [points, edges] = dump_ids(mesh, num_points, num_edges);
    zero_dump_arrays(nodal_values, nodal_values_imag, num_points, edge_values, edge_values_imag,
                     num_edges);
    const planix::detail::KeywordBlock blocks[] = {
        {"NodalSolution1", 14, target(points, nodal_values, nodal_values_imag)},
        {"NodalSolution2", 14, target(edges, edge_values, edge_values_imag)},
        {"EdgeSource", 10, target(edges, mesh->edges->source, mesh->edges->source_imag)},
    };
    planix::detail::read_keyword_solution(file, kDumpFile, blocks, 3, true);
}

void fem2d_Solution::read_edge_solution(FILE* file, Fem2d_Mesh* mesh)
{
    const auto [points, edges] = dump_ids(mesh, num_points, num_edges);
    zero_dump_arrays(nodal_values, nullptr, num_points, edge_values, nullptr, num_edges);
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
    const auto [points, edges] = dump_ids(mesh, num_points, num_edges);
    zero_dump_arrays(nodal_values, nodal_values_imag, num_points, edge_values, edge_values_imag,
                     num_edges);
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
        const long index =
            static_cast<long>(id) * n + entry % n; // a point's components come in turn
        check_index(index, size, "nodal");
        re[index] = v[0];
        im[index] = v[1];
    });
}

void fem2d_Solution::read_circuit_values_complex(FILE* file, Fem2d_Sys*)
{
    double* re = require(circuit_values, "circuit value");
    double* im = require(circuit_values_imag, "imaginary circuit value");
    read_pairs_by_id(file, re, im, num_circuit_values_, "circuit");
}

void fem2d_Solution::read_circuit_values(FILE* file)
{
    read_values_by_id(file, require(circuit_values, "circuit value"), num_circuit_values_,
                      "circuit");
}

void fem2d_Solution::read_edge_values(FILE* file, Fem2d_Mesh*)
{
    read_values_by_id(file, require(link_edge_values, "link-edge value"), num_edges, "edge");
}

void fem2d_Solution::read_edge_values_complex(FILE* file, Fem2d_Mesh*)
{
    double* re = require(edge_values, "edge value");
    double* im = require(edge_values_imag, "imaginary edge value");
    read_pairs_by_id(file, re, im, num_edges, "edge");
}

void fem2d_Solution::read_source_values(FILE* file, Fem2d_Mesh*)
{
    read_values_by_id(file, require(edge_source, "edge source"), num_edges, "edge");
}
