// Result files of the 3-D writer: every file name it forms, the .korres
// header and body byte for byte (printf as the reference for the number
// forms), the sweep header and label lines, the VTK geometry read back by
// VTK, and the refusal of a file that cannot be made.
#include "box_mesh.h"
#include "mesh_reading.h"
#include "temp_folder.h"

#include "Fem3d_Mesh.h"
#include "Fem3d_Sys.h"
#include "Fem_Spline.h"
#include "fem3d_Domain.h"
#include "fem3d_DomainList.h"
#include "fem3d_Edge.h"
#include "fem3d_EdgeList.h"
#include "fem3d_Element.h"
#include "fem3d_ElementList.h"
#include "fem3d_Facet.h"
#include "fem3d_FacetList.h"
#include "fem3d_Point.h"
#include "fem3d_PointList.h"
#include "fem3d_RgstSolution.h"
#include "fem3d_Solution.h"
#include "fem3d_SolutionList.h"
#include "fem_Material.h"
#include "fem_Param.h"
#include "fem_Source.h"
#include "yException3D.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The tetrahedra share the face of nodes 1, 2 and 3. Their centroids are (1/4, 1/4, 1/4) and (1/2,
// 1/2, 1/2), and nodes 0 and 4 each touch one element only. Expected values further down are
// computed from these facts, so a change of a node here changes them too.
const char* const kTwoTetra =
    "Node {5}\n 0 0 0 0\n 1 1 0 0\n 2 0 1 0\n 3 0 0 1\n 4 1 1 1\n"
    "Element {2}\n 0 TETLIN 1 0 1 2 3 0 0 0 0\n 1 TETLIN 1 1 2 3 4 0 0 0 0\n";

// Binary mode keeps the bytes as they were written, which the exact comparisons rely on. A file
// that cannot be opened gives an empty string, so the comparison in the caller fails instead of
// this helper.
std::string slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The format must take an int and then a double, in that order. The result is cut at 63
// characters, which is ample for "%d %15.8e ".
std::string printf_text(const char* format, int id, double v)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, id, v);
    return buffer;
}

// A system, a two-tetrahedron mesh and its solution list, with the case
// path in a temporary folder.
struct KorresCase {
    // The folder is declared before the path because members are initialised in declaration order
    // and the path is built from the folder.
    ombrelix_test::TempFolder dir;
    std::string base = (dir.path() / "case").string();
    std::unique_ptr<Fem3d_Mesh> mesh = voluna_test::read_prbmsh_text(kTwoTetra);
    Fem3d_Sys sys{0};

    // With box_cubes left at 0 the two tetrahedra stay. A positive count replaces them by a box
    // mesh, and this must happen before the solution is allocated, since its vectors are allocated
    // from the mesh held at that moment.
    explicit KorresCase(int problem_type, int box_cubes = 0)
    {
        if (box_cubes > 0) {
            const std::string path = (dir.path() / "box.prbmsh").string();
            voluna_test::write_box_prbmsh(path, box_cubes, 1.0);
            mesh = voluna_test::read_prbmsh_file(path);
        }
        sys.problem_type = problem_type;
        sys.solution_list = new fem3d_SolutionList;
        // The parameter list is still empty here, and the header then reports one solution and no
        // parameters. A test that adds parameters has to call this again.
        sys.solution_list->allocate_labels(sys.parameters);
        auto* s = new fem3d_Solution;
        s->set_id(0);
        s->solution_vector_allocation(mesh.get(), problem_type);
        // Head and tail are set to the same solution, a list of one. The sweep test extends the
        // list from this head.
        sys.solution_list->head = sys.solution_list->tail = s;
    }
    fem3d_Solution& first() { return *sys.solution_list->head; }
    // The label only goes into the file's name. The LABEL line in the body comes from the solution
    // list, so write(1) still yields "LABEL 0".
    std::string write(int label)
    {
        fem3d_RgstSolution r(base.c_str(), &sys, mesh.get());
        r.open_field_file_korres(label, false);
        r.register_field_korres(sys.solution_list);
        r.close_field_file();
        // The file is read only after the writer has closed it, otherwise buffered output could be
        // absent from the text.
        return slurp(r.file_name);
    }
};

struct NameCase {
    const char* what;
    int kind;
    const char* field;
    const char* energy;
    const char* error;
};

// Kinds 3, 4 and 9 have no suffix of their own and fall back to the plain "b.sol". The scalar kind
// is mixed: its field and error names carry the suffix, its energy name does not.
const NameCase kKinds[] = {
    {"scalar", 0, "b_scalar_potential.sol", "b.sol", "b_scalar_potential.sol"},
    {"one form", 1, "b_one_form_field.sol", "b_one_form_energy.sol", "b_one_form_energy_error.sol"},
    {"two form", 2, "b_two_form_field.sol", "b_two_form_energy.sol", "b_two_form_energy_error.sol"},
    {"kind 3", 3, "b.sol", "b.sol", "b.sol"},
    {"kind 4", 4, "b.sol", "b.sol", "b.sol"},
    {"h one", 5, "b_h_one_f_t.sol", "b_h_one_f_energy.sol", "b_h_one_f_energy_error.sol"},
    {"h two", 6, "b_h_two_f_t.sol", "b_h_two_f_energy.sol", "b_h_two_f_energy_error.sol"},
    {"e one", 7, "b_e_one_f_t.sol", "b_e_one_f_energy.sol", "b_e_one_f_energy_error.sol"},
    {"e two", 8, "b_e_two_f_t.sol", "b_e_two_f_energy.sol", "b_e_two_f_energy_error.sol"},
    {"other", 9, "b.sol", "b.sol", "b.sol"},
};

TEST(ResultNames, KindsGiveTheirFieldEnergyAndErrorSuffixes)
{
    for (const NameCase& c : kKinds) {
        SCOPED_TRACE(c.what);
        // One writer forms all three names in turn, so each call has to build the name from the
        // base again. If a call appended to the last name, kind 1 would give a chain of suffixes
        // instead of "b_one_form_energy.sol".
        fem3d_RgstSolution r("b", c.kind);
        r.field_file_name();
        EXPECT_EQ(r.file_name, c.field);
        r.energy_file_name();
        EXPECT_EQ(r.file_name, c.energy);
        r.err_file_name();
        EXPECT_EQ(r.file_name, c.error);
    }
}

struct KorresNameCase {
    const char* what;
    int label;
    bool source;
    int subproblem;
    const char* name;
};

TEST(ResultNames, KorresVtkAndCoupledNames)
{
    // Only labels 0 and 1 put a digit in the name. A source file drops the digit whatever its
    // label, and a sub-problem of 0 or more adds "_n" before the extension, while -1 adds nothing:
    // label 0 as a source of sub-problem 3 gives "case_3.korsrc".
    const KorresNameCase cases[] = {
        {"label 0", 0, false, -1, "case0.korres"},
        {"label 1", 1, false, -1, "case1.korres"},
        {"label 2 has no digit", 2, false, -1, "case.korres"},
        {"sub-problem 0", 1, false, 0, "case1_0.korres"},
        {"source", 1, true, -1, "case.korsrc"},
        {"source of sub-problem 3", 0, true, 3, "case_3.korsrc"},
    };
    Fem3d_Mesh mesh;
    for (const KorresNameCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The sub-problem number reaches the name through the mesh, so it is set before the writer
        // is made. The system pointer is null throughout, as none of these names needs one.
        mesh.subproblem = c.subproblem;
        fem3d_RgstSolution r("case", nullptr, &mesh);
        r.field_file_name_korres(c.label, c.source);
        EXPECT_EQ(r.file_name, c.name);
    }
    fem3d_RgstSolution r("case", nullptr, &mesh);
    // The index picks a part of the coupled code: 0 the part after "mp-", 1 the part after that.
    // Index 2 gives no part but keeps the extension, while an unknown code leaves the bare base
    // name with no extension at all.
    const struct {
        const char* code;
        int index;
        const char* name;
    } coupled[] = {{"mp-sc-hct", 0, "casesc.korres"},
                   {"mp-sc-hct", 1, "casehct.korres"},
                   {"mp-qms-hct", 0, "caseqms.korres"},
                   {"mp-ms-hcs", 1, "casehcs.korres"},
                   {"mp-ms-elst", 2, "case.korres"},
                   {"mp-qmst-elst", 0, "caseqmst.korres"},
                   {"mp-unknown", 0, "case"}};
    for (const auto& c : coupled) {
        SCOPED_TRACE(c.code);
        r.field_file_name_korres_couple(0, nullptr, c.index, c.code);
        EXPECT_EQ(r.file_name, c.name);
    }
    // A number of -1 means an unnumbered file, whereas 0 is a real number and gives "_0". The same
    // writer forms all three names, so no number may linger from the call before.
    r.field_file_name_vtk(-1);
    EXPECT_EQ(r.file_name, "case.vtk");
    r.field_file_name_vtk(0);
    EXPECT_EQ(r.file_name, "case_0.vtk");
    r.field_file_name_vtk(12);
    EXPECT_EQ(r.file_name, "case_12.vtk");
}

TEST(KorresFile, ElectrostaticPotentialsByteForByte)
{
    KorresCase c(0);
    // The values cover the width of "%15.8e": 0.25 is padded by one blank, -0.5 fills all 15
    // characters with its sign, and 1e-300 fills them with its three-digit exponent. One third
    // shows the rounding of the last digit.
    const double values[] = {0.0, 0.25, -0.5, 1.0 / 3.0, 1e-300};
    for (int j = 0; j < 5; ++j)
        c.first().nodal[j] = values[j];
    std::string body = "\nLABEL 0 \nNODAL_REAL\n";
    // All five points are expected, also point 0 with its value of zero. The real nodal block does
    // not leave zeros out, unlike the edge block in the next test.
    for (int j = 0; j < 5; ++j)
        body += printf_text("%d %15.8e ", j, values[j]);
    body += "\n";
    EXPECT_EQ(c.write(0),
              "VERSION {V2.0}\n\nVTYPE {NODAL_REAL 1}\nNrDOF {5}\nVAR {Potential(v)}\n\n"
              "Nr_solutions     1\nPARAMS\nNr_params     0\n\n" +
                  body);
}

TEST(KorresFile, EdgeBlocksSkipZerosAndBreakEveryTenEntries)
{
    // Magnetostatic vector potential on one cube (19 edges): "EDGE_REAL"
    // and an empty "SRC_EDGE_REAL".
    KorresCase c(2, 1);
    fem3d_Solution& s = c.first();
    // Edge 4 is the one zero and has to be left out of the block. The other values are j + 0.5, so
    // none of them is zero by accident and each shows which edge it belongs to.
    for (int j = 0; j < s.n_edges; ++j)
        s.edge[j] = j == 4 ? 0.0 : j + 0.5;
    std::string edges;
    int count = 0;
    for (int j = 0; j < s.n_edges; ++j) {
        if (j == 4)
            continue;
        // The break depends on the entries written, not on the edge number. With edge 4 left out,
        // edges 0 to 3 and 5 to 10 are the first ten, so the backslash comes before edge 11.
        // Placing it before an entry also means that no break follows the last one.
        if (count > 0 && count % 10 == 0)
            edges += "\\\n";
        edges += printf_text("%d %15.8e ", j, j + 0.5);
        ++count;
    }
    // Label 1 is used in the file's name here, yet the body below is expected to begin with "LABEL
    // 0", the row of the only solution.
    const std::string text = c.write(1);
    EXPECT_NE(text.find("VTYPE {EDGE_REAL 1}\nNrDOF {19}\nVAR {Magnetic Vector Potential(a)}\n"),
              std::string::npos);
    EXPECT_NE(text.find("\nLABEL 0 \nEDGE_REAL\n" + edges + "\nSRC_EDGE_REAL\n\n"),
              std::string::npos)
        << text;
}

TEST(KorresFile, NodalComplexBreaksBeforeEveryTenthEntryAndKeepsHalfZeroPairs)
{
    KorresCase c(5);
    fem3d_Solution& s = c.first();
    // A point is left out only when both of its parts are zero. Point 1 has just a real part and
    // point 3 just an imaginary one, so both are written as full pairs, while points 0, 2 and 4 do
    // not appear.
    s.nodal[1] = 2.0; // imaginary part zero: still written
    s.nodal_imag[3] = -1.0;
    const std::string text = c.write(0);
    EXPECT_NE(text.find("VTYPE {NODAL_COMPLEX 1}\nNrDOF {5}\nVAR {Potential(v)}\n"),
              std::string::npos);
    EXPECT_NE(text.find("NODAL_COMPLEX\n1 ( 2.00000000e+00  0.00000000e+00 ) 3 ( 0.00000000e+00 "
                        "-1.00000000e+00 ) \n"),
              std::string::npos)
        << text;
}

TEST(KorresFile, TwoParameterSweepHeaderAndFirstColumnLabels)
{
    // The sweep has two bound parameters of 2 and 3 samples, so 2 x 3 = 6 combinations. The third
    // parameter stands between them and is not bound, which shows that the header's count and its
    // name line pass over it.
    KorresCase c(0);
    fem_Param* a = new fem_Param;
    a->set_name("gap");
    a->is_bound = true;
    a->set_num_samples(2);
    a->sampling("equal-spaced", nullptr, 0);
    fem_Param* fixed = new fem_Param;
    fixed->set_name("fixed");
    fem_Param* b = new fem_Param;
    b->set_name("volt");
    b->is_bound = true;
    b->set_num_samples(3);
    b->sampling("equal-spaced", nullptr, 0);
    c.sys.parameters = {a, fixed, b};
    fem3d_SolutionList& list = *c.sys.solution_list;
    // The labels made in the constructor belong to an empty parameter list, so they are allocated
    // again now that the parameters are in place.
    list.allocate_labels(c.sys.parameters);
    fem3d_Solution* cursor = list.head;
    // The count starts at 1 because the constructor already put the first solution in the list.
    // Five more make the six of the sweep.
    for (int i = 1; i < list.n_combinations; ++i)
        list.allocate_next_solution(cursor, c.mesh.get(), 0);
    const std::string text = c.write(0);
    EXPECT_NE(text.find("Nr_solutions     6\nPARAMS\nNr_params     2\ngap     2 \\ volt     3\n\n"),
              std::string::npos)
        << text;
    // Rows of the odometer, the first parameter fastest: 0 1 0 1 0 1.
    std::string labels;
    // From each "LABEL" six characters are skipped, the word and its blank, and two are taken: the
    // digit and the blank after it. This holds for labels of one digit only, which is enough for
    // samples 0 and 1.
    for (std::size_t at = text.find("LABEL"); at != std::string::npos;
         at = text.find("LABEL", at + 1))
        labels += text.substr(at + 6, 2);
    EXPECT_EQ(labels, "0 1 0 1 0 1 ");
}

TEST(KorresFile, ProblemWithoutHeaderRowWritesOnlyLabelLines)
{
    // For problem type 18 the VTYPE, NrDOF and VAR lines are all absent, and the label line has no
    // block of values after it. The version, the solution count and the parameter section are
    // still written.
    KorresCase c(18);
    EXPECT_EQ(c.write(0),
              "VERSION {V2.0}\n\n\nNr_solutions     1\nPARAMS\nNr_params     0\n\n\nLABEL 0 \n");
}

TEST(ResultFiles, UncreatableFileIsRefusedWithItsName)
{
    KorresCase c(0);
    // The folder "missing" is never made, so opening a file for writing inside it fails whatever
    // the rights of the user who runs the test.
    const std::string base = (c.dir.path() / "missing" / "case").string();
    fem3d_RgstSolution r(base.c_str(), &c.sys, c.mesh.get());
    try {
        r.open_field_file_korres(0, false);
        // FAIL leaves the test function by a return, so the handler below does not take it for the
        // refusal.
        FAIL() << "no exception";
    } catch (const yException3D& e) {
        EXPECT_EQ(e.type, 10);
        EXPECT_NE(e.message.find(base + "0.korres"), std::string::npos) << e.message;
    }
    // The handle stays null after the refusal, so nothing can later write to or close a file that
    // was never opened.
    EXPECT_EQ(r.file, nullptr);
    // The VTK and text openers are separate calls from the .korres one, and each has to refuse by
    // itself. They are run on writers built from a base name and a kind, without a system or a
    // mesh.
    fem3d_RgstSolution vtk(base.c_str(), 0);
    EXPECT_THROW(vtk.open_field_file_vtk(1), yException3D);
    fem3d_RgstSolution text(base.c_str(), 1);
    EXPECT_THROW(text.open_field_file(), yException3D);
}

TEST(ResultFiles, ElementFieldHeadersAndCircuitTable)
{
    ombrelix_test::TempFolder dir;
    const std::string base = (dir.path() / "c").string();
    // Kind 0 has only the step count. Kind 4 is announced as a nodal solution, kinds 6 and 7 as
    // element solutions. The PrbFile line holds the base path as given, without any suffix or
    // extension, while the step count is the third constructor argument.
    const struct {
        int kind;
        std::string text;
    } cases[] = {
        {0, "TimeSteps 2\n"},
        {4, "NodalSolution\nPrbFile " + base + "\nQuantities 1 VectorPotential\nTimeSteps 2\n"},
        {7, "ElementSolution\nPrbFile " + base + "\nQuantities 1 OneFormField\nTimeSteps 2\n"},
        {6, "ElementSolution\nPrbFile " + base + "\nQuantities 1 TwoFormField\nTimeSteps 2\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        fem3d_RgstSolution r(base.c_str(), c.kind, 2);
        r.open_field_file();
        r.close_field_file();
        EXPECT_EQ(slurp(r.file_name), c.text);
    }
    fem3d_RgstSolution r(base.c_str(), 1);
    // This call opens the circuit file itself, so there is no separate open before it. It forms
    // the name from the base and writes the line with the stop time and the step; the rows of
    // currents follow.
    r.register_circuit_current(0.02, 0.001);
    // The outer values 9.0 and 7.0 are markers. With the arguments 1 and 2 only the two middle
    // currents may appear in the row.
    const double currents[] = {9.0, 1.5, -2.0, 7.0};
    r.write_transient_current(currents, 1, 2);
    r.close_field_file();
    EXPECT_EQ(r.file_name, base + "_Circuit_Current.txt");
    EXPECT_EQ(slurp(r.file_name), "stop_time= 0.020000 , dt= 0.001000 \n1.500000   -2.000000   \n");
}

// Reads a legacy VTK file with the Debian VTK module and prints points,
// cells, the type of the last cell, point arrays, cell arrays, error code.
std::string read_by_vtk(const ombrelix_test::TempFolder& dir, const std::string& vtk)
{
    const std::string script = (dir.path() / "read.py").string();
    // The stream is a temporary and is destroyed at the end of this statement, which flushes and
    // closes the script before Python is started on it.
    std::ofstream(script)
        << "import sys, vtk\n"
           "r = vtk.vtkUnstructuredGridReader()\n"
           "r.SetFileName(sys.argv[1])\n"
           "r.ReadAllScalarsOn(); r.ReadAllVectorsOn()\n"
           "r.Update()\n"
           "g = r.GetOutput()\n"
           "print(g.GetNumberOfPoints(), g.GetNumberOfCells(), g.GetCellType(g.GetNumberOfCells() "
           "- 1),"
           " g.GetPointData().GetNumberOfArrays(), g.GetCellData().GetNumberOfArrays(),"
           " int(r.GetErrorCode()))\n";
    // Error output is merged into the standard output, so a warning or a failed import becomes
    // part of the returned text and the comparison shows it.
    const std::string command = "/usr/bin/python3 " + script + " " + vtk + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return "no pipe";
    // At most 511 bytes are read, and the buffer starts as zeros. The expected answer is one short
    // line; a long error text is cut, but it still differs from that line.
    char out[512] = {};
    const std::size_t n = std::fread(out, 1, sizeof out - 1, pipe);
    pclose(pipe);
    return std::string(out, n);
}

TEST(VtkFile, TwoTetrahedraGoldenFileReadByVtk)
{
    KorresCase c(0);
    // The writer multiplies the coordinates by this factor. Node 4 at (1, 1, 1) is therefore
    // expected at (2, 2, 2).
    c.mesh->scaling_factor = 2.0;
    for (int j = 0; j < 5; ++j)
        c.mesh->points->solution[j] = 0.5 * j;
    // This force is for the second file of the test. Point 4 is the last point, so its row must
    // stand directly before the next section, which the search further down uses.
    c.mesh->points->get_point_from_id(4)->force[2] = -1.5;
    fem3d_RgstSolution r(c.base.c_str(), &c.sys, c.mesh.get());
    r.open_field_file_vtk(-1);
    r.register_mesh_vtk();
    r.register_mask_vtk();
    r.register_scalar_potential_vtk(-1, 1.0, 0);
    r.close_field_file();
    // In "CELLS 2 10" the second number counts all integers of the section: two cells of four
    // corners plus one leading count each, 2 x 5 = 10. Type 10 is VTK's tetrahedron. The title
    // line is the base path without the file's number.
    const std::string golden =
        "# vtk DataFile Version 2.0\n" + c.base +
        "\nASCII\n\nDATASET UNSTRUCTURED_GRID\nPOINTS 5 double\n"
        "0.000000e+00  0.000000e+00  0.000000e+00\n"
        "2.000000e+00  0.000000e+00  0.000000e+00\n"
        "0.000000e+00  2.000000e+00  0.000000e+00\n"
        "0.000000e+00  0.000000e+00  2.000000e+00\n"
        "2.000000e+00  2.000000e+00  2.000000e+00\n"
        "\nCELLS 2 10\n4   0  1  2  3\n4   1  2  3  4\n"
        "\nCELL_TYPES  2\n10\n10\n"
        "\nCELL_DATA   2\nSCALARS   mask   int\nLOOKUP_TABLE default\n1\n1\n"
        "\nPOINT_DATA   5\nSCALARS  Phi   double\nLOOKUP_TABLE default\n"
        "0.000000e+00\n5.000000e-01\n1.000000e+00\n1.500000e+00\n2.000000e+00\n";
    EXPECT_EQ(slurp(r.file_name), golden);
    // In order: five points, two cells, last cell type 10, one point array (Phi), one cell array
    // (mask) and error code 0.
    EXPECT_EQ(read_by_vtk(c.dir, r.file_name), "5 2 10 1 1 0\n");

    const std::string force_base = c.base + "_force";
    fem3d_RgstSolution f(force_base.c_str(), &c.sys, c.mesh.get());
    f.open_field_file_vtk(0);
    f.register_mesh_vtk();
    int unread = 0; // the writer takes the force object and never reads it
    f.register_nodal_force_vtk(reinterpret_cast<fem3d_Force&>(unread));
    f.close_field_file();
    const std::string forces = slurp(f.file_name);
    EXPECT_NE(
        forces.find(
            "\nPOINT_DATA   5\nVECTORS   F   double\n0.000000e+00 0.000000e+00 0.000000e+00 \n"),
        std::string::npos);
    EXPECT_NE(forces.find("0.000000e+00 0.000000e+00 -1.500000e+00 \n\nVECTORS   FC   double\n"),
              std::string::npos);
    // Both F and FC count as point arrays, and no mask was registered for this file, hence 2 and
    // 0.
    EXPECT_EQ(read_by_vtk(c.dir, f.file_name), "5 2 10 2 0 0\n");
}

TEST(VtkFile, PrismAndHexahedronGetTheirOwnCells)
{
    const std::string nodes = "Version {2}\nNode {8}\n0 0 0 0\n1 1 0 0\n2 1 1 0\n3 0 1 0\n4 0 0 "
                              "1\n5 1 0 1\n6 1 1 1\n7 0 1 1\n";
    // The cell section's second number is the corner count plus one: 7 for the prism and 9 for the
    // hexahedron. VTK's types are 13 for the wedge and 12 for the hexahedron. All eight nodes are
    // written in both cases, although the prism uses six. The search text stops before the corner
    // numbers.
    const struct {
        const char* what;
        std::string element;
        const char* cells;
        const char* read;
    } cases[] = {
        {"prism", "0 PSMLIN 1 0 1 3 4 5 7 1 2 3 4 5 9 9 9 9 9 9 9 9 9\n", "\nCELLS 1 7\n6   ",
         "8 1 13 0 0 0\n"},
        {"hexahedron", "0 HEXLIN 1 0 1 2 3 4 5 6 7 1 2 3 4 5 6 8 8 8 8 8 8 8 8 8 8 8 8\n",
         "\nCELLS 1 9\n8   ", "8 1 12 0 0 0\n"},
    };
    ombrelix_test::TempFolder dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto mesh = voluna_test::read_prbmsh_text(nodes + "Element {1}\n " + c.element);
        const std::string base = (dir.path() / c.what).string();
        // The geometry section needs only the mesh, so the system is null here.
        fem3d_RgstSolution r(base.c_str(), nullptr, mesh.get());
        r.open_field_file_vtk(-1);
        r.register_mesh_vtk();
        r.close_field_file();
        EXPECT_NE(slurp(r.file_name).find(c.cells), std::string::npos);
        EXPECT_EQ(read_by_vtk(dir, r.file_name), c.read);
    }
}

// A VTK file numbered `number` of the case: mesh, then the given sections.
std::string write_vtk(KorresCase& c, int number,
                      const std::function<void(fem3d_RgstSolution&)>& sections)
{
    // The mesh section has to come before the caller's sections, because a legacy VTK file takes
    // point and cell data only after the geometry they belong to. Each call makes a new writer, so
    // no state passes from one numbered file to the next.
    fem3d_RgstSolution r(c.base.c_str(), &c.sys, c.mesh.get());
    r.open_field_file_vtk(number);
    r.register_mesh_vtk();
    sections(r);
    r.close_field_file();
    return slurp(r.file_name);
}

// Edge values of A = 1/2 B0 x r (metres) on the two tetrahedra (scale 2):
// each cell's curl is B0, exactly; a magnet adds mu M. The one-form writer
// with code 2 multiplies by mu and divides by s.
TEST(VtkFile, FluxDensityFieldsOfTwoTetrahedraWithAMagnet)
{
    KorresCase c(2);
    Fem3d_Mesh& mesh = *c.mesh;
    mesh.scaling_factor = 2.0;
    const double s = mesh.scaling_factor;
    const double b0[3] = {0.5, -0.25, 2.0};
    // An edge value is the integral of A along the edge. A is linear in the position, so its value
    // at the midpoint times the edge vector gives this integral exactly. Both the midpoint and the
    // edge vector are scaled to metres.
    for (const fem3d_Edge* e = mesh.edges->head; e; e = e->next) {
        const fem3d_Point* p = e->p[0];
        const fem3d_Point* q = e->p[1];
        const double m[3] = {0.5 * s * (p->x + q->x), 0.5 * s * (p->y + q->y),
                             0.5 * s * (p->z + q->z)};
        const double a[3] = {0.5 * (b0[1] * m[2] - b0[2] * m[1]),
                             0.5 * (b0[2] * m[0] - b0[0] * m[2]),
                             0.5 * (b0[0] * m[1] - b0[1] * m[0])};
        // The sign follows the direction from the edge's first point to its second. Taking the
        // points the other way round would flip the value and spoil the curl.
        mesh.edges->solution[e->id] =
            s * (a[0] * (q->x - p->x) + a[1] * (q->y - p->y) + a[2] * (q->z - p->z));
    }
    // Domain 1 holds both tetrahedra and a magnet M = (0, 0, 1000) A/m.
    auto* domain = new fem3d_Domain;
    domain->id = 1;
    fem_Material material(3);
    material.set_permeability(2.0);
    domain->set_material(&material);
    fem_Source magnet(3);
    magnet.set_type(6);
    magnet.set_value(2, 1000.0);
    if (mesh.domains == nullptr)
        mesh.domains = new fem3d_DomainList;
    mesh.domains->add_domain(domain);
    for (fem3d_Element* el = mesh.elements->head; el; el = el->next)
        el->domain = domain;
    // The permeability is read back from the material, not computed here, so the expected numbers
    // use the value that the material hands out, to the last digit.
    const double mu = material.get_material(short{2});

    // Files 1 and 2 are written before the magnet is attached, so they show the field of the edge
    // values alone. The last argument selects the form: 0 gives the magnitude Bmag at the points,
    // 1 gives vectors B per cell.
    const std::string text_bmag =
        write_vtk(c, 1, [](fem3d_RgstSolution& r) { r.register_one_form_field_vtk(2, 0.0, 0); });
    const std::string text_vectors =
        write_vtk(c, 2, [](fem3d_RgstSolution& r) { r.register_one_form_field_vtk(2, 0.0, 1); });
    domain->sources.push_back(&magnet);
    const std::string text_b = write_vtk(c, 3, [](fem3d_RgstSolution& r) {
        r.register_two_form_field_vtk(2, 0.0);
        r.register_scalar_b_vtk();
    });
    // The magnet is a local object of this test and is destroyed before the case and its mesh. The
    // domain must drop its address while the magnet still exists.
    domain->sources.clear();
    for (fem3d_Element* el = mesh.elements->head; el; el = el->next)
        el->domain = nullptr;

    // The blank before the line end is part of the writer's format, and the searches below compare
    // it as well.
    auto line3 = [](const double* v) {
        char t[96];
        std::snprintf(t, sizeof t, "%e %e %e \n", v[0], v[1], v[2]);
        return std::string(t);
    };
    auto line1 = [](double v) {
        char t[32];
        std::snprintf(t, sizeof t, "%e\n", v);
        return std::string(t);
    };
    // One-form field of edge values alone: A at the barycentre, times mu;
    // A(c) = 1/2 B0 x c with the centroids s (1/4, 1/4, 1/4), s (1/2, 1/2, 1/2).
    double h[2][3];
    // Each centroid has three equal coordinates, so a single number cc serves for x, y and z: 2 x
    // 0.25 = 0.5 and 2 x 0.5 = 1. For the first cell the x component is mu x 0.5 x (-0.25 x 0.5 -
    // 2 x 0.5) = -0.5625 mu.
    for (int k = 0; k < 2; ++k) {
        const double cc = s * (k == 0 ? 0.25 : 0.5);
        h[k][0] = mu * 0.5 * (b0[1] * cc - b0[2] * cc);
        h[k][1] = mu * 0.5 * (b0[2] * cc - b0[0] * cc);
        h[k][2] = mu * 0.5 * (b0[0] * cc - b0[1] * cc);
    }
    auto magnitude = [](const double* v) {
        return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    };
    // Point 0 touches the first tetrahedron only, point 4 the second.
    const std::string bmag = "\nPOINT_DATA   5\nSCALARS   Bmag   double\nLOOKUP_TABLE default\n" +
                             line1(magnitude(h[0]));
    EXPECT_NE(text_bmag.find(bmag), std::string::npos) << text_bmag;
    const std::string last = line1(magnitude(h[1]));
    // Point 4 is the last point, so its value must end the file. Points 1, 2 and 3 belong to both
    // cells and mix the two magnitudes, and for this reason they are not compared.
    EXPECT_EQ(text_bmag.substr(text_bmag.size() - last.size()), last) << text_bmag;
    EXPECT_NE(text_vectors.find("\nVECTORS   B   double\n" + line3(h[0]) + line3(h[1])),
              std::string::npos)
        << text_vectors;

    // Only the z component gains the magnet's part, mu x 1000. Both cells lie in the magnet's
    // domain, so their vectors are equal, and any average of them at a point has the same
    // magnitude too.
    const double b[3] = {b0[0], b0[1], b0[2] + mu * 1000.0};
    const std::string b_cells = line3(b) + line3(b);
    EXPECT_NE(text_b.find("\nCELL_DATA   2\nSCALARS   mask   double\nLOOKUP_TABLE default\n1 \n1 \n"
                          "\nVECTORS   B   double\n" +
                          b_cells + "\nVECTORS   BC   double\n" + b_cells),
              std::string::npos)
        << text_b;
    const std::string bpoint = line1(magnitude(b));
    EXPECT_NE(
        text_b.find("\nPOINT_DATA   5\n\nSCALARS   B(point)   double\nLOOKUP_TABLE default\n" +
                    bpoint + bpoint + bpoint + bpoint + bpoint),
        std::string::npos)
        << text_b;
    for (int k = 1; k <= 3; ++k) {
        SCOPED_TRACE(k);
        // The first entry is a filler that lets the file number serve as the index. File 1 has one
        // point array and one cell array, file 2 has three cell arrays and no point array, and
        // file 3 has the point scalar beside mask, B and BC.
        const std::string expected[] = {"", "5 2 10 1 1 0\n", "5 2 10 0 3 0\n", "5 2 10 1 3 0\n"};
        EXPECT_EQ(read_by_vtk(c.dir, c.base + "_" + std::to_string(k) + ".vtk"), expected[k]);
    }
}

// Prisms and bricks of a 2 x 2 x 2 box (scale 0.5): the edge values of
// A = 1/2 B0 x r give B0 in every cell, the one-form vectors are mu A at the
// cell centroids, and a uniform A gives mu |A| at every point whatever the
// corner weights. VTK reads the files with wedge and hexahedron cells.
TEST(VtkFile, EdgeFieldsOfPrismsAndBricks)
{
    const double b0[3] = {0.5, -0.25, 2.0}, a0[3] = {0.3, 0.7, -0.4};
    for (const int kind : {1, 2}) {
        SCOPED_TRACE(kind == 1 ? "prisms" : "bricks");
        ombrelix_test::TempFolder dir;
        const std::string base = (dir.path() / "solid").string();
        auto mesh = voluna_test::read_prbmsh_text(voluna_test::solid_box_prbmsh_text(kind, 2, 2.0));
        const double s = 0.5;
        mesh->scaling_factor = s;
        Fem3d_Sys sys{0};
        sys.problem_type = 2;
        fem_Material material(3);
        material.set_permeability(2.0);
        const double mu = material.get_material(short{2});
        fem3d_Domain domain;
        domain.id = 1;
        domain.set_material(&material);
        for (fem3d_Element* el = mesh->elements->head; el; el = el->next)
            el->domain = &domain;
        // The mesh borrows this vector's buffer. The vector is declared after the mesh and is
        // destroyed before it, so the pointer has to be taken back before the block ends.
        std::vector<double> edge(mesh->edges->count);
        mesh->edges->solution = edge.data();
        // The field is A = c + 1/2 b x r. The first argument is a uniform part without curl, the
        // second is the curl itself, so the same helper fills both fields of this test.
        auto fill = [&](const double* c, const double* b) {
            for (const fem3d_Edge* e = mesh->edges->head; e; e = e->next) {
                const fem3d_Point* p = e->p[0];
                const fem3d_Point* q = e->p[1];
                const double m[3] = {0.5 * s * (p->x + q->x), 0.5 * s * (p->y + q->y),
                                     0.5 * s * (p->z + q->z)};
                const double a[3] = {c[0] + 0.5 * (b[1] * m[2] - b[2] * m[1]),
                                     c[1] + 0.5 * (b[2] * m[0] - b[0] * m[2]),
                                     c[2] + 0.5 * (b[0] * m[1] - b[1] * m[0])};
                edge[e->id] =
                    s * (a[0] * (q->x - p->x) + a[1] * (q->y - p->y) + a[2] * (q->z - p->z));
            }
        };
        auto write = [&](int number, const std::function<void(fem3d_RgstSolution&)>& sections) {
            fem3d_RgstSolution r(base.c_str(), &sys, mesh.get());
            r.open_field_file_vtk(number);
            r.register_mesh_vtk();
            sections(r);
            r.close_field_file();
            return slurp(r.file_name);
        };
        auto line3 = [](const double* v) {
            char t[96];
            std::snprintf(t, sizeof t, "%e %e %e \n", v[0], v[1], v[2]);
            return std::string(t);
        };
        const double zero[3] = {0.0, 0.0, 0.0};
        // Files 1 and 2 use the field with curl B0. The edge values are then overwritten with the
        // uniform field for file 3, so the writes cannot be reordered without filling again.
        fill(zero, b0);
        const std::string text_b =
            write(1, [](fem3d_RgstSolution& r) { r.register_two_form_field_vtk(2, 0.0); });
        const std::string text_h =
            write(2, [](fem3d_RgstSolution& r) { r.register_one_form_field_vtk(2, 0.0, 1); });
        fill(a0, zero);
        const std::string text_mag =
            write(3, [](fem3d_RgstSolution& r) { r.register_one_form_field_vtk(2, 0.0, 0); });
        // The edge buffer, the domain and the material all go out of scope before the mesh does.
        // Their addresses are removed here, as soon as the last file is written.
        mesh->edges->solution = nullptr;
        for (fem3d_Element* el = mesh->elements->head; el; el = el->next)
            el->domain = nullptr;

        std::string b_cells, h_cells;
        for (const fem3d_Element* el = mesh->elements->head; el; el = el->next) {
            // The centroid is the mean of the element's own corners, six for a prism and eight for
            // a brick, scaled to metres. The strings are built in list order, which is the order
            // the cell rows must have in the file.
            double c[3] = {0.0, 0.0, 0.0};
            for (int i = 0; i < el->n_vertices; ++i) {
                c[0] += s * el->vertices[i]->x / el->n_vertices;
                c[1] += s * el->vertices[i]->y / el->n_vertices;
                c[2] += s * el->vertices[i]->z / el->n_vertices;
            }
            const double h[3] = {mu * 0.5 * (b0[1] * c[2] - b0[2] * c[1]),
                                 mu * 0.5 * (b0[2] * c[0] - b0[0] * c[2]),
                                 mu * 0.5 * (b0[0] * c[1] - b0[1] * c[0])};
            b_cells += line3(b0);
            h_cells += line3(h);
        }
        EXPECT_NE(text_b.find("\nVECTORS   B   double\n" + b_cells + "\nVECTORS   BC   double\n"),
                  std::string::npos)
            << text_b;
        EXPECT_NE(text_h.find("\nVECTORS   B   double\n" + h_cells), std::string::npos) << text_h;
        // |A| is the square root of 0.09 + 0.49 + 0.16 = 0.74, about 0.860, and this times mu is
        // expected at all 3 x 3 x 3 = 27 points.
        char point[32];
        std::snprintf(point, sizeof point, "%e\n",
                      mu * std::sqrt(a0[0] * a0[0] + a0[1] * a0[1] + a0[2] * a0[2]));
        std::string points;
        for (int i = 0; i < 27; ++i)
            points += point;
        EXPECT_NE(text_mag.find("LOOKUP_TABLE default\n" + points), std::string::npos) << text_mag;
        // The box has 2 x 2 x 2 = 8 cubes. Each is one brick or is split into two prisms, which
        // gives 16.
        const int cells = kind == 1 ? 16 : 8;
        const std::string type = kind == 1 ? " 13 " : " 12 ";
        EXPECT_EQ(read_by_vtk(dir, base + "_1.vtk"),
                  "27 " + std::to_string(cells) + type + "0 3 0\n");
        EXPECT_EQ(read_by_vtk(dir, base + "_3.vtk"),
                  "27 " + std::to_string(cells) + type + "1 1 0\n");
    }
}

// A writer that holds its mesh's geometry writes, file after file, the
// bytes of one that computes it anew: the geometry section, the corner
// averages of the one-form's magnitude and its cell vectors, and the flux
// density, on tetrahedra (their held maps) and on prisms (held corners
// only), the field changed between the files as a march changes it.
TEST(VtkFile, HeldMeshGeometryWritesTheComputedBytes)
{
    for (const int kind : {0, 1}) {
        SCOPED_TRACE(kind == 0 ? "tetrahedra" : "prisms");
        ombrelix_test::TempFolder dir;
        std::string text;
        // The tetrahedral box comes as a file and the prism box as a string. Reading the file back
        // into a string lets both go through the same reader.
        if (kind == 0) {
            voluna_test::write_box_prbmsh((dir.path() / "box.prbmsh").string(), 2, 2.0);
            text = slurp((dir.path() / "box.prbmsh").string());
        } else {
            text = voluna_test::solid_box_prbmsh_text(1, 2, 2.0);
        }
        auto mesh = voluna_test::read_prbmsh_text(text);
        mesh->scaling_factor = 0.5;
        Fem3d_Sys sys{0};
        sys.problem_type = 1;
        std::vector<double> edge(static_cast<std::size_t>(mesh->edges->count) + 1);
        std::vector<double> nodal(static_cast<std::size_t>(mesh->points->count) + 1);
        mesh->edges->solution = edge.data();
        mesh->points->solution = nodal.data();
        // The sines and cosines give neighbouring entries unrelated values, and the phase changes
        // all of them between the steps. A writer that held field values along with the geometry
        // would repeat the first step's numbers in the second file.
        auto fill = [&](double phase) {
            for (std::size_t i = 0; i < edge.size(); ++i)
                edge[i] = std::sin(phase + 0.7 * static_cast<double>(i));
            for (std::size_t i = 0; i < nodal.size(); ++i)
                nodal[i] = std::cos(phase + 0.3 * static_cast<double>(i));
        };
        const std::string base = (dir.path() / "march").string();
        // This writer lives through both steps and keeps its geometry, while the other one is made
        // anew for each file. That difference is the whole test, so it has to stay outside the
        // loop.
        fem3d_RgstSolution held(base.c_str(), &sys, mesh.get());
        held.hold_mesh_geometry();
        for (int step = 1; step <= 2; ++step) {
            SCOPED_TRACE(step);
            fill(0.4 * step);
            std::string files[2];
            for (int h = 0; h < 2; ++h) {
                fem3d_RgstSolution computed(base.c_str(), &sys, mesh.get());
                fem3d_RgstSolution& r = h == 0 ? held : computed;
                // The held writer has already written a file when step 2 begins. The reset puts
                // its mask back to the start, so that it enters each file in the same state as a
                // new writer.
                r.reset_mask();
                // The held writer's files are numbered 1 and 2, the others 11 and 12, so neither
                // overwrites the other. The contents can still be equal, because the title line
                // holds the base path without the number.
                r.open_field_file_vtk(10 * h + step);
                r.register_mesh_vtk();
                r.register_one_form_field_dc_vtk(short{-1}, 1.0, 0);
                r.register_one_form_field_dc_vtk(short{-1}, 1.0, 1);
                r.register_two_form_field_vtk(short{2}, -1.0);
                r.close_field_file();
                files[h] = slurp(r.file_name);
            }
            // This makes sure that the comparison below is not passed by two empty or cut files.
            EXPECT_NE(files[0].find("VECTORS   B   double"), std::string::npos) << files[0];
            EXPECT_EQ(files[0], files[1]);
        }
        mesh->edges->solution = nullptr;
        mesh->points->solution = nullptr;
    }
}

} // namespace

namespace {

// The two tetrahedra read from a file (the element field writers read the
// input-mesh corners back from it), element 0 in domain 1 and element 1 in
// domain 2, each with its own material.
struct ElementFieldCase {
    ombrelix_test::TempFolder dir;
    std::string base = (dir.path() / "field").string();
    std::unique_ptr<Fem3d_Mesh> mesh;
    Fem3d_Sys sys{0};
    fem_Material material[2] = {fem_Material(3), fem_Material(3)};
    fem3d_Domain* domain[2] = {new fem3d_Domain, new fem3d_Domain};
    std::vector<double> nodal, nodal2, edge;
    double s = 2.0;

    // The mesh goes through a real file whose path is stored in the system. The two domains get
    // different permeabilities, 2 and 5, so a value computed with the other domain's material
    // would show in the output.
    explicit ElementFieldCase(const std::string& mesh_text, int problem_type)
    {
        const std::string path = (dir.path() / "field.prbmsh").string();
        std::ofstream(path) << mesh_text;
        mesh = voluna_test::read_prbmsh_file(path);
        std::snprintf(sys.mesh_file, sizeof sys.mesh_file, "%s", path.c_str());
        mesh->sys = &sys;
        mesh->scaling_factor = s;
        sys.problem_type = problem_type;
        if (mesh->domains == nullptr)
            mesh->domains = new fem3d_DomainList;
        for (int d = 0; d < 2; ++d) {
            domain[d]->id = d + 1;
            material[d].set_permeability(d == 0 ? 2.0 : 5.0);
            domain[d]->set_material(&material[d]);
            mesh->domains->add_domain(domain[d]);
        }
        for (fem3d_Element* el = mesh->elements->head; el; el = el->next) {
            // The first element goes to domain 1 and every later one to domain 2. With two
            // tetrahedra the element number therefore equals the index of its domain, which the
            // expected lines use.
            const int d = el == mesh->elements->head ? 0 : 1;
            el->domain = domain[d];
            el->domain_id = d + 1;
        }
        nodal.assign(mesh->points->count, 0.0);
        nodal2.assign(mesh->points->count, 0.0);
        edge.assign(mesh->edges->count, 0.0);
        // The mesh points into the vectors of this struct. Tests may change their entries but must
        // not resize them, since that could move the buffer away from under the mesh.
        mesh->points->solution = nodal.data();
        mesh->points->solution2 = nodal2.data();
        mesh->edges->solution = edge.data();
    }
    // The materials and the vectors are declared after the mesh, so they are destroyed before it.
    // This body runs before any member is destroyed and removes every address of them from the
    // mesh and the domains, together with the magnets that belong to the tests.
    ~ElementFieldCase()
    {
        mesh->points->solution = mesh->points->solution2 = nullptr;
        mesh->edges->solution = nullptr;
        for (fem3d_Domain* d : domain) {
            d->sources.clear();
            d->set_material(nullptr);
        }
        mesh->sys = nullptr;
    }
    double mu(int d) { return material[d].get_material(short{2}); }
    // Writes one field file: the writers run between open and close.
    std::string write(int kind, int steps, const std::function<void(fem3d_RgstSolution&)>& body)
    {
        // This constructor takes a base name, a kind and a step count only. The system and the
        // mesh are therefore set by hand before the writers run.
        fem3d_RgstSolution r(base.c_str(), kind, steps);
        testing::internal::CaptureStdout();
        try {
            r.open_field_file();
            r.sys = &sys;
            r.mesh = mesh.get();
            body(r);
            r.close_field_file();
        } catch (...) {
            // Only one capture of the standard output may be active at a time. It is ended before
            // the exception goes on, otherwise the next capture in the same program would abort.
            testing::internal::GetCapturedStdout();
            throw;
        }
        testing::internal::GetCapturedStdout();
        return slurp(r.file_name);
    }
};

// One value, or one vector, is repeated for each corner, as these tests use fields that are
// constant in an element. With four corners and one component the line is the number followed by
// the same value four times.
std::string element_line(int id, int corners, const double* v, int components)
{
    std::string line = std::to_string(id);
    char t[48];
    for (int k = 0; k < corners; ++k)
        for (int c = 0; c < components; ++c) {
            std::snprintf(t, sizeof t, " %e", v[c]);
            line += t;
        }
    return line + "\n";
}

double length3(const double* v)
{
    return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

// A = 1/2 B0 x r gives B0 in both tetrahedra: the two-form file holds
// k B0 / mu of each element's own domain at all four corners, the shared
// corners once per domain.
TEST(ElementFieldFile, TwoFormVectorsPerDomain)
{
    ElementFieldCase c(kTwoTetra, 2);
    const double b0[3] = {0.5, -0.25, 2.0}, k = 3.0;
    for (const fem3d_Edge* e = c.mesh->edges->head; e; e = e->next) {
        const fem3d_Point* p = e->p[0];
        const fem3d_Point* q = e->p[1];
        const double m[3] = {0.5 * c.s * (p->x + q->x), 0.5 * c.s * (p->y + q->y),
                             0.5 * c.s * (p->z + q->z)};
        const double a[3] = {0.5 * (b0[1] * m[2] - b0[2] * m[1]),
                             0.5 * (b0[2] * m[0] - b0[0] * m[2]),
                             0.5 * (b0[0] * m[1] - b0[1] * m[0])};
        c.edge[e->id] = c.s * (a[0] * (q->x - p->x) + a[1] * (q->y - p->y) + a[2] * (q->z - p->z));
    }
    const std::string text =
        c.write(2, 1, [&](fem3d_RgstSolution& r) { r.register_two_form_field(2, k, 1); });
    std::string expected =
        "ElementSolution\nPrbFile " + c.base + "\nQuantities 1 TwoFormField\nTimeSteps 1\n";
    // The index d is both the element number and the domain's index. The same B0 gives two
    // different lines here because each is divided by its own domain's permeability.
    for (int d = 0; d < 2; ++d) {
        const double h[3] = {k * b0[0] / c.mu(d), k * b0[1] / c.mu(d), k * b0[2] / c.mu(d)};
        expected += element_line(d, 4, h, 3);
    }
    EXPECT_EQ(text, expected);
}

// phi = s g . r gives H = g: the one-form magnitudes are |s g + M| mu k / s
// (a magnet's M joins the mesh-unit field before the scaling, in domain 1
// only). Step 2 of a time-harmonic problem reads the imaginary arrays;
// the conductivity code writes only conducting eddy-current domains.
TEST(ElementFieldFile, OneFormMagnitudesStepsAndConductors)
{
    ElementFieldCase c(kTwoTetra, 3);
    const double g[3] = {40.0, -10.0, 25.0}, k = 0.5;
    for (const fem3d_Point* p = c.mesh->points->head; p; p = p->next) {
        // The potential is s g . r with r in mesh units, so its gradient in metres is g and its
        // gradient in mesh units is s g.
        c.nodal[p->id] = c.s * (g[0] * p->x + g[1] * p->y + g[2] * p->z);
        // The imaginary part is -2 times the real one, so a step that reads the wrong array
        // differs in size and not only in sign.
        c.nodal2[p->id] = -2.0 * c.nodal[p->id];
    }
    fem_Source magnet(3);
    magnet.set_type(6);
    magnet.set_value(0, 15.0);
    c.domain[0]->set_source(&magnet);
    // The last two arguments are the step's number and its value, and they appear as a line of
    // their own before that step's elements. The step count of the header, 2, is given separately
    // and has to match the number of calls.
    const std::string text = c.write(1, 2, [&](fem3d_RgstSolution& r) {
        r.register_one_form_field(2, k, 0, 1, 0.0);
        r.register_one_form_field(2, k, 0, 2, 0.25);
    });
    std::string expected =
        "ElementSolution\nPrbFile " + c.base + "\nQuantities 1 OneFormField\nTimeSteps 2\n";
    for (const double part : {1.0, -2.0}) {
        expected += part > 0.0 ? "1 0.000000e+00\n" : "2 2.500000e-01\n";
        for (int d = 0; d < 2; ++d) {
            // The magnet does not take the factor of the step. In domain 1 the vector is (80 + 15,
            // -20, 50) in step 1 and (-160 + 15, 40, -100) in step 2, so the second magnitude is
            // not simply twice the first.
            const double f[3] = {part * c.s * g[0] + (d == 0 ? 15.0 : 0.0), part * c.s * g[1],
                                 part * c.s * g[2]};
            const double v = length3(f) * c.mu(d) * k / c.s;
            expected += element_line(d, 4, &v, 1);
        }
    }
    EXPECT_EQ(text, expected);

    // Only domain 2 becomes a conductor with eddy currents, so only element 1 may appear. Called
    // without a step number and value, the writer puts no step line before it. The values are the
    // conductivity times g, for example 2.0e6 x 40 = 8.0e7 in x.
    c.domain[1]->set_conductor(true);
    c.domain[1]->set_eddycurrent(true);
    c.material[1].set_conduc(2.0e6);
    const std::string conductors =
        c.write(1, 1, [&](fem3d_RgstSolution& r) { r.register_one_form_field(1, 1.0, 1); });
    const double j[3] = {2.0e6 * g[0], 2.0e6 * g[1], 2.0e6 * g[2]};
    EXPECT_EQ(conductors, "ElementSolution\nPrbFile " + c.base +
                              "\nQuantities 1 OneFormField\nTimeSteps 1\n" +
                              element_line(1, 4, j, 3));
}

// A nonlinear domain takes the secant permeability b(h) / h of its first
// curve: the magnitudes are k b(|g|); a nonlinear domain without a
// material keeps the factor 1. Beyond the table (|g| = 5000 A/m, its last
// point 2000 A/m at 1.6 T) b is on the vacuum line, 1.6 T + mu0 x 3000 A/m
// (the spline's end slope gave 2.93 T).
TEST(ElementFieldFile, NonlinearDomainUsesTheSecantPermeability)
{
    // Scale 1 puts the field at 500 A/m, inside the table, and scale 10 puts it at 5000 A/m,
    // beyond its last point. Each takes a different branch of the expected value below.
    for (const double scale : {1.0, 10.0}) {
        SCOPED_TRACE(scale);
        ElementFieldCase c(kTwoTetra, 2);
        const double g[3] = {300.0 * scale, 400.0 * scale, 0.0}, k = 2.0; // |g| = 500 scale A/m
        for (const fem3d_Point* p = c.mesh->points->head; p; p = p->next)
            c.nodal[p->id] = c.s * (g[0] * p->x + g[1] * p->y + g[2] * p->z);
        const double h[3] = {0.0, 200.0, 2000.0}, b[3] = {0.0, 0.8, 1.6};
        auto* curve = new Fem_Spline;
        curve->set_function(3, h, b, 0);
        curve->compute_coefficient();
        c.material[0].bh_splines.push_back(curve);
        c.material[0].bh_splines.push_back(
            new Fem_Spline(*curve)); // the writer's curve is present already
        c.domain[0]->set_nonlinear();
        c.domain[1]->set_nonlinear();
        // The second domain stays nonlinear but loses its material, the case where no curve can be
        // looked up.
        c.domain[1]->set_material(nullptr);
        const std::string text =
            c.write(1, 1, [&](fem3d_RgstSolution& r) { r.register_one_form_field(2, k, 0); });
        // Inside the table the expected b comes from the curve itself, since 500 lies between the
        // points at 200 and 2000 and the spline need not follow the straight line there. Beyond
        // it, b = 1.6 + 0.00377 = 1.60377 T, so the first magnitude is about 3.2075.
        double b500 = 0.0, slope = 0.0;
        curve->interpolation(500.0, &b500, &slope);
        const double field_b = scale == 1.0 ? b500 : 1.6 + 1.25663706212e-6 * 3000.0;
        const double first = k * field_b, second = k * 500.0 * scale; // 1 x |s g| x k / s
        EXPECT_EQ(text, "ElementSolution\nPrbFile " + c.base +
                            "\nQuantities 1 OneFormField\nTimeSteps 1\n" +
                            element_line(0, 4, &first, 1) + element_line(1, 4, &second, 1));
    }
}

// Prisms and bricks average with their own corner angles: a uniform
// gradient gives |g| mu k at every corner of every element.
TEST(ElementFieldFile, PrismsAndBricksWriteTheirCornerAverages)
{
    for (const int kind : {1, 2}) {
        SCOPED_TRACE(kind == 1 ? "prisms" : "bricks");
        ElementFieldCase c(voluna_test::solid_box_prbmsh_text(kind, 1, 2.0), 2);
        const double g[3] = {3.0, 4.0, 12.0};
        for (const fem3d_Point* p = c.mesh->points->head; p; p = p->next)
            c.nodal[p->id] = c.s * (g[0] * p->x + g[1] * p->y + g[2] * p->z);
        const std::string text =
            c.write(1, 1, [&](fem3d_RgstSolution& r) { r.register_one_form_field(2, 1.0, 0); });
        std::string expected =
            "ElementSolution\nPrbFile " + c.base + "\nQuantities 1 OneFormField\nTimeSteps 1\n";
        int d = 0;
        // The index moves to 1 after the first element and stays there, as the constructor
        // assigned the domains. The gradient (3, 4, 12) has the length 13. The line holds four
        // values per element, for prisms and bricks too.
        for (const fem3d_Element* el = c.mesh->elements->head; el; el = el->next, d = 1) {
            const double v = 13.0 * c.mu(d);
            expected += element_line(el->id, 4, &v, 1);
        }
        EXPECT_EQ(text, expected);
    }
}

} // namespace

namespace {

// Caller arrays of the loaders: `count` arrays over the two elements,
// filled with a sentinel that no file writes.
struct LoadArrays {
    // The pointers refer to the buffers of the inner vectors, so these must keep their size after
    // construction. A copy of this struct would still point into the original's arrays.
    explicit LoadArrays(int count)
        : data(static_cast<std::size_t>(count), std::vector<double>(2, -7.0))
    {
        for (auto& a : data)
            pointers.push_back(a.data());
    }
    std::vector<std::vector<double>> data;
    std::vector<double*> pointers;
};

} // namespace

// Files of our own writer read back at their printed precision: a
// two-step one-form file (step values 0.5 and 0.75) in all three forms,
// the interpolating form below, between and beyond the steps; a two-form
// vector file by component and corner; the probes.
TEST(ElementFieldRead, WrittenFilesReadBackInEveryForm)
{
    ElementFieldCase c(kTwoTetra, 3);
    const double g[3] = {40.0, -10.0, 25.0}, k = 0.5;
    for (const fem3d_Point* p = c.mesh->points->head; p; p = p->next) {
        c.nodal[p->id] = c.s * (g[0] * p->x + g[1] * p->y + g[2] * p->z);
        c.nodal2[p->id] = -2.0 * c.nodal[p->id];
    }
    c.write(1, 2, [&](fem3d_RgstSolution& r) {
        r.register_one_form_field(2, k, 0, 1, 0.5);
        r.register_one_form_field(2, k, 0, 2, 0.75);
    });
    // The magnitude of element d at step part (1 real, -2 imaginary).
    const auto magnitude = [&](int d, double part) {
        const double f[3] = {part * c.s * g[0], part * c.s * g[1], part * c.s * g[2]};
        return length3(f) * c.mu(d) * k / c.s;
    };
    testing::internal::CaptureStdout();
    fem3d_RgstSolution r(c.base.c_str(), 1);
    r.mesh = c.mesh.get();
    EXPECT_TRUE(r.open_field_file_to_read());
    const auto expect_step = [&](const LoadArrays& a, double part) {
        // The file holds six decimals in exponent form, a relative rounding of at most 5e-7, so
        // 1e-6 is the tightest round tolerance that a correct reading is sure to meet.
        for (int d = 0; d < 2; ++d)
            for (int corner = 0; corner < 4; ++corner)
                EXPECT_NEAR(a.data[corner][d], magnitude(d, part), 1e-6 * magnitude(d, part))
                    << d << corner;
    };
    const auto expect_untouched = [](const LoadArrays& a) {
        for (const auto& v : a.data)
            EXPECT_EQ(v, std::vector<double>(2, -7.0));
    };
    {
        LoadArrays all(4);
        r.load_scalar_field(all.pointers.data());
        expect_step(all, -2.0); // the last step stays
        // The two-array form separates the steps: the first set takes step 1 and the second takes
        // step 2. It is called on the same reader after a full pass, so the reader has to start
        // from the beginning of the file again.
        LoadArrays first(4), second(4);
        r.load_scalar_field(first.pointers.data(), second.pointers.data());
        expect_step(first, 1.0);
        expect_step(second, -2.0);
    }
    struct Bracket {
        double x;
        double below_part, above_part; // 0: untouched
        double below_value, above_value;
    };
    // At 0.6 the neighbours are the steps 0.5 and 0.75. At 0.1 nothing lies below, so that side
    // stays untouched with value 0, and the first step is the one above. At 2.0 the last step is
    // below, and the upper value is one past it, 0.75 + 1 = 1.75, with its arrays untouched.
    const Bracket brackets[] = {
        {0.6, 1.0, -2.0, 0.5, 0.75}, {0.1, 0.0, 1.0, 0.0, 0.5}, {2.0, -2.0, 0.0, 0.75, 1.75}};
    for (const Bracket& b : brackets) {
        SCOPED_TRACE(b.x);
        LoadArrays below(4), above(4);
        // Both start at -1, which no case expects, so a value the loader fails to set is noticed.
        double v1 = -1.0, v2 = -1.0;
        r.load_scalar_field(below.pointers.data(), above.pointers.data(), b.x, v1, v2);
        b.below_part == 0.0 ? expect_untouched(below) : expect_step(below, b.below_part);
        b.above_part == 0.0 ? expect_untouched(above) : expect_step(above, b.above_part);
        EXPECT_DOUBLE_EQ(v1, b.below_value);
        EXPECT_DOUBLE_EQ(v2, b.above_value);
    }
    // The two-form file has not been written at this point, and opening it for reading reports
    // false instead of throwing. This check has to stay before the write of that file below.
    fem3d_RgstSolution missing(c.base.c_str(), 2);
    EXPECT_FALSE(missing.open_field_file_to_read());
    testing::internal::GetCapturedStdout();

    const double b0[3] = {0.5, -0.25, 2.0};
    for (const fem3d_Edge* e = c.mesh->edges->head; e; e = e->next) {
        const fem3d_Point* p = e->p[0];
        const fem3d_Point* q = e->p[1];
        const double m[3] = {0.5 * c.s * (p->x + q->x), 0.5 * c.s * (p->y + q->y),
                             0.5 * c.s * (p->z + q->z)};
        const double a[3] = {0.5 * (b0[1] * m[2] - b0[2] * m[1]),
                             0.5 * (b0[2] * m[0] - b0[0] * m[2]),
                             0.5 * (b0[0] * m[1] - b0[1] * m[0])};
        c.edge[e->id] = c.s * (a[0] * (q->x - p->x) + a[1] * (q->y - p->y) + a[2] * (q->z - p->z));
    }
    c.write(2, 1, [&](fem3d_RgstSolution& w) { w.register_two_form_field(2, 3.0, 1); });
    testing::internal::CaptureStdout();
    fem3d_RgstSolution vectors(c.base.c_str(), 2);
    vectors.mesh = c.mesh.get();
    ASSERT_TRUE(vectors.open_field_file_to_read());
    testing::internal::GetCapturedStdout();
    // Three components at four corners make twelve arrays, grouped by component: the y component
    // at corner 2 is array 4 x 1 + 2 = 6. Each array has one entry per element.
    LoadArrays h(12);
    vectors.load_vector_field(h.pointers.data());
    for (int d = 0; d < 2; ++d)
        for (int component = 0; component < 3; ++component)
            for (int corner = 0; corner < 4; ++corner) {
                const double expected = 3.0 * b0[component] / c.mu(d);
                // The y component of B0 is negative, so the tolerance is taken from the absolute
                // value.
                EXPECT_NEAR(h.data[4 * component + corner][d], expected, 1e-6 * std::fabs(expected))
                    << d << " " << component << " " << corner;
            }
}

// An element id outside the mesh's span and a missing file are errors
// naming the file; nothing is written past the caller's arrays.
TEST(ElementFieldRead, ForeignElementIdsAndMissingFilesAreRefused)
{
    ElementFieldCase c(kTwoTetra, 3);
    fem3d_RgstSolution r(c.base.c_str(), 1);
    r.mesh = c.mesh.get();
    testing::internal::CaptureStdout();
    // Only the name is needed here, because the test writes the file's contents itself.
    r.field_file_name();
    testing::internal::GetCapturedStdout();
    // The mesh has elements 0 and 1. Number 7 lies above the span and comes after a valid row, -1
    // lies below it, and the null entry stands for no file at all.
    for (const char* text : std::initializer_list<const char*>{
             "ElementSolution\n1 1 1 1 1\n7 1 1 1 1\n", "-1 1 1 1 1\n", nullptr}) {
        SCOPED_TRACE(text ? text : "(no file)");
        // The file of the round before is removed first, so that the last round really finds none.
        // Removing a file that does not exist is no error.
        std::filesystem::remove(r.file_name);
        if (text)
            std::ofstream(r.file_name) << text;
        LoadArrays a(4);
        try {
            r.load_scalar_field(a.pointers.data());
            // This failure does not leave the test, so the remaining cases are still run.
            ADD_FAILURE() << "no refusal";
        } catch (const yException3D& e) {
            EXPECT_EQ(e.type, 3);
            EXPECT_NE(e.message.find(r.file_name), std::string::npos) << e.message;
        }
        // The reader's handle must be null after a refusal, also when the file had been opened and
        // was left in the middle of its rows.
        EXPECT_EQ(r.read_file, nullptr);
    }
}

// The section report sums the facet areas times the flux density of the
// element on the upper side of each section facet (the first element when
// its centroid lies above the facet in y, else the second, none on a
// boundary facet whose element lies below): area times B and |B| area per
// section, and their ratio; the vectors are freed. Without them it is
// refused. Both elements carry B = (1, -2, 2).
TEST(ElementFieldRead, SectionFluxDensitySumsTheSectionFacets)
{
    ElementFieldCase c(kTwoTetra, 2);
    fem3d_RgstSolution r(c.base.c_str(), 2);
    r.mesh = c.mesh.get();
    EXPECT_THROW(r.get_section_b(), yException3D);
    // The first facet with an upper element is the rotor section, every
    // other facet the stator's.
    double area[2] = {0.0, 0.0};
    for (fem3d_Facet* f = c.mesh->facets->head; f; f = f->next) {
        const fem3d_Element* first = f->elem[0];
        double element_y = 0.0;
        for (int k = 0; first && k < 4; ++k)
            element_y += first->vertices[k]->y / 4.0;
        const double facet_y = (f->points[0]->y + f->points[1]->y + f->points[2]->y) / 3.0;
        // A facet counts when its first element lies above it or when it has a second element.
        // What remains are boundary facets whose element lies below, and they add no area.
        const bool counted = (first && element_y > facet_y) || f->elem[1];
        // The zero area marks that the rotor section has not been given out yet. The first counted
        // facet takes it, and all others, counted or not, go to the stator section.
        const int section = counted && area[0] == 0.0 ? 0 : 1;
        f->ref = section == 0 ? 129 : 124;
        area[section] += counted ? f->area() : 0.0;
    }
    // Both areas must be positive, otherwise one section would be empty and the ratio of the two
    // would say nothing or divide by zero.
    ASSERT_GT(area[0] * area[1], 0.0);
    // The arrays are made with new[] and handed over to the reader, which frees them in the
    // report. The test must not delete them itself.
    for (double** a : {&r.vector_x, &r.vector_y, &r.vector_z})
        *a = new double[2];
    const double b[3] = {1.0, -2.0, 2.0};
    for (int e = 0; e < 2; ++e) {
        r.vector_x[e] = b[0];
        r.vector_y[e] = b[1];
        r.vector_z[e] = b[2];
    }
    testing::internal::CaptureStdout();
    r.get_section_b();
    const std::string printed = testing::internal::GetCapturedStdout();
    char expected[400];
    // The magnitude of B is the square root of 1 + 4 + 4 = 3, hence 3 times the area in each
    // section. Since B is the same in both elements, the ratio reduces to that of the areas.
    std::snprintf(
        expected, sizeof expected,
        "rotor  section B: %f, %f, %f, magnitude: %e\nstator section B: %f, %f, %f, magnitude: %e\n"
        "rotor B / stator B: %.3f\n",
        area[0] * b[0], area[0] * b[1], area[0] * b[2], 3.0 * area[0], area[1] * b[0],
        area[1] * b[1], area[1] * b[2], 3.0 * area[1], area[0] / area[1]);
    EXPECT_EQ(printed, expected);
    EXPECT_EQ(r.vector_x, nullptr);
}
