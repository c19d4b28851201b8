// The bodies of the solution files a restore reads: ".korres" (header,
// parameter sweep, one block of value sections per "LABEL" line), ".korsrc"
// (source sections into the first solution) and ".matdata" (the nonlinear
// material state per triangle). Value sections are read by fem2d_Solution;
// this file walks the keyword lines, checks every label row against the
// problem's sweep, and chains one solution per block. Lines are read whole,
// whatever their length.
#include "CFem2dRunWrapper.h"

#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "detail/record_chain.h"
#include "detail/text_lines.h"
#include "driver/detail/motion_position.h"
#include "fem2d_BndcdList.h"
#include "fem2d_Domain.h"
#include "fem2d_Motion.h"
#include "fem2d_MotionList.h"
#include "fem2d_Solution.h"
#include "fem2d_SolutionList.h"
#include "fem2d_Triangle.h"
#include "fem2d_TriangleList.h"
#include "fem_Material.h"
#include "fem_Param.h"
#include "fem_Table_Multicol.h"
#include "yException2D.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kRestoreType = 31;
constexpr int kMissingSolutionCode = 1053004;
constexpr int kLabelCode = 1053006;
constexpr int kElementType = 1;
constexpr int kElementCode = 1054001;
constexpr int kFileType = 10;     // input files
constexpr int kMalformedCode = 2; // a malformed solution file
constexpr const char* kLabelMismatchLine =
    "The labels in the solution file does not match the defined ones in problem!\n";
constexpr const char* kLabelMismatch =
    "The labels in the solution file does not match the defined ones in problem!";
constexpr const char* kElementIndex = "Element index incompatible!";

enum class Key {
    none,
    comment,
    version,
    vtype,
    nrdof,
    params,
    label,
    nodal_real,
    nodal_complex,
    edge_real,
    edge_complex,
    nr_solutions,
    circuit_complex,
    circuit_real,
};

struct KeyPrefix {
    const char* prefix;
    Key key;
};
// A line's first word names a keyword when it begins with one of these.
constexpr KeyPrefix kKeys[] = {
    {"VERSION", Key::version},
    {"VTYPE", Key::vtype},
    {"NrDOF", Key::nrdof},
    {"PARAMS", Key::params},
    {"LABEL", Key::label},
    {"NODAL_REAL", Key::nodal_real},
    {"NODAL_COMPLEX", Key::nodal_complex},
    {"EDGE_REAL", Key::edge_real},
    {"EDGE_COMPLEX", Key::edge_complex},
    {"Nr_solutions", Key::nr_solutions},
    {"CIRCUIT_COMPL", Key::circuit_complex},
    {"CIRCUIT_REAL", Key::circuit_real},
};

bool is_blank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

Key keyword(const std::string& line)
{
    if (!line.empty() && line[0] == ';')
        return Key::comment;
    std::size_t i = 0;
    while (i < line.size() && is_blank(line[i]))
        ++i;
    std::size_t end = i;
    while (end < line.size() && !is_blank(line[end]))
        ++end;
    const std::string word = line.substr(i, end - i);
    for (const KeyPrefix& k : kKeys)
        if (word.compare(0, std::strlen(k.prefix), k.prefix) == 0)
            return k.key;
    return Key::none;
}

// The integers after the keyword of a "LABEL" line, as many as it holds.
std::vector<int> label_values(const std::string& line)
{
    std::vector<int> values;
    const char* p = line.c_str();
    while (*p && is_blank(*p))
        ++p;
    while (*p && !is_blank(*p))
        ++p; // the keyword
    while (true) {
        char* end = nullptr;
        errno = 0;
        const long v = std::strtol(p, &end, 10);
        if (end == p || errno != 0 || v < -2147483647L || v > 2147483647L)
            return values;
        values.push_back(static_cast<int>(v));
        p = end;
    }
}

// The P sample indices of the label line; each must equal label row `row`
// of the problem's sweep, else the mismatch message and exception.
std::vector<int> checked_label(const std::string& line, const fem2d_SolutionList& list, int row)
{
    const int P = list.num_sampled;
    std::vector<int> values = label_values(line);
    if (P == 0)
        return {};
    bool match =
        list.labels && row >= 0 && row < list.num_solutions && static_cast<int>(values.size()) >= P;
    for (int k = 0; match && k < P; ++k)
        match = values[static_cast<std::size_t>(k)] == list.labels[row][k];
    if (!match) {
        std::printf("%s", kLabelMismatchLine);
        throw yException2D(kRestoreType, kLabelCode, "%s", kLabelMismatch);
    }
    values.resize(static_cast<std::size_t>(P));
    return values;
}

std::vector<const fem_Param*> sampled_parameters(const Fem2d_Sys& system)
{
    std::vector<const fem_Param*> sampled;
    for (const fem_Param* p : system.parameters)
        if (p && p->is_bound)
            sampled.push_back(p);
    return sampled;
}

// The value pairs (triangle number, value) of one ".matdata" solution,
// over continuation lines.
struct Pair {
    int id;
    double value;
};

void parse_pairs(const std::string& line, std::vector<Pair>& pairs)
{
    const char* p = line.c_str();
    const auto skip = [&p] {
        while (*p && (is_blank(*p) || *p == '\\'))
            ++p;
    };
    while (true) {
        skip();
        if (!*p)
            return;
        char* end = nullptr;
        const long id = std::strtol(p, &end, 10);
        if (end == p || id < 0 || id > 2147483647L)
            throw yException2D(kFileType, kMalformedCode,
                               "material file: bad triangle number in line \"%.80s\"",
                               line.c_str());
        p = end;
        skip();
        const double value = std::strtod(p, &end);
        if (end == p)
            throw yException2D(kFileType, kMalformedCode,
                               "material file: triangle %ld without a value in line \"%.80s\"", id,
                               line.c_str());
        p = end;
        pairs.push_back({static_cast<int>(id), value});
    }
}

// Reads the value sections of one solution block into s, up to the first
// line that is no section keyword (comments are skipped). True when that
// line is itself a "LABEL" line, which then starts the next block.
bool read_sections(FILE* file, fem2d_Solution& s, Fem2d_Sys* system, Fem2d_Mesh* mesh,
                   std::string& line, planix_detail::MotionReplay& replay, int block)
{
    while (planix_detail::read_whole_line(file, line)) {
        switch (keyword(line)) {
        case Key::comment:
            break;
        case Key::nodal_real:
            s.read_nodal_values(file, mesh);
            replay.after_values(block);
            break;
        case Key::nodal_complex:
            s.read_nodal_values_complex(file, mesh);
            break;
        case Key::edge_real:
            s.read_edge_values(file, mesh);
            break;
        case Key::edge_complex:
            s.read_edge_values_complex(file, mesh);
            break;
        case Key::circuit_complex:
            s.read_circuit_values_complex(file, system);
            break;
        case Key::circuit_real:
            s.read_circuit_values(file);
            break;
        default:
            return keyword(line) == Key::label;
        }
    }
    return false;
}

// The pairs of one ".matdata" block: lines up to the first without a
// backslash. True when the block is empty and the next line is a "LABEL"
// line, which then starts the next block.
bool read_pairs(FILE* file, std::string& line, std::vector<Pair>& pairs)
{
    pairs.clear();
    while (planix_detail::read_whole_line(file, line)) {
        if (keyword(line) == Key::label)
            return true;
        parse_pairs(line, pairs);
        if (line.find('\\') == std::string::npos)
            return false;
    }
    return false;
}

} // namespace

void CFem2dRunWrapper::read_solution_file(FILE* file, fem2d_SolutionList* list)
{
    if (!system || !mesh || !file)
        throw yException2D(kRestoreType, kMissingSolutionCode, "%s",
                           "read_solution_file: no problem or no open solution file");
    if (!list) {
        if (!system->solution_list)
            system->solution_list = new fem2d_SolutionList;
        list = system->solution_list;
    }
    if (!list->first)
        list->first = list->last = new fem2d_Solution;
    // The values of each step were solved on the mesh as that step moved it.
    planix_detail::MotionReplay replay(*system, *mesh);
    replay.start();
    const auto allocate = [this](fem2d_Solution* s) {
        s->solution_vector_allocation(mesh, system->problem_type, system->circuit_list);
    };

    fem2d_Solution* current = list->first;
    allocate(current);
    int i = 0;
    std::string line;
    bool pending = false; // line ended a block and is itself a "LABEL" line
    while (pending || planix_detail::read_whole_line(file, line)) {
        pending = false;
        const Key key = keyword(line);
        if (key == Key::params)
            list->allocate_labels(system->parameters);
        if (key != Key::label)
            continue;
        checked_label(line, *list, i);
        pending = read_sections(file, *current, system, mesh, line, replay, i);
        current->sample = i++;
        if (i >= list->num_solutions)
            continue; // later blocks of an unswept list are read into the last solution
        if (!replay.next(i - 1))
            break;
        fem2d_Solution* next = current->next ? current->next : new fem2d_Solution;
        current->next = next;
        next->linked = current;
        allocate(next);
        current = next;
    }
    planix_detail::end_chain_at(*list, current);
}

void CFem2dRunWrapper::read_source_file(FILE* file)
{
    if (!system || !mesh || !file)
        throw yException2D(kRestoreType, kMissingSolutionCode, "%s",
                           "read_source_file: no problem or no open source file");
    if (!system->solution_list)
        system->solution_list = new fem2d_SolutionList;
    fem2d_SolutionList& list = *system->solution_list;
    if (!list.first) {
        list.first = list.last = new fem2d_Solution;
        list.first->solution_vector_allocation(mesh, system->problem_type, system->circuit_list);
    }
    fem2d_Solution* first = list.first;
    std::string line;
    bool pending = false;
    while (pending || planix_detail::read_whole_line(file, line)) {
        pending = false;
        if (keyword(line) != Key::label)
            continue;
        while (planix_detail::read_whole_line(file, line)) {
            const Key section = keyword(line);
            if (section == Key::comment)
                continue;
            if (section == Key::nodal_real)
                first->read_nodal_values(file, mesh);
            else if (section == Key::edge_real)
                first->read_source_values(file, mesh);
            else {
                pending = section == Key::label;
                break;
            }
        }
    }
}

int CFem2dRunWrapper::read_mat_file(FILE* file)
{
    if (!system || !mesh || !mesh->triangles || !file || !system->solution_list)
        throw yException2D(kRestoreType, kMissingSolutionCode, "%s",
                           "read_mat_file: no problem, solutions or open material file");
    const fem2d_SolutionList& list = *system->solution_list;
    const int P = list.num_sampled;
    const int rows = list.num_solutions;
    std::vector<fem2d_Triangle*> nonlinear;
    for (fem2d_Triangle* t = mesh->triangles->head; t; t = t->next) {
        const fem_Material* m = t->domain ? t->domain->material : nullptr;
        if (!m || !m->is_bhnonlinear())
            continue;
        auto table = std::make_unique<fem_Table_Multicol>(P);
        table->ftable_allocate(rows);
        delete t->loss_table;
        t->loss_table = table.release();
        nonlinear.push_back(t);
    }
    const std::vector<const fem_Param*> sampled = sampled_parameters(*system);

    std::string line;
    bool pending = false;
    int i = 0;
    std::vector<Pair> pairs;
    while (pending || planix_detail::read_whole_line(file, line)) {
        pending = false;
        if (keyword(line) != Key::label)
            continue;
        const std::vector<int> label = checked_label(line, list, i);
        pending = read_pairs(file, line, pairs);
        if (!pairs.empty() && (P < 2 || sampled.size() < 2))
            throw yException2D(kRestoreType, kLabelCode,
                               "The material file needs two sampled parameters; the problem has %d",
                               P);
        for (std::size_t p = 0; p < pairs.size(); ++p) {
            if (p >= nonlinear.size() || nonlinear[p]->id != pairs[p].id)
                throw yException2D(kElementType, kElementCode, "%s", kElementIndex);
            fem_Table_Multicol& table = *nonlinear[p]->loss_table;
            table.x_set_value(i, sampled[0]->sample(label[0]));
            table.y_set_value(0, i, sampled[1]->sample(label[1]));
            table.y_set_value(1, i, pairs[p].value);
        }
        ++i;
    }
    return std::feof(file);
}
