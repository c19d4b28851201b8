// Reading back: the .sol loaders (triangle records into per-corner arrays:
// the last block, the real and imaginary blocks, or the two blocks around a
// time), the "Element" section of the mesh file, and the .prbmsh writer of
// the current mesh. Every id read is checked against the mesh before it is
// used as an index; every file opened here is closed here.
#include "fem2d_RgstSolution.h"

#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "fem2d_Edge.h"
#include "fem2d_Point.h"
#include "fem2d_PointList.h"
#include "fem2d_Triangle.h"
#include "fem2d_TriangleList.h"
#include "yException2D.h"

#include <array>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kFileType = 10;
constexpr int kMalformed = 2;
constexpr int kOutOfRange = 3;
constexpr int kOpenCode = 4;
constexpr std::size_t kMaxField = 63;    // longest value field accepted
constexpr std::size_t kLineLength = 256; // line buffer of get_string, terminator included
constexpr const char* kNoInput = "get_integer error! No input read.";
constexpr const char* kPointRange = "Built_triangle_list error! Point out of range.";

bool read_line(FILE* file, std::string& line)
{
    line.clear();
    int c;
    while ((c = std::fgetc(file)) != EOF && c != '\n')
        line.push_back(static_cast<char>(c));
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return c != EOF || !line.empty();
}

std::vector<std::string> split(const std::string& line)
{
    std::vector<std::string> tokens;
    std::size_t i = 0;
    while (true) {
        while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i])))
            ++i;
        if (i >= line.size())
            return tokens;
        const std::size_t j = i;
        while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i])))
            ++i;
        tokens.push_back(line.substr(j, i - j));
    }
}

// A record line: an integer first field, then value fields.
struct Record {
    int fields = 0; // fields read, the integer included
    long id = 0;
    std::vector<std::string> values;
};

Record parse_record(const std::string& line)
{
    Record r;
    std::vector<std::string> tokens = split(line);
    if (tokens.empty())
        return r;
    char* end = nullptr;
    errno = 0;
    r.id = std::strtol(tokens[0].c_str(), &end, 10);
    if (end == tokens[0].c_str() || errno == ERANGE)
        return r;
    r.values.assign(tokens.begin() + 1, tokens.end());
    r.fields = 1 + static_cast<int>(r.values.size());
    return r;
}

double value_of(const std::string& field, const std::string& line, const char* path)
{
    if (field.size() > kMaxField)
        throw yException2D(kFileType, kMalformed,
                           "%s: value field of %zu characters in line \"%.60s\"", path,
                           field.size(), line.c_str());
    return std::strtod(field.c_str(), nullptr); // a field that does not convert reads as 0
}

// Which block a record goes to: -1 none, 0 the first target, 1 the second.
enum class Mode { kLast, kByStep, kWindow };

struct Window {
    double t = 0.0;
    double* before = nullptr;
    double* after = nullptr;
};

// Reads the registry's .sol file: records of `n_values` values go to
// store(target, id, values).
template <typename Store>
void load_blocks(FILE*& read_file, const char* path, int n_triangles, int n_values, Mode mode,
                 Window w, Store store)
{
    read_file = std::fopen(path, "r");
    if (!read_file)
        throw yException2D(kFileType, kOpenCode, "Unable to open the result file %s", path);
    struct Closer {
        FILE*& f;
        ~Closer()
        {
            std::fclose(f);
            f = nullptr;
        }
    } closer{read_file};
    std::string line;
    int step = 1;
    double block_value = 0.0;
    bool after_stored = false;
    std::array<double, 6> v{};
    while (read_line(read_file, line)) {
        const Record r = parse_record(line);
        if (r.fields == 2) { // step line
            step = static_cast<int>(r.id);
            block_value = value_of(r.values[0], line, path);
            if (mode == Mode::kWindow && after_stored)
                return;
            continue;
        }
        // A scalar record is an id and three values; a vector record starts
        // with an id and two values and must hold six.
        const int record_start = n_values == 3 ? 4 : 3;
        if (r.fields < record_start)
            continue;
        if (r.fields < 1 + n_values)
            throw yException2D(kFileType, kMalformed, "%s: record of %d fields in line \"%.60s\"",
                               path, r.fields, line.c_str());
        if (r.id < 0 || r.id >= n_triangles)
            throw yException2D(kFileType, kOutOfRange,
                               "%s: triangle id %ld outside the %d triangles", path, r.id,
                               n_triangles);
        for (int k = 0; k < n_values; ++k)
            v[k] = value_of(r.values[k], line, path);
        int target = 0;
        if (mode == Mode::kByStep) {
            target = step == 1 ? 0 : step == 2 ? 1 : -1;
        } else if (mode == Mode::kWindow) {
            if (w.t >= block_value) {
                *w.before = block_value;
            } else {
                target = 1;
                *w.after = block_value;
                after_stored = true;
            }
        }
        if (target >= 0)
            store(target, static_cast<int>(r.id), v.data());
    }
}

} // namespace

// ---- loaders ---------------------------------------------------------------

namespace {

int triangle_count(const Fem2d_Mesh* mesh, const char* what)
{
    if (!mesh || !mesh->triangles)
        throw yException2D(kFileType, kMalformed, "%s: the registry has no mesh to size the arrays",
                           what);
    return mesh->triangles->count;
}

const char* require_name(const char* file_name)
{
    if (!file_name)
        throw yException2D(kFileType, kOpenCode, "No result file named to read");
    return file_name;
}

} // namespace

void fem2d_RgstSolution::load_scalar_field(double** p)
{
    const int n = triangle_count(mesh, "load_scalar_field");
    load_blocks(read_file, require_name(file_name), n, 3, Mode::kLast, {},
                [&](int, int id, const double* v) {
                    for (int k = 0; k < 3; ++k)
                        p[k][id] = v[k];
                });
}

void fem2d_RgstSolution::load_scalar_field(double** p, double** q)
{
    const int n = triangle_count(mesh, "load_scalar_field");
    load_blocks(read_file, require_name(file_name), n, 3, Mode::kByStep, {},
                [&](int target, int id, const double* v) {
                    double** a = target == 0 ? p : q;
                    for (int k = 0; k < 3; ++k)
                        a[k][id] = v[k];
                });
}

void fem2d_RgstSolution::load_scalar_field(double** p, double** q, double t, double* t_before,
                                           double* t_after)
{
    const int n = triangle_count(mesh, "load_scalar_field");
    load_blocks(read_file, require_name(file_name), n, 3, Mode::kWindow, {t, t_before, t_after},
                [&](int target, int id, const double* v) {
                    double** a = target == 0 ? p : q;
                    for (int k = 0; k < 3; ++k)
                        a[k][id] = v[k];
                });
}

namespace {

// Corner pairs (x, y) of corners 0, 1, 2 into v[0][c] and v[1][c].
void store_vector(double* v[2][3], int id, const double* values)
{
    for (int c = 0; c < 3; ++c) {
        v[0][c][id] = values[2 * c];
        v[1][c][id] = values[2 * c + 1];
    }
}

} // namespace

void fem2d_RgstSolution::load_vector_field(double* v[2][3])
{
    const int n = triangle_count(mesh, "load_vector_field");
    load_blocks(read_file, require_name(file_name), n, 6, Mode::kLast, {},
                [&](int, int id, const double* values) { store_vector(v, id, values); });
}

void fem2d_RgstSolution::load_vector_field(double* v[2][3], double* w[2][3])
{
    const int n = triangle_count(mesh, "load_vector_field");
    load_blocks(read_file, require_name(file_name), n, 6, Mode::kByStep, {},
                [&](int target, int id, const double* values) {
                    store_vector(target == 0 ? v : w, id, values);
                });
}

void fem2d_RgstSolution::load_vector_field(double* v[2][3], double* w[2][3], double t,
                                           double* t_before, double* t_after)
{
    const int n = triangle_count(mesh, "load_vector_field");
    load_blocks(read_file, require_name(file_name), n, 6, Mode::kWindow, {t, t_before, t_after},
                [&](int target, int id, const double* values) {
                    store_vector(target == 0 ? v : w, id, values);
                });
}

// ---- mesh file -------------------------------------------------------------

void fem2d_RgstSolution::get_string(FILE* in, char* line)
{
    std::memset(line, 0, kLineLength);
    std::string text;
    while (read_line(in, text)) {
        if (!text.empty() && text[0] == ';')
            continue;
        std::memcpy(line, text.data(), std::min(text.size(), kLineLength - 1));
        return;
    }
}

int fem2d_RgstSolution::get_integer(char* line, int offset, int* next)
{
    const std::size_t length = std::strlen(line);
    std::size_t i = offset < 0 ? length : static_cast<std::size_t>(offset);
    while (i < length && std::isspace(static_cast<unsigned char>(line[i])))
        ++i;
    std::size_t j = i;
    while (j < length && !std::isspace(static_cast<unsigned char>(line[j])))
        ++j;
    if (j == i) {
        std::printf("%s\n", kNoInput);
        throw yException2D(kFileType, kMalformed, "%s", kNoInput);
    }
    std::string token(line + i, j - i);
    if (token[0] == '{')
        token[0] = '0'; // "{12}" reads as 12
    *next = static_cast<int>(j);
    return static_cast<int>(std::strtol(token.c_str(), nullptr, 10));
}

void fem2d_RgstSolution::read_elements(FILE* in)
{
    if (!mesh || !mesh->points)
        throw yException2D(kFileType, kMalformed, "read_elements: the registry has no mesh");
    const int n_points = mesh->points->count;
    std::vector<std::array<int, 3>> rows(num_elements, std::array<int, 3>{0, 0, 0});
    char line[kLineLength];
    for (int e = 0; e < num_elements; ++e) {
        get_string(in, line);
        int at = 0;
        int next = 0;
        char first[kLineLength] = {};
        if (std::sscanf(line, "%255s%n", first, &next) == 1 && std::strcmp(first, "{") == 0)
            at = next;
        const int id = get_integer(line, at, &next);
        at = next;
        char word[kLineLength] = {};
        if (std::sscanf(line + at, "%255s%n", word, &next) == 1)
            at += next;
        get_integer(line, at, &next); // domain number
        at = next;
        std::array<int, 3> corners{};
        for (int& c : corners) {
            c = get_integer(line, at, &next);
            at = next;
            if (c < 0 || c >= n_points) {
                std::printf("%s\n", kPointRange);
                throw yException2D(kFileType, kOutOfRange, "%s", kPointRange);
            }
        }
        if (id < 0 || id >= num_elements)
            throw yException2D(kFileType, kOutOfRange,
                               "Element id %d outside the %d elements of the mesh file", id,
                               num_elements);
        rows[id] = corners;
    }
    // Hand over only a complete table.
    int** table = new int*[num_elements];
    for (int e = 0; e < num_elements; ++e) {
        table[e] = new int[3];
        std::copy(rows[e].begin(), rows[e].end(), table[e]);
    }
    element_nodes = table;
}

void fem2d_RgstSolution::read_original_mesh()
{
    const char* path = sys ? sys->mesh_file : "";
    FILE* in = std::fopen(path, "r");
    if (!in) {
        std::printf("Error:Unable to open the input file *.prb !\n");
        throw yException2D(kFileType, kOpenCode, "Unable to open the mesh file %s", path);
    }
    struct Closer {
        FILE* f;
        ~Closer() { std::fclose(f); }
    } closer{in};
    char line[kLineLength];
    while (true) {
        get_string(in, line);
        if (line[0] == '\0' && std::feof(in))
            return;
        char token[kLineLength] = {};
        int next = 0;
        if (std::sscanf(line, "%255s%n", token, &next) != 1 ||
            std::strncmp(token, "Element", 7) != 0)
            continue;
        const int count = get_integer(line, next, &next);
        if (count < 0)
            throw yException2D(kFileType, kMalformed, "Element count %d in the mesh file %s", count,
                               path);
        free_element_nodes();
        std::printf(" n_elements =%d\n", count);
        num_elements = count;
        try {
            read_elements(in);
        } catch (...) {
            num_elements = 0; // no table: nothing to free
            throw;
        }
        return;
    }
}

void fem2d_RgstSolution::write_refined_prbmsh()
{
    if (!mesh || !mesh->points || !mesh->triangles)
        throw yException2D(kFileType, kOpenCode, "write_refined_prbmsh: the registry has no mesh");
    FILE* f = output();
    std::fprintf(f, "Node  {%d}\n", mesh->points->count);
    for (const fem2d_Point* p = mesh->points->head; p; p = p->next)
        std::fprintf(f, "  %d  %1.16e  %1.16e  %1.16e\n", p->id, p->x, p->y, 0.0);
    std::fputs("\n\n", f);
    std::fprintf(f, "Element  {%d}\n", mesh->triangles->count);
    int k = 0;
    for (const fem2d_Triangle* t = mesh->triangles->head; t; t = t->next, ++k) {
        const auto ref = [t](int e) { return t->edges[e] ? t->edges[e]->reference : 0; };
        std::fprintf(f, "  %d TRI3LIN     %d   %d  %d   %d    %d    %d    %d\n", k, t->domain_index,
                     t->points[0]->id, t->points[1]->id, t->points[2]->id, ref(0), ref(1), ref(2));
    }
}
