// .korres/.korsrc files: the variable block by problem type, label and
// in-plane flag, the parameter block, and writer -> section reader round
// trips of every value section.
#include "fem2d_RgstSolution.h"

#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "fem2d_Circuit.h"
#include "fem2d_CircuitList.h"
#include "fem2d_EdgeList.h"
#include "fem2d_PointList.h"
#include "fem2d_Solution.h"
#include "fem2d_SolutionList.h"
#include "fem2d_Triangle.h"
#include "fem_Material.h"
#include "fem_Param.h"
#include "fem_Table_Multicol.h"
#include "support/mesh_fixtures.h"
#include "support/temp_dir.h"
#include "yException2D.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>

using result_fixtures::read_text;
using result_fixtures::TempDir;

namespace {

// Values are written with "%15.8e": 9 significant digits, so they agree
// to 8 significant digits after the round trip.
constexpr double kPrintedDigits = 1e-8;

struct Case {
    TempDir dir;
    std::unique_ptr<Fem2d_Mesh> mesh;
    Fem2d_Sys sys;
    std::string base;

    Case(int problem_type, int nx, int ny)
        : mesh(mesh_fixtures::make_rectangle(nx, ny)), sys(0, "case")
    {
        sys.problem_type = problem_type;
        sys.solution_list = new fem2d_SolutionList;
        sys.solution_list->first = sys.solution_list->last = new fem2d_Solution;
        base = dir.file("case");
    }
    fem2d_Solution& solution() { return *sys.solution_list->first; }

    // Writes the header and body; returns the file text.
    std::string write(int label, bool source)
    {
        fem2d_RgstSolution r(base.c_str(), &sys, mesh.get());
        r.open_field_file_korres(label, source);
        r.register_field_korres(sys.solution_list);
        const std::string name = r.file_name;
        r.close_field_file();
        return name;
    }
};

// Reads the named section of a written file into s with `reader`.
template <typename Reader>
void read_section(const std::string& path, const char* keyword, Reader reader)
{
    FILE* f = std::fopen(path.c_str(), "r");
    ASSERT_NE(f, nullptr);
    char line[4096];
    bool found = false;
    while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, keyword, std::strlen(keyword)) == 0) {
            found = true;
            reader(f);
            break;
        }
    std::fclose(f);
    EXPECT_TRUE(found) << keyword;
}

double value_at(int i)
{
    return std::sin(1.0 + i) * std::pow(10.0, (i % 7) - 3);
}

} // namespace

TEST(KorresHeader, VariableBlockByProblemTypeLabelAndInPlaneFlag)
{
    // A 1 x 1 rectangle: 4 points, 5 edges.
    const char* nodal_real = "VTYPE {NODAL_REAL 1}\nNrDOF {4}\n";
    const char* nodal_complex = "VTYPE {NODAL_COMPLEX 1}\nNrDOF {4}\n";
    const char* edge_real = "VTYPE {EDGE_REAL 1}\nNrDOF {5}\n";
    const char* edge_complex = "VTYPE {EDGE_COMPLEX 1}\nNrDOF {5}\n";
    const std::string a = "VAR {Magnetic_Vector_Potential (a)}\n";
    const std::string h = "VAR {Magnetic_Field_Intensity(h)}\n";
    const std::string v = "VAR {Electric_Potential(v)} 1\n";
    const struct {
        int type, label;
        bool inplane;
        std::string block;
        int value_type;
    } cases[] = {
        {0, 0, false, nodal_real + v, 0},
        {12, 0, true, nodal_real + v, 0},
        {11, 0, false, std::string(nodal_real) + "VAR {Temperature(T)}\n", 0},
        {5, 0, false, nodal_complex + v, 1},
        {0, 1, false, std::string(edge_real) + "VAR {Electric_Vector_Potential(u)}\n", 2},
        {5, 1, false, edge_real + h, 2},
        {2, 0, true, edge_real + a, 2},
        {4, 0, false, nodal_real + a, 0},
        {3, 0, true, edge_complex + a, 3},
        {3, 0, false, nodal_complex + a, 1},
        {2, 1, true, nodal_real + h, 0},
        {4, 1, false, edge_real + h, 2},
        {3, 1, true, nodal_complex + h, 1},
        {3, 1, false, edge_complex + h, 3},
        {7, 0, true, std::string(edge_complex) + "VAR {Electric_Field_Intensity(e)}\n", 3},
        {7, 1, false, std::string(edge_complex) + "VAR {Magnetic_Field_Intensity (h)}\n", 3},
        {15, 0, false,
         "VTYPE {NODAL_REAL 2}\nNrDOF {4 / 4}\nVAR {Displacement_x (ux) / Displacement_y (uy)}\n",
         0},
        {16, 0, false,
         "VTYPE {NODAL_COMPLEX 2}\nNrDOF {4 / 4}\nVAR {Displacement_x (ux) / Displacement_y "
         "(uy)}\n",
         1},
        {11, 1, false, "", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "type " << c.type << " label " << c.label << " inplane " << c.inplane);
        Case k(c.type, 1, 1);
        k.sys.inplane_e = c.inplane;
        fem2d_RgstSolution r(k.base.c_str(), &k.sys, k.mesh.get());
        r.open_field_file_korres(c.label, false);
        EXPECT_EQ(r.value_type, c.value_type);
        const std::string name = r.file_name;
        r.close_field_file();
        EXPECT_EQ(read_text(name), "VERSION {V2.0}\n\n" + c.block +
                                       "\nPARAMS\nNr_params     0\n\nNr_solutions     1\n");
    }
}

TEST(KorresHeader, ParameterBlockAndLabels)
{
    Case k(0, 1, 1);
    fem_Param speed, angle, unused;
    speed.set_name("speed");
    speed.set_num_samples(3);
    speed.is_bound = true;
    angle.set_name("angle");
    angle.set_num_samples(2);
    angle.is_bound = true;
    unused.set_name("x");
    unused.set_num_samples(4);
    k.sys.parameters = {&speed, &angle};
    k.sys.solution_list->allocate_labels(k.sys.parameters);
    k.solution().sample = 4; // labels (1, 1)
    k.solution().solution_vector_allocation(k.mesh.get(), 0, nullptr);
    const std::string text = read_text(k.write(0, false));
    EXPECT_NE(
        text.find("\nPARAMS\nNr_params     2\nspeed     3 / angle     2\nNr_solutions     6\n"),
        std::string::npos)
        << text;
    EXPECT_NE(text.find("\nLABEL 1 1 \nNODAL_REAL\n"), std::string::npos);

    // An unsampled first entry: the line starts with " / ".
    k.sys.parameters = {&unused, &angle};
    const std::string second = read_text(k.write(0, false));
    EXPECT_NE(second.find("\nPARAMS\nNr_params     2\n / angle     2\n"), std::string::npos)
        << second;
    k.sys.parameters.clear();
}

TEST(KorresRoundTrip, NodalRealOneAndTwoComponents)
{
    for (int type : {0, 15}) {
        SCOPED_TRACE(type);
        Case k(type, 3, 2); // 12 points
        fem2d_Solution& s = k.solution();
        s.solution_vector_allocation(k.mesh.get(), type, nullptr);
        const int n = s.num_components * s.num_points;
        for (int i = 0; i < n; ++i)
            s.nodal_values[i] = value_at(i);
        const std::string path = k.write(0, false);
        const std::string text = read_text(path);
        // A continuation after every 5 nodes: 12 points give two breaks.
        int breaks = 0;
        for (std::size_t at = text.find("\\\n"); at != std::string::npos;
             at = text.find("\\\n", at + 1))
            ++breaks;
        EXPECT_EQ(breaks, 2);
        EXPECT_NE(text.find("\\\n5 "), std::string::npos);
        fem2d_Solution back;
        back.solution_vector_allocation(k.mesh.get(), type, nullptr);
        read_section(path, "NODAL_REAL", [&](FILE* f) { back.read_nodal_values(f, k.mesh.get()); });
        for (int i = 0; i < n; ++i)
            EXPECT_NEAR(back.nodal_values[i], s.nodal_values[i],
                        kPrintedDigits * std::fabs(s.nodal_values[i]));
    }
}

TEST(KorresRoundTrip, NodalComplexWithCircuits)
{
    Case k(5, 2, 2);
    auto* circuits = new fem2d_CircuitList;
    k.sys.circuit_list = circuits;
    for (int i = 0; i < 3; ++i) {
        auto* c = new fem2d_Circuit;
        c->index = i;
        circuits->add_domain_circuit(c);
    }
    circuits->count = 3;
    fem2d_Solution& s = k.solution();
    s.solution_vector_allocation(k.mesh.get(), 3,
                                 circuits); // type 3 creates the imaginary circuit array
    k.sys.problem_type = 5;
    for (int i = 0; i < s.num_points; ++i) {
        s.nodal_values[i] = value_at(i);
        s.nodal_values_imag[i] = -value_at(i + 11);
    }
    circuits->values[0] = 2.5;
    circuits->values_imag[0] = -1.0;
    circuits->values_imag[2] = 0.125; // circuit 1 is zero: left out
    const std::string path = k.write(0, false);
    EXPECT_NE(read_text(path).find(
                  "CIRCUIT_COMPLEX\n0 ( 2.50000000e+00 -1.00000000e+00 ) 2 ( 0.00000000e+00  "
                  "1.25000000e-01 ) \n"),
              std::string::npos)
        << read_text(path);
    fem2d_Solution back;
    back.solution_vector_allocation(k.mesh.get(), 3, circuits);
    read_section(path, "NODAL_COMPLEX",
                 [&](FILE* f) { back.read_nodal_values_complex(f, k.mesh.get()); });
    read_section(path, "CIRCUIT_COMPLEX",
                 [&](FILE* f) { back.read_circuit_values_complex(f, &k.sys); });
    for (int i = 0; i < s.num_points; ++i) {
        EXPECT_NEAR(back.nodal_values[i], s.nodal_values[i],
                    kPrintedDigits * std::fabs(s.nodal_values[i]));
        EXPECT_NEAR(back.nodal_values_imag[i], s.nodal_values_imag[i],
                    kPrintedDigits * std::fabs(s.nodal_values_imag[i]));
    }
    EXPECT_EQ(back.circuit_values[0], 2.5);
    EXPECT_EQ(back.circuit_values_imag[2], 0.125);
    EXPECT_EQ(back.circuit_values[1], 0.0);
}

TEST(KorresRoundTrip, EdgeRealAndSourceFile)
{
    Case k(0, 3, 3); // 33 edges: three continuation breaks
    fem2d_Solution& s = k.solution();
    s.solution_vector_allocation(k.mesh.get(), 0, nullptr);
    for (int i = 0; i < s.num_edges; ++i) {
        s.link_edge_values[i] = value_at(i);
        s.edge_source[i] = -value_at(2 * i);
    }
    const std::string edges = k.write(1, false);
    const std::string sources = k.write(1, true);
    EXPECT_EQ(read_text(sources).rfind("VERSION {V2.0}\n\nVTYPE {EDGE_REAL 1}\n\nPARAMS\n", 0), 0u);
    fem2d_Solution back;
    back.solution_vector_allocation(k.mesh.get(), 0, nullptr);
    read_section(edges, "EDGE_REAL", [&](FILE* f) { back.read_edge_values(f, k.mesh.get()); });
    read_section(sources, "EDGE_REAL", [&](FILE* f) { back.read_source_values(f, k.mesh.get()); });
    for (int i = 0; i < s.num_edges; ++i) {
        EXPECT_NEAR(back.link_edge_values[i], s.link_edge_values[i],
                    kPrintedDigits * std::fabs(s.link_edge_values[i]));
        EXPECT_NEAR(back.edge_source[i], s.edge_source[i],
                    kPrintedDigits * std::fabs(s.edge_source[i]));
    }
}

TEST(KorresRoundTrip, EdgeRealWithoutLinkArrayLeavesTheSectionOut)
{
    Case k(2, 1, 1); // magnetostatics in-plane: EDGE_REAL, but no link-edge array exists
    k.sys.inplane_e = true;
    k.solution().solution_vector_allocation(k.mesh.get(), 2, nullptr);
    const std::string text = read_text(k.write(0, false));
    EXPECT_EQ(text.find("EDGE_REAL\n"), std::string::npos);
    EXPECT_NE(text.find("\nLABEL 0 \n"), std::string::npos);
}

TEST(KorresRoundTrip, EdgeComplexSection)
{
    Case k(3, 2, 1);
    k.sys.inplane_e = true;
    fem2d_Solution& s = k.solution();
    s.solution_vector_allocation(k.mesh.get(), 3, nullptr);
    s.edge_values = new double[s.num_edges];
    s.edge_values_imag = new double[s.num_edges];
    for (int i = 0; i < s.num_edges; ++i) {
        s.edge_values[i] = value_at(i);
        s.edge_values_imag[i] = value_at(i + 3);
    }
    const std::string path = k.write(0, false);
    fem2d_Solution back;
    back.solution_vector_allocation(k.mesh.get(), 3, nullptr);
    back.edge_values = new double[s.num_edges]();
    back.edge_values_imag = new double[s.num_edges]();
    read_section(path, "EDGE_COMPLEX",
                 [&](FILE* f) { back.read_edge_values_complex(f, k.mesh.get()); });
    for (int i = 0; i < s.num_edges; ++i) {
        EXPECT_NEAR(back.edge_values[i], s.edge_values[i],
                    kPrintedDigits * std::fabs(s.edge_values[i]));
        EXPECT_NEAR(back.edge_values_imag[i], s.edge_values_imag[i],
                    kPrintedDigits * std::fabs(s.edge_values_imag[i]));
    }
}

TEST(KorresSingleRecord, SampleLineAndComponentsOfElasticity)
{
    Case k(15, 1, 1);
    k.solution().solution_vector_allocation(k.mesh.get(), 15, nullptr);
    for (int i = 0; i < 8; ++i)
        k.solution().nodal_values[i] = i;
    fem2d_RgstSolution r(k.base.c_str(), &k.sys, k.mesh.get());
    r.open_field_file_korres(0, false);
    r.sample_unit = 1;
    r.register_field_korres(30.0);
    const std::string name = r.file_name;
    r.close_field_file();
    const std::string text = read_text(name);
    EXPECT_NE(
        text.find("1\n3.000000e+01 degree\n0 0.0000000000000000e+00\n1 2.0000000000000000e+00\n"),
        std::string::npos)
        << text;
    EXPECT_NE(text.find("\n\n1\n0 1.0000000000000000e+00\n"), std::string::npos);
}

TEST(KorresReaders, BadSectionsAreErrors)
{
    auto mesh = mesh_fixtures::make_rectangle(1, 1);
    fem2d_Solution s;
    s.solution_vector_allocation(mesh.get(), 0, nullptr);
    TempDir dir;
    const std::string path = dir.file("bad");
    const struct {
        const char* what;
        std::string text;
    } cases[] = {
        {"id beyond the mesh", "0 1.0 4 2.0\n"},
        {"negative id", "-1 1.0\n"},
        {"long value field", "0 " + std::string(200, '1') + "\n"},
        {"truncated entry", "0 1.0 1\n"},
        {"id that is not a number", "x 1.0\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        result_fixtures::write_text(path, c.text);
        FILE* f = std::fopen(path.c_str(), "r");
        EXPECT_THROW(s.read_nodal_values(f, mesh.get()), yException2D);
        std::fclose(f);
    }
    result_fixtures::write_text(path, "3 (1.0 2.0 ) 4 (1.0 2.0 )\n");
    FILE* f = std::fopen(path.c_str(), "r");
    EXPECT_THROW(s.read_nodal_values_complex(f, mesh.get()), yException2D); // no imaginary array
    std::fclose(f);
}

TEST(MatdataFile, StateOfEveryNonlinearTriangle)
{
    Case k(2, 1, 1);
    fem_Material iron(2), air(2);
    iron.set_bhnonlinear();
    mesh_fixtures::set_domain_range(*k.mesh, 1, 1, 1);
    mesh_fixtures::add_domains(*k.mesh, {{0, &air}, {1, &iron}});
    mesh_fixtures::bind_domains(*k.mesh);
    fem2d_Triangle* t = mesh_fixtures::triangle_by_id(*k.mesh, 1);
    t->loss_table = new fem_Table_Multicol(2);
    t->loss_table->ftable_allocate(3);
    t->loss_table->columns[1][2] = 1234.5;
    k.solution().sample = 2;
    fem2d_RgstSolution r(k.base.c_str(), &k.sys, k.mesh.get());
    r.register_mat(k.sys.solution_list);
    EXPECT_EQ(r.file, nullptr); // named, written and closed by itself
    EXPECT_EQ(read_text(k.base + ".matdata"), "\nLABEL 0 \n1  1.23450000e+03 ");
}
