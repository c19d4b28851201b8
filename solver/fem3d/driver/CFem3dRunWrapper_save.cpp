// Saving the kept system's solution list as ".korres" and reading it back:
// the file names, the block walk of the reader with its label check, and
// the source file. The label check compares the one number the writer
// puts after "LABEL" with the first label column, so sweeps of several
// parameters read back; a block beyond the sweep's solutions is refused.
#include "CFem3dRunWrapper.h"

#include "Fem3d_Mesh.h"
#include "Fem3d_Sys.h"
#include "fem3d_Coupling.h"
#include "fem3d_Edge.h"
#include "fem3d_EdgeList.h"
#include "fem3d_Motion.h"
#include "fem3d_Point.h"
#include "fem3d_PointList.h"
#include "fem3d_RgstSolution.h"
#include "fem3d_Solution.h"
#include "fem3d_SolutionList.h"
#include "fem3d_SourceList.h"
#include "fem_Source.h"
#include "yException3D.h"

#include "detail/error_codes.h"
#include "detail/mesh_text.h"
#include "driver/detail/motion_pose.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace {

constexpr const char* kNoSolution = "No solution to save!\n";
constexpr const char* kLabelError = "Error: the label of Formulation should be set as 0, 1 or 2!\n";
constexpr const char* kLabelMismatch =
    "The labels in the solution file does not match the defined ones in problem!";
// The same number as kLabelCode, but the two save methods return it as a status, while the reading
// side throws.
constexpr int kNoSolutionStatus = 1053006;
constexpr int kRestoreType = 31;
constexpr int kLabelCode = 1053006;
constexpr int kMissingFileCode = 1053007;
constexpr int kNameType = 3;
constexpr int kNameCode = 1050027;
// Size the caller's buffer must have: a name of 255 characters plus its terminator just fits, and
// one of 256 is refused.
constexpr std::size_t kNameBuffer = 256;

using Reader = void (fem3d_Solution::*)(FILE*, Fem3d_Mesh*);

// One kind of value block. The reader is a member of fem3d_Solution, so it is called on the
// solution whose block is open.
struct Section {
    const char* keyword;
    std::size_t compare; // leading letters compared
    Reader read;
};

// No entry's compared letters open another's, so a word matches at most one row and the order of
// the rows is free. FACET_REAL is decided by its first 9 letters.
const Section kSections[] = {
    {"NODAL_REAL", 10, &fem3d_Solution::read_nodal_solution_real},
    {"NODAL_COMPLEX", 13, &fem3d_Solution::read_nodal_solution_complex},
    {"EDGE_REAL", 9, &fem3d_Solution::read_edge_solution_real},
    {"EDGE_COMPLEX", 12, &fem3d_Solution::read_edge_solution_complex},
    {"SRC_EDGE_REAL", 13, &fem3d_Solution::read_edge_source_real},
    {"EDGE_FACET_REAL", 15, &fem3d_Solution::read_edge_face_solution_real},
    {"FACET_REAL", 9, &fem3d_Solution::read_facet_solution_real},
};

bool starts(std::string_view word, const char* keyword, std::size_t letters)
{
    // A longer word still matches and a shorter one does not: with 5 letters, LABELS passes as
    // LABEL but LABE fails.
    return word.substr(0, letters) == std::string_view(keyword).substr(0, letters);
}

const Section* section_of(std::string_view word)
{
    for (const Section& s : kSections)
        if (starts(word, s.keyword, s.compare))
            return &s;
    return nullptr;
}

// The next line that is not a ";" comment, and its first word.
bool next_line(FILE* file, std::string& line, std::string_view& first)
{
    while (ydetail::read_whole_line(file, line)) {
        if (!line.empty() && line.front() == ';')
            continue;
        // The word is a view into line and holds only until the next read. It is emptied before
        // the split, so a line without words cannot pass on a view of earlier text.
        voluna::detail::Words words(line);
        first = {};
        words.next(first);
        return true;
    }
    return false;
}

// The integers after "LABEL" on its line.
int label_number(const std::string& line, int position)
{
    int next = 0;
    return Fem3d_Mesh::get_integer(line.c_str(), position, &next);
}

[[noreturn]] void label_mismatch()
{
    std::printf("%s\n", kLabelMismatch);
    throw yException3D(kRestoreType, kLabelCode, "%s", kLabelMismatch);
}

bool is_mechanical(int t)
{
    // Type 18 is left out. restore_solution gives the types accepted here three unknowns, and
    // types 22 to 24 four.
    return (t >= 15 && t <= 17) || (t >= 19 && t <= 20);
}

// Every point and edge carries n unknowns, and the class maxima at least n.
void set_unknowns(Fem3d_Mesh& mesh, int n)
{
    for (fem3d_Point* p = mesh.points ? mesh.points->head : nullptr; p; p = p->next)
        p->set_number_of_avilable_dofs(n);
    for (fem3d_Edge* e = mesh.edges ? mesh.edges->head : nullptr; e; e = e->next)
        e->set_number_of_avilable_dofs(n);
}

void copy_name(char* buffer, const std::string& name)
{
    if (name.size() >= kNameBuffer)
        throw yException3D(kNameType, kNameCode,
                           "result file name longer than %zu characters: %.120s...",
                           kNameBuffer - 1, name.c_str());
    std::memcpy(buffer, name.c_str(), name.size() + 1);
}

// The analysis's part of a coupled result file name, by the coupling type
// (and the field analysis's problem type); null outside the table.
const char* coupled_name_part(const fem3d_Coupling* coupling, int analysis)
{
    if (coupling == nullptr || (analysis != 0 && analysis != 1))
        return nullptr;
    // Read only for coupling type 2. The -1 for a coupling without sub-systems fits no row there,
    // so that case ends in null.
    const int first = coupling->sub_systems.empty() ? -1 : coupling->sub_systems[0]->problem_type;
    switch (coupling->coupling_type) {
    case 4:
        return analysis == 0 ? "ms" : "elst";
    case 6:
        return analysis == 0 ? "qmst" : "elst";
    case 3:
        return analysis == 0 ? "sc" : "hct";
    case 5:
        return analysis == 0 ? "elst" : "ma";
    case 2:
        if (first == 3)
            return analysis == 0 ? "qms" : "hct";
        if (first == 4)
            return analysis == 0 ? "qmst" : "hct";
        if (first == 2)
            return analysis == 0 ? "ms" : "hcs";
        return nullptr;
    default:
        return nullptr;
    }
}

} // namespace

// Returns 0, or the status with a printed message when no system is kept; that case does not
// throw.
int CFem3dRunWrapper::save_solutions()
{
    if (system == nullptr) {
        std::printf("%s", kNoSolution);
        return kNoSolutionStatus;
    }
    fem3d_RgstSolution writer(system->case_name(), system, mesh);
    writer.open_field_file_korres(system->formulation, false);
    writer.register_field_korres(system->solution_list);
    writer.close_field_file();
    return 0;
}

int CFem3dRunWrapper::save_solutions_couple(const char* code)
{
    if (coupling == nullptr) {
        std::printf("%s", kNoSolution);
        return kNoSolutionStatus;
    }
    // At most the first two sub-systems are saved, each through its own writer on the coupling's
    // shared mesh. A coupling without sub-systems writes nothing and still returns 0.
    for (int i = 0; i < 2 && i < static_cast<int>(coupling->sub_systems.size()); ++i) {
        Fem3d_Sys* analysis = coupling->sub_systems[i];
        fem3d_RgstSolution writer(analysis->case_name(), analysis, coupling->mesh);
        writer.open_field_file_korres_couple(analysis->formulation, coupling, i, code);
        writer.register_field_korres(analysis->solution_list);
        writer.close_field_file();
    }
    return 0;
}

std::string CFem3dRunWrapper::korres_name(int index)
{
    std::string name = system->case_name();
    int label = system->formulation;
    // These two problem types swap the digits 0 and 1. A case "coil" of type 2 with formulation 0
    // and index 3 gives coil1_3.korres, and with index -1 coil1.korres.
    if (system->problem_type == 2 || system->problem_type == 4)
        label = label == 0 ? 1 : label == 1 ? 0 : label;
    if (label == 0 || label == 1)
        name += static_cast<char>('0' + label);
    else
        std::printf("%s", kLabelError);
    if (index >= 0)
        name += "_" + std::to_string(index);
    return name + ".korres";
}

std::string CFem3dRunWrapper::korres_name_couple(int analysis)
{
    std::string name = system->case_name();
    // A name from the table wins and the formulation is then not looked at. For a case "coil",
    // coupling type 2 with a first sub-system of problem type 4 gives coilhct.korres for analysis
    // 1.
    if (const char* part = coupled_name_part(coupling, analysis))
        return name + part + ".korres";
    // Without a coupling record the problem falls in the table's last row.
    if ((analysis == 0 || analysis == 1) && system->formulation == 1)
        name += "1";
    else
        std::printf("%s", kLabelError);
    return name + ".korres";
}

// The buffer must hold 256 bytes; a longer name throws before anything is copied.
void CFem3dRunWrapper::get_korres_fname(char* buffer, int index)
{
    copy_name(buffer, korres_name(index));
}

void CFem3dRunWrapper::get_korres_fname_couple(char* buffer, int analysis)
{
    copy_name(buffer, korres_name_couple(analysis));
}

int CFem3dRunWrapper::restore_solution(int analysis, int index)
{
    if (mesh)
        mesh->require_facets();
    if (system == nullptr || mesh == nullptr)
        throw yException3D(kRestoreType, kMissingFileCode,
                           "Error: Unable to open the solution file *.korres!");
    // Only one of the two arguments counts: analysis for a coupled system, index for any other.
    // Both name methods read system, so it has to be tested before this line.
    const std::string name = system->is_coupled ? korres_name_couple(analysis) : korres_name(index);
    // The pointer also closes the file when the reader throws, and its deleter is not run on a
    // failed open.
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(name.c_str(), "r"), &std::fclose);
    if (!file)
        throw yException3D(kRestoreType, kMissingFileCode,
                           "Error: Unable to open the solution file *.korres!");
    const int type = system->problem_type;
    // Done before reading, so the unknowns are set when read_solution_file allocates the solution
    // vectors on this mesh. Types in neither range keep the counts they have.
    if (is_mechanical(type))
        set_unknowns(*mesh, 3);
    else if (type >= 22 && type <= 24)
        set_unknowns(*mesh, 4);
    read_solution_file(file.get());
    return 0;
}

// Walks the file with two states. Outside a block it looks for PARAMS and LABEL; inside one,
// section keywords go to the current solution's readers. Here i is the number of the current block
// and moves together with current.
void CFem3dRunWrapper::read_solution_file(FILE* file)
{
    if (system->solution_list == nullptr)
        system->solution_list = new fem3d_SolutionList;
    fem3d_SolutionList& list = *system->solution_list;
    const int type = system->problem_type;
    // A motion that steps itself stored one block a position, each
    // labelled 0 (its parameter is no sweep); a remeshed position's values
    // are read on its own mesh.
    const int positions = voluna::detail::motion_positions(*system);
    // Read live: the "PARAMS" line sets a sweep's combinations.
    const auto blocks = [&] { return positions > 0 ? positions : list.n_combinations; };
    const bool remeshed = positions > 0 && system->motions->head->remesh();
    std::unique_ptr<voluna::detail::MotionPose> pose;
    const auto pose_at = [&](int position) {
        // The old pose must end before the next one is built; the assignment alone would construct
        // the second while the first still existed.
        pose.reset();
        if (remeshed)
            pose = std::make_unique<voluna::detail::MotionPose>(*system, *mesh, position);
    };
    // An empty list gets its first solution here, so current is never null below.
    if (list.head == nullptr) {
        list.head = list.tail = new fem3d_Solution;
        list.head->set_id(0);
    }
    fem3d_Solution* current = list.head;
    current->solution_vector_allocation(mesh, type);
    int i = 0;
    bool in_block = false;
    std::string line;
    std::string_view first;
    // Ends the block being read and makes the next solution current.
    const auto end_block = [&] {
        in_block = false;
        // After the last block current stays put and i equals the block count, which makes the
        // LABEL branch refuse more. With 3 blocks, a fourth LABEL meets i = 3 and throws.
        if (++i >= blocks())
            return;
        // Solutions already in the chain are reused and only lacking ones are appended, with head,
        // tail and back links kept in step.
        fem3d_Solution* next = current->next;
        if (next == nullptr) {
            next = new fem3d_Solution;
            current->next = next;
            next->previous = current;
            list.tail = next;
        }
        // Comes before the allocation, which is given the mesh and so must find it in the state of
        // position i.
        pose_at(i);
        next->solution_vector_allocation(mesh, type);
        current = next;
    };
    while (next_line(file, line, first)) {
        if (in_block) {
            if (const Section* s = section_of(first)) {
                (current->*(s->read))(file, mesh);
                continue;
            }
            // Any other line closes the block and is then tested below itself, so a LABEL directly
            // after the values is not lost.
            end_block();
        }
        if (starts(first, "PARAMS", 6)) {
            if (positions == 0)
                list.allocate_labels(system->parameters);
        } else if (starts(first, "LABEL", 5)) {
            if (i >= blocks())
                label_mismatch();
            current->set_id(i);
            // Offset just past the word: 5 when the line begins with LABEL, 7 with two blanks
            // before it.
            const int position = static_cast<int>(first.data() - line.data() + first.size());
            // This type writes the block number and then a value: the block with i = 2 must read
            // 2, and the number after it becomes label_value.
            if (type == 19) {
                int next = 0;
                if (Fem3d_Mesh::get_integer(line.c_str(), position, &next) != i)
                    label_mismatch();
                current->label_value = Fem3d_Mesh::get_double(line.c_str(), next, &next);
            } else if (list.n_swept > 0 && list.labels &&
                       label_number(line, position) != list.labels[i][0]) {
                label_mismatch();
            }
            in_block = true;
        }
    }
    // The file may end inside a block, with no further line to close it.
    if (in_block)
        end_block();
    pose.reset();
}

// The same block walk over solutions that already exist: it creates and allocates none, and
// returns without reading when there is no first one. The number after LABEL is not compared; only
// the count of blocks is checked.
void CFem3dRunWrapper::read_source_file(FILE* file)
{
    if (system == nullptr || system->solution_list == nullptr ||
        system->solution_list->head == nullptr)
        return;
    fem3d_SolutionList& list = *system->solution_list;
    fem3d_Solution* current = list.head;
    int i = 0;
    bool in_block = false;
    std::string line;
    std::string_view first;
    while (next_line(file, line, first)) {
        if (in_block) {
            if (starts(first, "NODAL_REAL", 10)) {
                current->read_nodal_solution_real(file, mesh);
                continue;
            }
            // Here EDGE_REAL carries source values. In the solution file the same keyword means
            // the edge solution, and SRC_EDGE_REAL the source.
            if (starts(first, "EDGE_REAL", 9)) {
                current->read_edge_source_real(file, mesh);
                continue;
            }
            in_block = false;
            if (++i < list.n_combinations && current->next)
                current = current->next;
        }
        if (starts(first, "LABEL", 5)) {
            if (i >= list.n_combinations)
                label_mismatch();
            current->set_id(i);
            in_block = true;
        }
    }
}

int CFem3dRunWrapper::restore_source(int)
{
    if (system == nullptr)
        return 0;
    // Cleared first, so the flag reflects the present sources and not an earlier call. Type 4 can
    // set it again but is left out of the add_source step below, which needs type 2 or 3 and
    // formulation 1.
    system->circuit_sources = false;
    const int type = system->problem_type;
    const bool magnetic = type >= 2 && type <= 4;
    if (magnetic && system->source_list)
        for (const fem_Source* s : system->source_list->sources)
            if (s && (s->type() == 1 || s->type() == 2))
                system->circuit_sources = true;
    // The h-oriented steps store each record with its scaled source part.
    if (system->circuit_sources && magnetic && type != 4 && system->formulation == 1 &&
        system->solution_list && system->solution_list->head)
        system->solution_list->head->add_source = 1;
    return 0;
}
