// Text results and tables: the circuit-current table (path joined with
// "/"), transient rows, the per-triangle field records (magnitude form,
// non-conducting triangles, inactive triangles) and the .kormsh listing.
#include "fem2d_RgstSolution.h"

#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "fem2d_CircuitList.h"
#include "fem2d_Domain.h"
#include "fem2d_DomainList.h"
#include "fem2d_Point.h"
#include "fem2d_PointList.h"
#include "fem2d_Solution.h"
#include "fem2d_Triangle.h"
#include "fem2d_TriangleList.h"
#include "fem_Circuit.h"
#include "fem_Material.h"
#include "support/mesh_fixtures.h"
#include "support/prbmsh_file.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using result_fixtures::read_text;
using result_fixtures::TempDir;
using result_fixtures::write_prbmsh;

namespace {

// Keeps trailing blanks and adds no empty entry for a final newline, so a text of two terminated
// lines yields two entries and sizes can be compared with the number of records.
std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Counts the words between blanks, so a record can be checked for its id plus three values
// whatever the spacing.
int fields(const std::string& line)
{
    std::istringstream in(line);
    int n = 0;
    for (std::string w; in >> w;)
        ++n;
    return n;
}

} // namespace

TEST(CircuitTable, ColumnsCountLineAndRows)
{
    TempDir dir;
    Fem2d_Sys sys(0, "case");
    std::snprintf(sys.project_folder, sizeof sys.project_folder, "%s", dir.folder().c_str());
    sys.project_folder[std::strlen(sys.project_folder) - 1] =
        '\0'; // without the separator: joined with "/"
    sys.circuit_list = new fem2d_CircuitList;
    char names[5][3] = {"c0", "c1", "c2", "c3", "c4"};
    std::vector<std::unique_ptr<fem_Circuit>> circuits;
    // The circuits are chained by hand: the first becomes the head, each later one is hung on the
    // tail, which then moves on. The count set below has to agree with this chain.
    for (auto& name : names) {
        circuits.push_back(std::make_unique<fem_Circuit>(2));
        circuits.back()->set_name(name);
        if (sys.circuit_list->tail)
            sys.circuit_list->tail->set_next(circuits.back().get());
        else
            sys.circuit_list->head = circuits.back().get();
        sys.circuit_list->tail = circuits.back().get();
    }
    sys.circuit_list->count = 5;
    fem2d_RgstSolution r(dir.file("case").c_str(), &sys, nullptr);
    r.register_circuit_current(1.0, 0.25);
    const double values[5] = {1, 2, 3, 4, 5};
    r.write_transient_current(0.25, values);
    // This form writes no time: it starts at index 3 and takes 2 values, giving 4 and 5 on a line
    // of their own.
    r.write_transient_current(values, 3, 2);
    // Closed before reading, so that buffered output has reached the file.
    r.close_field_file();
    EXPECT_EQ(read_text(dir.file("table_Circuit_Current.txt")),
              "time   c0   c1   c2   c3   c4     \n5  6 \n"
              "0.250000   1.000000   2.000000   3.000000   4.000000   5.000000   \n"
              "4.000000   5.000000   \n");
    // The unique_ptrs own the circuits and are destroyed before sys; emptying the list keeps it
    // from reaching them afterwards.
    sys.circuit_list->head = sys.circuit_list->tail = nullptr;
}

TEST(TriangleFieldRecords, MagnitudeFormAndNonConductingTriangles)
{
    TempDir dir;
    fem_Material copper(2), air(2);
    copper.set_conduc(2.0);
    auto mesh = mesh_fixtures::make_rectangle(2, 1);
    // Triangles 2 and 3 form the copper domain; 3 is excluded later, so a conducting domain is
    // seen with an active and an inactive triangle.
    mesh_fixtures::set_domain_range(*mesh, 2, 3, 1);
    mesh_fixtures::add_domains(*mesh, {{0, &air}, {1, &copper}});
    mesh_fixtures::bind_domains(*mesh);
    mesh->domains->identify_domains();
    Fem2d_Sys sys(0, "case");
    sys.problem_type = 2;
    fem2d_Solution s;
    s.solution_vector_allocation(mesh.get(), 2, nullptr);
    // The potential is linear, so b = (1, 2) is the same in each triangle and the three corner
    // values of a record must agree.
    for (const fem2d_Point* p = mesh->points->head; p; p = p->next)
        s.nodal_values[p->id] = p->y - 2.0 * p->x; // |b| = sqrt(5) everywhere
    const std::string base = dir.file("case");
    write_prbmsh(sys, *mesh, base);
    mesh_fixtures::triangle_by_id(*mesh, 3)->excluded = true;
    fem2d_RgstSolution r(base.c_str(), 2);
    // This constructor takes a base name and a number, so the system and the mesh are set by hand
    // before the file is opened.
    r.sys = &sys;
    r.mesh = mesh.get();
    r.open_field_file();
    r.register_two_form_field(1, 1.0, 0); // conductivity: only domain 1 conducts
    r.close_field_file();
    const std::vector<std::string> lines = lines_of(read_text(r.file_name));
    // Header of 4 lines, then the triangles by domain: 0, 1 (air), 2, 3 (copper).
    ASSERT_EQ(lines.size(), 8u);
    const double expected = std::sqrt(5.0) * 2.0; // |b| sigma s x / s^2, s = 1
    const char* zeros = " 0.000000e+00 0.000000e+00 0.000000e+00";
    EXPECT_EQ(lines[4], std::string("0") + zeros);
    EXPECT_EQ(lines[5], std::string("1") + zeros);
    EXPECT_EQ(fields(lines[6]), 4);
    std::istringstream in(lines[6]);
    int id;
    double a, b, c;
    in >> id >> a >> b >> c;
    EXPECT_EQ(id, 2);
    for (double v : {a, b, c})
        EXPECT_NEAR(v, expected, 1e-6 * expected); // "%e": 7 significant digits
    // An excluded triangle of a conducting domain still gets its line, so the file keeps one
    // record per triangle.
    EXPECT_EQ(lines[7], std::string("3") + zeros); // inactive
}

TEST(KormshFile, HeaderMeshListingAndStepBlock)
{
    TempDir dir;
    fem_Material air(2);
    mesh_fixtures::MeshSpec spec;
    spec.coordinates = {{0, 0}, {1, 0}, {0, 1}};
    spec.triangles = {{0, 1, 2}};
    auto mesh = mesh_fixtures::make_mesh(spec);
    mesh_fixtures::add_domains(*mesh, {{0, &air}});
    mesh_fixtures::bind_domains(*mesh);
    Fem2d_Sys sys(0, "case");
    fem2d_Solution s;
    s.solution_vector_allocation(mesh.get(), 2, nullptr);
    // |b| = 1, scaled by the 2.0 passed to register_mesh_korres, is the 2.0 expected at each node
    // of the step block.
    s.nodal_values[1] = 1.0; // A = x: b = (0, -1)
    const std::string base = dir.file("case");
    fem2d_RgstSolution r(base.c_str(), &sys, mesh.get());
    r.open_file_kormsh(7);
    r.register_mesh_kormsh(7);
    r.register_mesh_korres(-1, 2.0, 3);
    r.close_field_file();
    // The mesh listing numbers the nodes from 0 and the step block from 1; both land in one file
    // because it stays open across the calls.
    EXPECT_EQ(
        read_text(base + ".kormsh"),
        "2\n7\n7\n3\n0  0.000000  0.000000  0\n1  1.000000  0.000000  0\n2  0.000000  1.000000  0\n"
        "1\n0   0  1  2  0\n"
        "3 \nStep \nStep 3\n3\n1  2.000000e+00\n2  2.000000e+00\n3  2.000000e+00\n");
}

// An anisotropic material's tensor diagonal weighs the components (its
// number stays as it was), and so does a thermal conductivity's tensor
// (its number 0).
TEST(TriangleFieldRecords, OneFormVectorsFromTheChosenArrays)
{
    const struct {
        const char* what;
        short property;
        bool anisotropic;
    } variants[] = {
        {"isotropic", 2, false}, {"anisotropic", 2, true}, {"a conductivity tensor", 5, true}};
    for (const auto& v : variants) {
        SCOPED_TRACE(v.what);
        const bool anisotropic = v.anisotropic;
        TempDir dir;
        fem_Material air(2);
        // Property 2 uses the material's own value, while for property 5 the test supplies 3.0.
        // Either way mu is the factor common to the expected vectors.
        const double mu = v.property == 2 ? air.get_material(short{2}) : 3.0;
        const double kx = anisotropic ? 2.0 : 1.0, ky = anisotropic ? 5.0 : 1.0;
        if (anisotropic) {
            air.set_anisotropic();
            // A reference to the chosen array, so filling it changes the material itself. The
            // diagonal is (2 mu, 5 mu, mu), unequal in x and y so that swapped components would
            // show.
            double(&tensor)[3][3] =
                v.property == 2 ? air.mu_tensor : air.thermal_conductivity_tensor;
            tensor[0][0] = kx * mu;
            tensor[1][1] = ky * mu;
            tensor[2][2] = mu;
        }
        auto mesh = mesh_fixtures::make_rectangle(1, 1);
        mesh_fixtures::add_domains(*mesh, {{0, &air}});
        mesh_fixtures::bind_domains(*mesh);
        Fem2d_Sys sys(0, "case");
        fem2d_Solution s;
        s.solution_vector_allocation(mesh.get(), 3, nullptr);
        for (const fem2d_Point* p = mesh->points->head; p; p = p->next) {
            s.nodal_values[p->id] = p->y - 2.0 * p->x; // grad = (-2, 1)
            s.nodal_values_imag[p->id] = 3.0 * p->x;   // grad = (3, 0)
        }
        const std::string base = dir.file("case");
        write_prbmsh(sys, *mesh, base);
        fem2d_RgstSolution r(base.c_str(), 1);
        r.sys = &sys;
        r.mesh = mesh.get();
        r.open_field_file();
        // The two calls differ in step and time alone; step 1 is expected to give the real array's
        // gradient and step 2 the imaginary one's.
        r.register_one_form_field(v.property, -1.0, 1, true, 1, 0.0);
        r.register_one_form_field(v.property, -1.0, 1, true, 2, 0.5);
        r.close_field_file();
        const std::vector<std::string> lines = lines_of(read_text(r.file_name));
        // Four header lines, then twice a step line with two triangle records: the step lines have
        // index 4 and 7, the records 5, 6, 8 and 9.
        ASSERT_EQ(lines.size(), 10u);
        EXPECT_EQ(lines[7], "2 5.000000e-01");
        // v = -c g with c = mu s x / s^2 = -mu: the gradient times mu.
        const struct {
            int line;
            double gx, gy;
        } cases[] = {{5, -2.0, 1.0}, {6, -2.0, 1.0}, {8, 3.0, 0.0}, {9, 3.0, 0.0}};
        for (const auto& c : cases) {
            SCOPED_TRACE(c.line);
            std::istringstream in(lines[c.line]);
            int id;
            in >> id;
            for (int k = 0; k < 3; ++k) {
                double vx, vy;
                in >> vx >> vy;
                // The bound is absolute because some components are expected to be 0. Its factor
                // 15 covers the largest weighted gradient here, 2 * 3 = 6.
                EXPECT_NEAR(vx, kx * mu * c.gx, 1e-6 * mu * 15.0); // "%e": 7 significant digits
                EXPECT_NEAR(vy, ky * mu * c.gy, 1e-6 * mu * 15.0);
            }
        }
    }
}

TEST(TextPotentials, VectorPotentialZeroesInactiveAndTransientFieldSmoothsPerDomain)
{
    TempDir dir;
    fem_Material air(2);
    auto mesh = mesh_fixtures::make_rectangle(2, 1);
    mesh_fixtures::set_domain_range(*mesh, 2, 3, 1);
    mesh_fixtures::add_domains(*mesh, {{0, &air}, {1, &air}});
    mesh_fixtures::bind_domains(*mesh);
    Fem2d_Sys sys(0, "case");
    sys.problem_type = 2;
    fem2d_Solution s;
    s.solution_vector_allocation(mesh.get(), 2, nullptr);
    for (const fem2d_Point* p = mesh->points->head; p; p = p->next)
        s.nodal_values[p->id] = p->y - 2.0 * p->x; // |b| = sqrt(5)
    const std::string base = dir.file("case");
    write_prbmsh(sys, *mesh, base);
    // Triangle 1 stays in the mesh but inactive: the vector-potential section keeps a zero record
    // for it, and the transient section leaves it out.
    mesh_fixtures::triangle_by_id(*mesh, 1)->excluded = true;
    fem2d_RgstSolution r(base.c_str(), 3);
    r.sys = &sys;
    r.mesh = mesh.get();
    r.open_field_file();
    r.register_vector_potential(-1, 2.0);
    r.register_transient_two_form_field(-1, 1.0, 4, 0.25);
    r.close_field_file();
    const std::vector<std::string> lines = lines_of(read_text(r.file_name));
    // One header line, four vector-potential records, the step line and three smoothed records.
    ASSERT_EQ(lines.size(), 1u + 4u + 1u + 3u);
    EXPECT_EQ(lines[2],
              "1 0.000000e+00 0.000000e+00 0.000000e+00"); // inactive: zeros, no trailing blank
    // A = y - 2 x gives 0, -1 and 0 at these corners, and the factor 2.0 doubles them.
    EXPECT_EQ(
        lines[1],
        "0 0.000000e+00 -2.000000e+00 0.000000e+00 "); // 2 A at corners (0,0), (0.5,0), (0.5,1)
    EXPECT_EQ(lines[5], "4 2.500000e-01");
    // Triangles 0, 2, 3 (1 is inactive): every corner mean is sqrt(5).
    for (int k = 6; k < 9; ++k) {
        // Averaging equal values changes nothing, so the expected number does not depend on how
        // many triangles meet at a corner.
        std::istringstream in(lines[k]);
        int id;
        in >> id;
        for (int c = 0; c < 3; ++c) {
            double v;
            in >> v;
            EXPECT_NEAR(v, std::sqrt(5.0), 1e-6 * std::sqrt(5.0)) << lines[k];
        }
    }

    // Without domains only the step line is written.
    fem2d_DomainList* domains = mesh->domains;
    mesh->domains = nullptr;
    // Opening again starts the file over: the text expected below holds nothing of the first run.
    r.open_field_file();
    r.register_transient_two_form_field(-1, 1.0, 5, 0.5);
    r.close_field_file();
    // Put back before the mesh is destroyed, so that its teardown can reach the domains again.
    mesh->domains = domains;
    EXPECT_EQ(read_text(r.file_name), "TimeSteps 1\n5 5.000000e-01\n");
}
