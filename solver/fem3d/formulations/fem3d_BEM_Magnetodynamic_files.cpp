// The solution files the magnetodynamic solver reads back: nodal and edge
// blocks of a complex solution, the boundary-element table and the raw
// unknown vector, all in the problem's folder (the directory part of the
// system's input path). Lines are read as the problem parser reads them
// (";" comments skipped, at most 255 characters) and counted on disk, so
// every refusal names the file and its line. Edge lines find their edge
// through a key table of the ordered end-point ids (the first edge of the
// list with either orientation, as a scan from the start would find it).
#include "fem3d_BEM_Magnetodynamic.h"

#include "Fem3d_Mesh.h"
#include "Fem3d_Sys.h"
#include "fem3d_Edge.h"
#include "fem3d_EdgeList.h"
#include "fem3d_Parser.h"
#include "fem3d_Point.h"
#include "fem3d_PointList.h"
#include "fem3d_Solution.h"
#include "yException3D.h"

#include "detail/error_codes.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>

namespace vd = voluna::detail;

namespace {

constexpr std::size_t kMaxPath = 255;
constexpr std::size_t kMaxLine = 255;
constexpr int kAuxOffset = 628; // an edge's mark is its line's position minus 628
constexpr char kResolution[] = "Error: the resolution of the solution is incorrect!\n";
constexpr char kNoEdge[] = "Error: The edge is not found!!!\n";

// Declared apart from its body to carry the printf attribute, which lets the compiler check each
// call's arguments against its format. Since it never returns, callers need no return or else
// after it.
[[noreturn, gnu::format(printf, 1, 2)]] void refuse(const char* format, ...);

[[noreturn]] void refuse(const char* format, ...)
{
    // A message longer than 1023 characters is cut by vsnprintf, never written past the buffer.
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // The finished text goes through "%s", so a percent sign in a path or a quoted word is not
    // read as a format a second time.
    throw yException3D(vd::kInputErrorType, vd::kBadInputCode, "%s", text);
}

// The problem's folder with its separator ("" for the working folder).
std::string problem_folder(const Fem3d_Sys* sys)
{
    const std::string input = sys ? sys->input_path : "";
    const std::size_t cut = input.find_last_of("/\\");
    // The separator is kept so that a file name can be appended directly: "runs/coil.txt" has its
    // cut at 4 and gives "runs/".
    return cut == std::string::npos ? std::string() : input.substr(0, cut + 1);
}

std::string folder_file(const Fem3d_Sys* sys, const char* name)
{
    const std::string path = problem_folder(sys) + name;
    if (path.size() > kMaxPath)
        refuse("the solution file path \"%.60s...\" is longer than %zu characters", path.c_str(),
               kMaxPath);
    return path;
}

// The parser's lines of one file, counted on disk.
class Lines {
public:
    // path_ is declared before in_ and so is initialised first; in_ opens the member, because the
    // argument has already been moved from. Swapping the two members would open an empty path.
    explicit Lines(std::string path) : path_(std::move(path)), in_(path_)
    {
        // Checked here as well as in folder_file, because the two read_out methods take a path
        // straight from their caller.
        if (path_.size() > kMaxPath)
            refuse("the solution file path \"%.60s...\" is longer than %zu characters",
                   path_.c_str(), kMaxPath);
        if (!in_)
            refuse("cannot open the solution file \"%s\"", path_.c_str());
    }
    // The next line that is not a comment; false at the end of the file.
    bool next(std::string& line)
    {
        // Comment lines raise the count although they are not returned, so number_ is the position
        // an editor shows.
        while (std::getline(in_, line)) {
            ++number_;
            // The carriage return of a DOS line ending goes first, so it neither counts towards
            // the length limit nor reaches the parser.
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            // Only a semicolon in the first column makes a comment; an indented one is returned as
            // data. The skip comes before the length check, so a comment may be of any length.
            if (!line.empty() && line.front() == ';')
                continue;
            if (line.size() > kMaxLine)
                refuse("%s, line %d: longer than %zu characters", path_.c_str(), number_, kMaxLine);
            return true;
        }
        return false;
    }
    // The next line of a block of count lines, of which `read` are read.
    std::string block_line(const char* block, int read, int count)
    {
        // Comments inside a block are passed over, but a blank line is returned and takes up one
        // of the block's lines.
        std::string line;
        if (!next(line))
            refuse("%s: the %s block ends after %d of its %d lines", path_.c_str(), block, read,
                   count);
        return line;
    }
    int number() const { return number_; }
    const std::string& path() const { return path_; }

private:
    std::string path_;
    std::ifstream in_;
    int number_ = 0;
};

// A blank line gives an empty word, which matches no block name.
std::string first_word(const std::string& line)
{
    const std::size_t b = line.find_first_not_of(" \t");
    if (b == std::string::npos)
        return {};
    const std::size_t e = line.find_first_of(" \t", b);
    return line.substr(b, e == std::string::npos ? std::string::npos : e - b);
}

// The count after a header's first word.
int header_count(const std::string& line)
{
    // The line must hold a word, which callers ensure by matching the block name first. For
    // "EdgeSolution 40" the parse starts at index 12, just behind the name.
    const std::size_t b = line.find_first_not_of(" \t");
    const std::size_t e = line.find_first_of(" \t", b);
    int next = 0;
    return fem3d_Parser::get_integer(
        line.c_str(), static_cast<int>(e == std::string::npos ? line.size() : e), &next);
}

template <class T> int list_count(const T* list)
{
    int n = 0;
    for (auto* e = list ? list->head : nullptr; e != nullptr; e = e->next)
        ++n;
    return n;
}

// The match must be exact: the read loops run to the file's count and fill arrays laid out for the
// mesh. A negative count is refused too, as a list never counts below zero.
void check_count(const Lines& lines, const char* block, int count, int expected, const char* what)
{
    if (count == expected)
        return;
    std::printf("%s", kResolution);
    refuse("%s, line %d: the %s block has %d lines, the mesh %d %s", lines.path().c_str(),
           lines.number(), block, count, expected, what);
}

using EdgeKey = std::pair<int, int>;

struct EdgeKeyHash {
    std::size_t operator()(const EdgeKey& k) const
    {
        // Both ids are packed into one 64-bit word, so (1, 2) gives 4294967298 and (2, 1) gives
        // 8589934593. The step through 32 unsigned bits keeps a negative second id from spreading
        // ones over the first.
        return std::hash<std::uint64_t>()(
            (static_cast<std::uint64_t>(static_cast<std::uint32_t>(k.first)) << 32) |
            static_cast<std::uint32_t>(k.second));
    }
};

// Ordered end-point ids to the first edge of the list with that orientation
// or its reverse, and the sign of the match.
std::unordered_map<EdgeKey, std::pair<fem3d_Edge*, int>, EdgeKeyHash>
edge_keys(const Fem3d_Mesh* mesh)
{
    std::unordered_map<EdgeKey, std::pair<fem3d_Edge*, int>, EdgeKeyHash> keys;
    for (fem3d_Edge* e = mesh && mesh->edges ? mesh->edges->head : nullptr; e != nullptr;
         e = e->next) {
        if (e->p[0] == nullptr || e->p[1] == nullptr)
            continue;
        // try_emplace leaves an existing key alone, which is what makes the first edge of the list
        // win. An edge from 5 to 9 enters (5, 9) with +1 and (9, 5) with -1.
        keys.try_emplace({e->p[0]->id, e->p[1]->id}, e, 1);
        keys.try_emplace({e->p[1]->id, e->p[0]->id}, e, -1);
    }
    return keys;
}

// The readers fill arrays that already exist and allocate none, so the solution's vectors must be
// set up before a file is read.
void require_arrays(const fem3d_Solution* s, const double* re, const double* im, const char* what)
{
    if (s == nullptr || re == nullptr || im == nullptr)
        refuse("reading back a solution needs the solution's %s arrays", what);
}

} // namespace

void fem3d_BEM_Magnetodynamic::load_primal_solution(double time)
{
    read_out_nodal_solution(folder_file(sys, "nodal_sol_full.txt").c_str(), time);
    read_out_edge_solution(folder_file(sys, "edge_sol_full.txt").c_str(), time);
}

// Fills the same nodal and edge arrays as load_primal_solution, so whichever is called last is
// what the solution holds.
void fem3d_BEM_Magnetodynamic::load_dual_solution(double time)
{
    read_out_nodal_solution(folder_file(sys, "nodal_sol_phi.txt").c_str(), time);
    read_out_edge_solution(folder_file(sys, "edge_sol_t.txt").c_str(), time);
}

void fem3d_BEM_Magnetodynamic::read_out_nodal_solution(const char* path, double)
{
    Lines lines(path ? path : "");
    require_arrays(solution, solution ? solution->nodal : nullptr,
                   solution ? solution->nodal_imag : nullptr, "nodal");
    const int points = list_count(mesh ? mesh->points : nullptr);
    std::string line;
    while (lines.next(line)) {
        // Only the first 13 characters are compared, so a longer word beginning with the name also
        // opens a block; the edge reader wants the whole word.
        if (first_word(line).compare(0, 13, "NodalSolution") != 0)
            continue;
        const int count = header_count(line);
        check_count(lines, "NodalSolution", count, points, "points");
        for (int i = 0; i < count; ++i) {
            const std::string data = lines.block_line("NodalSolution", i, count);
            int next = 0;
            const double re = fem3d_Parser::get_double(data.c_str(), 0, &next);
            const double im = fem3d_Parser::get_double(data.c_str(), next, &next);
            // Nodal lines carry no point id: the position in the block is the index, so the file
            // must keep the order of the solution's nodal array.
            solution->nodal[i] = re;
            solution->nodal_imag[i] = im;
        }
    }
}

void fem3d_BEM_Magnetodynamic::read_out_edge_solution(const char* path, double)
{
    Lines lines(path ? path : "");
    require_arrays(solution, solution ? solution->edge : nullptr,
                   solution ? solution->edge_imag : nullptr, "edge");
    const int edges = list_count(mesh ? mesh->edges : nullptr);
    // Built once per file, so each line costs one lookup instead of a walk along the edge list.
    const auto keys = edge_keys(mesh);
    std::string line;
    while (lines.next(line)) {
        if (first_word(line) != "EdgeSolution")
            continue;
        const int count = header_count(line);
        check_count(lines, "EdgeSolution", count, edges, "edges");
        for (int i = 0; i < count; ++i) {
            const std::string data = lines.block_line("EdgeSolution", i, count);
            int next = 0;
            // Each call starts where the one before stopped, so the four fields must be read in
            // this order.
            const int a = fem3d_Parser::get_integer(data.c_str(), 0, &next);
            const int b = fem3d_Parser::get_integer(data.c_str(), next, &next);
            const double re = fem3d_Parser::get_double(data.c_str(), next, &next);
            const double im = fem3d_Parser::get_double(data.c_str(), next, &next);
            const auto found = keys.find({a, b});
            if (found == keys.end()) {
                std::printf("%s", kNoEdge);
                refuse("%s, line %d: no edge joins the points %d and %d", lines.path().c_str(),
                       lines.number(), a, b);
            }
            fem3d_Edge* e = found->second.first;
            const double sign = found->second.second;
            // An edge value changes sign with the edge's direction: for an edge from 5 to 9, the
            // line "9 5 2.0 0.5" stores -2.0 and -0.5. The index is the edge's id, so lines may
            // come in any order.
            solution->edge[e->id] = sign * re;
            solution->edge_imag[e->id] = sign * im;
            // The position counts from zero within the block, so the first line marks its edge
            // -628.
            e->scratch_mark = i - kAuxOffset;
        }
    }
}

// Returns the table by columns, out[k][row] with k from 0 to 2. The caller owns the three columns
// and the outer array, and each needs its own delete[].
int** fem3d_BEM_Magnetodynamic::read_bele(int n)
{
    if (n < 0)
        refuse("read_bele: a row count of %d", n);
    Lines lines(folder_file(sys, "belements.txt"));
    auto columns = std::make_unique<std::unique_ptr<int[]>[]>(3);
    // Entries start at zero, so when the file has fewer than n rows the rest of each column reads
    // as zeros.
    for (int k = 0; k < 3; ++k)
        columns[k] = std::make_unique<int[]>(static_cast<std::size_t>(n) + 1);
    std::string line;
    for (int row = 0; lines.next(line);) {
        if (line.find_first_not_of(" \t") == std::string::npos)
            continue; // the blank line after the last row
        // Tested before the row is stored, as this keeps the writes inside the columns.
        if (row >= n)
            refuse("%s, line %d: more than the %d rows asked for", lines.path().c_str(),
                   lines.number(), n);
        int next = 0;
        for (int k = 0; k < 3; ++k)
            columns[k][row] = fem3d_Parser::get_integer(line.c_str(), next, &next);
        ++row;
    }
    // The outer array is allocated while the columns still own their memory; if this throws, they
    // free it. Nothing after the first release can throw.
    int** out = new int*[3];
    for (int k = 0; k < 3; ++k)
        out[k] = columns[k].release();
    return out;
}

void fem3d_BEM_Magnetodynamic::read_sol_from_folder()
{
    if (num_unknowns < 0)
        refuse("read_sol_from_folder: %d unknowns", num_unknowns);
    Lines lines(folder_file(sys, "x_matlab.txt"));
    // A vector that is already there is overwritten in place and must hold at least num_unknowns
    // entries.
    if (solution_vector == nullptr)
        solution_vector = new std::complex<double>[static_cast<std::size_t>(num_unknowns) + 1]();
    // num_unknowns must be set beforehand, since the file states no count. A shorter file is
    // refused with the number of lines read; lines beyond the last unknown are not looked at.
    for (int i = 0; i < num_unknowns; ++i) {
        const std::string data = lines.block_line("unknown", i, num_unknowns);
        int next = 0;
        const double re = fem3d_Parser::get_double(data.c_str(), 0, &next);
        const double im = fem3d_Parser::get_double(data.c_str(), next, &next);
        solution_vector[i] = {re, im};
    }
}
