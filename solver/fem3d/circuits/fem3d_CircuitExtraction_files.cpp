// The extraction's text files: the lumped-solution blocks of the parameter
// matrix, the node-port source of a port and the edge-field dump. Entries
// are " <index> <value>" pairs (complex: two values), numbers in the
// stream's general six-digit form, lines broken by " \" every 10 entries
// (20 for the point and edge files).
#include "fem3d_CircuitExtraction.h"

#include "Fem3d_Mesh.h"
#include "Fem3d_Sys.h"
#include "fem3d_Edge.h"
#include "fem3d_EdgeList.h"
#include "fem3d_Point.h"
#include "fem3d_PointList.h"
#include "fem_Circuit_Port.h"
#include "fem_PortParam.h"
#include "yException3D.h"

#include "detail/error_codes.h"
#include "detail/solution_file.h"
#include "formulations/solve/linear_solve.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace vd = voluna::detail;

// A header must stay a single word without blanks, because read_blocks compares only the first
// blank-separated word of a line with it. read_lumped_solution finds its blocks by these same
// strings, so changing one makes files written earlier unreadable.
constexpr const char* kLumpedHeaders[] = {"LumpedSolution(0)", "LumpedSolution(1)",
                                          "LumpedSolution(2)"};
constexpr const char* kComplexHeaders[] = {"LumpedComplexSolution(0)", "LumpedComplexSolution(1)"};

// The parameter records row by row (port by port, each port's records in
// order): the running index of the files.
std::vector<fem_PortParam*> records_in_order(const Fem3d_Sys* sys)
{
    // An index counts across ports: with two records on the first port and three on the second,
    // the second port's middle record is 3. Writer and reader both number this way, so a file fits
    // only a port list with the same ports and records in the same order. The pointers stay owned
    // by the ports.
    std::vector<fem_PortParam*> out;
    for (auto* p = static_cast<fem_Circuit_Port*>(sys->port_list); p; p = p->next)
        for (fem_PortParam* r = p->param_list; r; r = r->next)
            out.push_back(r);
    return out;
}

vd::OwnedFile open_for_writing(const std::string& path)
{
    // Mode "w" empties an existing file at once, so checks that may refuse the output belong
    // before this call.
    vd::OwnedFile file(std::fopen(path.c_str(), "w"));
    if (!file)
        throw yException3D(voluna::detail::kRunFileType, voluna::detail::kRunFileCode,
                           "Unable to open the file %s for writing", path.c_str());
    return file;
}

vd::OwnedFile open_for_reading(const std::string& path)
{
    vd::OwnedFile file(std::fopen(path.c_str(), "r"));
    if (!file)
        throw yException3D(voluna::detail::kRunFileType, voluna::detail::kRunFileCode,
                           "Unable to open the file %s", path.c_str());
    return file;
}

void close_checked(vd::OwnedFile& file, const std::string& path)
{
    // The error flag is read first because the stream may not be touched after fclose. fclose
    // flushes the last buffered output, so a full disk may show up only in its result. It stands
    // first in the condition so that the file is closed even when an earlier write failed, and
    // release() keeps the owner from closing it a second time.
    const bool failed = std::ferror(file.get()) != 0;
    if (std::fclose(file.release()) != 0 || failed)
        throw yException3D(voluna::detail::kRunFileType, voluna::detail::kRunFileCode,
                           "Unable to write the file %s", path.c_str());
}

// Entries of one block; `wrap` entries per line.
class EntryWriter {
public:
    EntryWriter(FILE* file, int wrap) : file_(file), wrap_(wrap) {}
    void real(int index, double v)
    {
        next(index);
        std::fprintf(file_, " %d %g", index, v);
    }
    void complex(int index, double re, double im)
    {
        next(index);
        std::fprintf(file_, " %d %g %g", index, re, im);
    }

private:
    // Breaks the line before entry 10, 20 and so on for a wrap of 10, so 25 entries give lines of
    // 10, 10 and 5, with no backslash after the last. The index itself serves as the counter, so
    // entries must be written consecutively from 0.
    void next(int ordinal)
    {
        if (ordinal > 0 && ordinal % wrap_ == 0)
            std::fputs(" \\\n", file_);
    }
    FILE* file_;
    int wrap_;
};

// Reads a line of any length without its newline. An empty line inside the file still returns true
// with an empty string; false means the end was reached with nothing read, so a last line lacking
// its newline is still delivered.
bool read_line(FILE* file, std::string& line)
{
    line.clear();
    int c;
    while ((c = std::fgetc(file)) != EOF) {
        if (c == '\n')
            return true;
        line.push_back(static_cast<char>(c));
    }
    return !line.empty();
}

double to_number(const std::string& word, const std::string& where, int line_no)
{
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(word.c_str(), &end);
    // The whole word must be consumed, so "1.5x" is refused, as is a magnitude outside the range
    // of double, for which strtod sets ERANGE.
    if (word.empty() || *end != '\0' || errno == ERANGE)
        throw yException3D(voluna::detail::kInputErrorType, voluna::detail::kBadInputCode,
                           "%s, line %d: \"%s\" is not a number", where.c_str(), line_no,
                           word.c_str());
    return v;
}

int to_index(const std::string& word, const std::string& where, int line_no)
{
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(word.c_str(), &end, 10);
    // Negative values are refused here, so callers need to test only the upper bound. The limit is
    // the largest 32-bit int, which makes the cast below lossless even where long is wider.
    if (word.empty() || *end != '\0' || errno == ERANGE || v < 0 || v > 2147483647L)
        throw yException3D(voluna::detail::kInputErrorType, voluna::detail::kBadInputCode,
                           "%s, line %d: \"%s\" is not an index", where.c_str(), line_no,
                           word.c_str());
    return static_cast<int>(v);
}

// The block scheme shared by the three readers: for each line whose first
// word is a wanted header, the entries of the following lines (continued
// while a line holds a backslash) go to store(block, index, values, line),
// values 1 or 2 per entry as values_of(block) says.
void read_blocks(FILE* file, const std::string& where, const std::vector<std::string>& headers,
                 const std::function<int(int)>& values_of,
                 const std::function<void(int, int, const double*, int)>& store)
{
    std::string line;
    int line_no = 0;
    while (read_line(file, line)) {
        ++line_no;
        std::istringstream first(line);
        std::string word;
        first >> word;
        int block = -1;
        for (std::size_t h = 0; h < headers.size(); ++h)
            if (word == headers[h])
                block = static_cast<int>(h);
        // Lines under an unwanted header are passed over one by one in this way, without being
        // parsed.
        if (block < 0)
            continue;
        const int per_entry = values_of(block);
        for (;;) {
            // A file that ends inside a block is accepted; the entries stored so far stand.
            if (!read_line(file, line))
                return;
            ++line_no;
            std::istringstream in(line);
            std::vector<std::string> words;
            // Reading stops at a lone backslash, and anything after it on the line is ignored.
            while (in >> word && word != "\\")
                words.push_back(word);
            // An entry is an index plus its values, 2 words when real and 3 when complex, and
            // cannot be split over two lines. With one value per entry, "4 0.5 7 1.25 \" stores
            // 0.5 at 4 and 1.25 at 7, then goes on to the next line. A line without words passes
            // as zero entries.
            if (words.size() % static_cast<std::size_t>(per_entry + 1) != 0)
                throw yException3D(voluna::detail::kInputErrorType, voluna::detail::kBadInputCode,
                                   "%s, line %d: an entry lacks its value", where.c_str(), line_no);
            for (std::size_t i = 0; i < words.size(); i += per_entry + 1) {
                double v[2] = {0.0, 0.0};
                const int index = to_index(words[i], where, line_no);
                for (int k = 0; k < per_entry; ++k)
                    v[k] = to_number(words[i + 1 + k], where, line_no);
                store(block, index, v, line_no);
            }
            // The first line without a backslash ends the block, and the outer loop searches for
            // the next header from the line after it.
            if (line.find('\\') == std::string::npos)
                break;
        }
    }
}

// The node-port source and edge-field dumps: values of ids, " \" every 20.
void write_dump(const std::string& path, const char* header, int n, const double* values,
                const std::function<int(int)>& id_of, double divisor)
{
    vd::OwnedFile file = open_for_writing(path);
    std::fprintf(file.get(), "%s\n", header);
    int written = 0;
    for (int i = 0; i < n; ++i) {
        const double v = values ? values[i] : 0.0;
        // Zeros are left out, so a file may hold just its header and an empty line. Entries
        // therefore carry explicit ids, and read_dump cannot tell a zero from an id that was never
        // there.
        if (v == 0.0)
            continue;
        // Counts entries written, not i, since skipped zeros would otherwise make the lines
        // uneven.
        if (written > 0 && written % 20 == 0)
            std::fputs(" \\\n", file.get());
        std::fprintf(file.get(), " %d %g", id_of(i), v / divisor);
        ++written;
    }
    std::fputs("\n", file.get());
    close_checked(file, path);
}

// Ids absent from the file keep whatever target held before. As write_dump omits zeros, a caller
// that needs them as zeros must clear the array first. A null target still has the file parsed and
// its ids checked. An exception partway leaves the earlier entries stored.
void read_dump(const std::string& path, const char* header, int n, double* target)
{
    vd::OwnedFile file = open_for_reading(path);
    read_blocks(
        file.get(), path, {header}, [](int) { return 1; },
        [&](int, int id, const double* v, int line_no) {
            if (id >= n)
                throw yException3D(voluna::detail::kInputErrorType, voluna::detail::kBadInputCode,
                                   "%s, line %d: id %d is beyond the mesh's %d", path.c_str(),
                                   line_no, id, n);
            if (target)
                target[id] = v[0];
        });
}

std::string numbered(const char* folder, const char* stem, int n)
{
    std::string name = std::string(folder) + stem;
    // A negative n gives the name without a number; 0 gives "_0".
    if (n >= 0)
        name += "_" + std::to_string(n);
    return name;
}

} // namespace

const char* fem3d_CircuitExtraction::lumped_suffix(int problem_type)
{
    switch (problem_type) {
    case 0:
        return "_lumped_capacitance";
    case 1:
        return "_lumped_resistance";
    case 2:
        return "_lumped_inductance";
    case 3:
        return "_lumped_resistance_inductance";
    default:
        return "";
    }
}

// Returns the part of the case name up to and including its last slash: "runs/a/coil" has that
// slash at position 6, so n is 7 and the result is "runs/a/". Without a slash the result is empty
// and files go to the working directory. The text lives in folder_ and the next call overwrites
// it, so copy it if it must last, as numbered() does.
const char* fem3d_CircuitExtraction::problem_folder_text()
{
    const char* base = fem3d_sys->case_name_text;
    const char* slash = std::strrchr(base, '/');
    const std::size_t n = slash ? static_cast<std::size_t>(slash - base + 1) : 0;
    std::memcpy(folder_, base, n < sizeof folder_ ? n : sizeof folder_ - 1);
    folder_[n < sizeof folder_ ? n : sizeof folder_ - 1] = '\0';
    return folder_;
}

void fem3d_CircuitExtraction::lumped_solution_map(int formulation, int sensitivity, int index,
                                                  int second_index)
{
    const int type = fem3d_sys->problem_type;
    std::string name = fem3d_sys->primal_solution_name;
    // The position of the suffix depends on the type: type 0 has it before the sensitivity part,
    // types 1 to 3 after it.
    if (type == 0)
        name += lumped_suffix(0);
    if (sensitivity == 1)
        name += "_sensitivity_1st";
    if (type >= 1 && type <= 3)
        name += lumped_suffix(type);
    if (index >= 0)
        name += "_" + std::to_string(index);
    // The second index follows without an underscore. The eddy-current extraction calls this with
    // -1, -1 and then -1, a: for a = 0 the names end in "_lumped_resistance_inductance" and
    // "_lumped_resistance_inductance0".
    if (second_index >= 0)
        name += std::to_string(second_index);
    const std::vector<fem_PortParam*> records = records_in_order(fem3d_sys);
    vd::OwnedFile file = open_for_writing(name);
    // Type 2 holds either kind of result, and second_index chooses: -2 writes the real values, -1
    // or above the complex ones. Types 0 and 1 are always real here and type 3 always complex.
    const bool real = type == 0 || type == 1 || (type == 2 && second_index == -2);
    const bool complex = type == 3 || (type == 2 && second_index >= -1);
    // Each block gets its own EntryWriter and starts again at index 0. The closing newline ends
    // the last entry line, which has no backslash and so marks the end of the block for
    // read_blocks.
    const auto block = [&](const char* header, auto value) {
        std::fprintf(file.get(), "%s\n", header);
        EntryWriter out(file.get(), 10);
        for (std::size_t i = 0; i < records.size(); ++i)
            value(out, static_cast<int>(i), *records[i]);
        std::fputs("\n", file.get());
    };
    if (real) {
        if (formulation == 0 || formulation == 2)
            block(kLumpedHeaders[0],
                  [](EntryWriter& w, int i, const fem_PortParam& r) { w.real(i, r.value); });
        if (formulation == 1 || formulation == 2)
            block(type == 0 ? kLumpedHeaders[1] : kLumpedHeaders[0],
                  [](EntryWriter& w, int i, const fem_PortParam& r) { w.real(i, r.value_2); });
        // With both formulations present, a third block holds their mean: 2.0 and 3.0 give 2.5. It
        // is derived data, and read_lumped_solution has no header for it, so it is skipped on
        // reading.
        if (formulation == 2)
            block(kLumpedHeaders[2], [](EntryWriter& w, int i, const fem_PortParam& r) {
                w.real(i, 0.5 * (r.value + r.value_2));
            });
    }
    if (complex) {
        if (formulation == 0 || formulation == 2)
            block(kComplexHeaders[0], [](EntryWriter& w, int i, const fem_PortParam& r) {
                w.complex(i, r.cvalue.real(), r.cvalue.imag());
            });
        if (formulation == 1 || formulation == 2)
            block(kComplexHeaders[1], [](EntryWriter& w, int i, const fem_PortParam& r) {
                w.complex(i, r.cvalue_2.real(), r.cvalue_2.imag());
            });
    }
    close_checked(file, name);
}

// Loads a file from lumped_solution_map back into the existing records, choosing the accepted
// headers by the current problem_type, which must be set beforehand. The caller keeps ownership of
// the open file. Records without an entry keep their values, and an exception leaves those already
// read changed.
void fem3d_CircuitExtraction::read_lumped_solution(FILE* file, int)
{
    if (file == nullptr)
        throw yException3D(voluna::detail::kRunFileType, voluna::detail::kRunFileCode,
                           "The lumped-solution file is not open");
    const int type = fem3d_sys->problem_type;
    const std::vector<fem_PortParam*> records = records_in_order(fem3d_sys);
    std::vector<std::string> headers;
    const bool real = type == 0 || type == 1 || type == 2;
    // Type 2 accepts both kinds, since its files may hold real or complex blocks.
    const bool complex = type == 2 || type == 3;
    // Blocks 0, 1: real formulations 0 and 1; 2, 3: complex 0 and 1.
    headers.push_back(real ? kLumpedHeaders[0] : "");
    headers.push_back(real ? kLumpedHeaders[1] : "");
    headers.push_back(complex ? kComplexHeaders[0] : "");
    headers.push_back(complex ? kComplexHeaders[1] : "");
    // The last index seen per block number, kept for the whole file, not per header. Indices must
    // rise strictly, though gaps are allowed: 0, 2, 5 passes, while 0, 2, 2 or a repeated block
    // starting again at 0 is refused.
    int last[4] = {-1, -1, -1, -1};
    const std::string where = "lumped-solution file";
    read_blocks(
        file, where, headers, [](int block) { return block < 2 ? 1 : 2; },
        [&](int block, int index, const double* v, int line_no) {
            if (index >= static_cast<int>(records.size()))
                throw yException3D(voluna::detail::kInputErrorType, voluna::detail::kBadInputCode,
                                   "%s, line %d: entry %d is beyond the %zu parameter records",
                                   where.c_str(), line_no, index, records.size());
            if (index <= last[block])
                throw yException3D(voluna::detail::kInputErrorType, voluna::detail::kBadInputCode,
                                   "%s, line %d: entry %d comes out of order", where.c_str(),
                                   line_no, index);
            last[block] = index;
            fem_PortParam& r = *records[index];
            switch (block) {
            case 0:
                r.value = v[0];
                break;
            case 1:
                r.value_2 = v[0];
                break;
            case 2:
                r.cvalue = {v[0], v[1]};
                break;
            default:
                r.cvalue_2 = {v[0], v[1]};
                break;
            }
        });
}

void fem3d_CircuitExtraction::field_file_name_nodeport_src(int port, double current)
{
    fem3d_PointList* points = fem3d_mesh->points;
    const std::string path = numbered(problem_folder_text(), "_node_port_src", port);
    // Tested before write_dump opens the file, so a refused current leaves an existing file
    // intact.
    if (current == 0.0 || !std::isfinite(current))
        throw yException3D(voluna::detail::kProblemType, voluna::detail::kIncompatibleCode,
                           "node-port source %d: the port current %g cannot divide the potential",
                           port, current);
    std::vector<fem3d_Point*> order;
    for (fem3d_Point* p = points->head; p; p = p->next)
        order.push_back(p);
    std::vector<double> values(order.size());
    // values follows the list order while solution is indexed by point id; the id_of function
    // passed below turns the list position back into the id. A point at 0.5 with a current of 2 is
    // written as 0.25, the potential per unit current. Without a solution array only the header is
    // written.
    for (std::size_t i = 0; i < order.size(); ++i)
        values[i] = points->solution ? points->solution[order[i]->id] : 0.0;
    write_dump(
        path, "node_port_src", static_cast<int>(order.size()), values.data(),
        [&](int i) { return order[i]->id; }, current);
}

// Target 0 fills the point list's source array and 1 its aux_value2; other targets return without
// opening the file. The array must already be allocated, and ids have to lie below points->count.
// The values come back as stored, per unit current and rounded to six digits.
void fem3d_CircuitExtraction::read_nodeport_src(int port, int target)
{
    fem3d_PointList* points = fem3d_mesh->points;
    if (target != 0 && target != 1)
        return;
    double* array = target == 0 ? points->source : points->aux_value2;
    if (array == nullptr)
        throw yException3D(voluna::detail::kInputErrorType, voluna::detail::kMissingInputCode,
                           "node-port source %d: the point list has no %s source array", port,
                           target == 0 ? "first" : "second");
    read_dump(numbered(problem_folder_text(), "_node_port_src", port), "node_port_src",
              points->count, array);
}

// Writes the edge solution in the same way as the node-port source, keyed by edge id and divided
// by divisor, which must not be zero.
void fem3d_CircuitExtraction::register_A_solution(int n, double divisor)
{
    fem3d_EdgeList* edges = fem3d_mesh->edges;
    std::vector<fem3d_Edge*> order;
    for (fem3d_Edge* e = edges->head; e; e = e->next)
        order.push_back(e);
    std::vector<double> values(order.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        values[i] = edges->solution ? edges->solution[order[i]->id] : 0.0;
    write_dump(
        numbered(problem_folder_text(), "_A_field", n), "A_field", static_cast<int>(order.size()),
        values.data(), [&](int i) { return order[i]->id; }, divisor);
}

void fem3d_CircuitExtraction::read_A_solution(int n, int flag)
{
    fem3d_EdgeList* edges = fem3d_mesh->edges;
    const std::string path = numbered(problem_folder_text(), "_A_field", n);
    // A nonzero flag only tests that the file can be opened, and throws if it cannot. The
    // temporary handle closes at the end of the statement, and the source array is neither needed
    // nor changed.
    if (flag != 0) {
        open_for_reading(path);
        return;
    }
    if (edges->source == nullptr)
        throw yException3D(voluna::detail::kInputErrorType, voluna::detail::kMissingInputCode,
                           "edge field %d: the edge list has no source array", n);
    // The values go into the edges' source array, not back into solution, from which
    // register_A_solution took them.
    read_dump(path, "A_field", edges->count, edges->source);
}
