// Solution maps: vectors by unknown row into the entity arrays, orientation
// and link totals on edges, the dump blocks read back by the solution
// readers, the circuit blocks and the circuit list's appends.
#include "box_mesh.h"
#include "mesh_reading.h"
#include "temp_folder.h"

#include "Fem3d_Mesh.h"
#include "Fem3d_Sys.h"
#include "fem3d_BndcdList.h"
#include "fem3d_Dof.h"
#include "fem3d_Edge.h"
#include "fem3d_EdgeLink.h"
#include "fem3d_EdgeList.h"
#include "fem3d_Facet.h"
#include "fem3d_FacetList.h"
#include "fem3d_MapSolution.h"
#include "fem3d_Point.h"
#include "fem3d_PointList.h"
#include "fem3d_Solution.h"
#include "fem_CircuitList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <complex>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The two elements share the face 1 2 3, so the mesh has five points and nine edges: six of the
// first tetrahedron and three that join point 4 to the shared face.
const char* const kTwoTetra =
    "Node {5}\n 0 0 0 0\n 1 1 0 0\n 2 0 1 0\n 3 0 0 1\n 4 1 1 1\n"
    "Element {2}\n 0 TETLIN 1 0 1 2 3 0 0 0 0\n 1 TETLIN 1 1 2 3 4 0 0 0 0\n";

// A two-tetrahedron mesh with its solution arrays and one unknown record
// per row, so that links can point at rows.
struct MappedMesh {
    // The members are built in declaration order, so the mesh exists before the body links arrays
    // into it. A test with another geometry passes its own mesh.
    explicit MappedMesh(
        std::unique_ptr<Fem3d_Mesh> mesh_ = voluna_test::read_prbmsh_text(kTwoTetra))
        : sys(0), mesh(std::move(mesh_))
    {
        // Problem type 0 allocates real nodal and edge arrays and links them into the mesh lists.
        // It makes no imaginary edge array, so the complex edge map gets one from edge_imag below.
        solution.solution_vector_allocation(mesh.get(), 0);
        edge_imag.assign(mesh->edges->count, 0.0);
        mesh->edges->solution2 = edge_imag.data();
        for (int r = 0; r < 16; ++r)
            rows.push_back(std::make_unique<fem3d_Dof>(r));
        map.sys = &sys;
        map.mesh = mesh.get();
    }
    // Members go in reverse order, so edge_imag is gone before the mesh is; the edge list must
    // drop its pointer first.
    ~MappedMesh() { mesh->edges->solution2 = nullptr; }

    // Gives edge e a link record over the rows with the coefficients.
    void link_edge(fem3d_Edge* e, std::vector<int> link_rows, std::vector<double> coeffs)
    {
        // link_rows sets the record's length, so coeffs needs at least as many entries, and each
        // row must lie in 0..15 to have an unknown record.
        auto* link = new fem3d_EdgeLink;
        link->n = static_cast<int>(link_rows.size());
        link->ids = new int[link->n];
        link->coeffs = new double[link->n];
        link->dofs = new fem3d_Dof*[link->n];
        for (int j = 0; j < link->n; ++j) {
            // The ids are running numbers from 1 and differ from the rows on purpose: for rows {2,
            // 3} they are 1 and 2, while dofs point at the records of rows 2 and 3. A map that
            // took the ids as rows would give other totals.
            link->ids[j] = j + 1;
            link->coeffs[j] = coeffs[j];
            link->dofs[j] = rows[link_rows[j]].get();
        }
        // The edge repeats the record's length in n_links, so the two have to be set together.
        e->links = link;
        e->n_links = link->n;
    }

    fem3d_Edge* edge(int id) { return mesh->edges->get_edge_from_id(id); }

    Fem3d_Sys sys;
    std::unique_ptr<Fem3d_Mesh> mesh;
    fem3d_Solution solution;
    std::vector<double> edge_imag;
    std::vector<std::unique_ptr<fem3d_Dof>> rows;
    fem3d_MapSolution map;
};

// Returns what the body wrote to stdout; several tests use it just to keep the output quiet.
// Captures cannot nest, so the body must not start another one.
std::string captured(const std::function<void()>& body)
{
    testing::internal::CaptureStdout();
    body();
    return testing::internal::GetCapturedStdout();
}

// Reads a dump back through a memory file.
template <class Read> void read_back(const std::string& text, Read read)
{
    // fmemopen wants a writable buffer that lives as long as the stream, hence the copy. Its size
    // leaves out the closing null, so the reader meets end of file right after the text.
    std::string copy = text;
    FILE* f = fmemopen(copy.data(), copy.size(), "r");
    ASSERT_NE(f, nullptr);
    read(f);
    std::fclose(f);
}

TEST(SolutionMaps, NodalDumpReadsBackToTheSameArray)
{
    // Rows run against the point ids, so a map that used the id as the row would be caught: point
    // 0 takes x[3] = 4.0, point 1 x[2], point 2 x[1] = 0.0 and point 3 x[0] = 1.0.
    MappedMesh m;
    fem3d_PointList& points = *m.mesh->points;
    // Points 0..3 free (rows 3..0), point 4 prescribed at 2.5.
    for (fem3d_Point* p = points.head; p; p = p->next)
        p->dof_no[0] = p->id < 4 ? 3 - p->id : -2;
    // With dof_no -2 point 4 has no row in x, so the map has to leave this value standing and
    // still dump it.
    points.solution[4] = 2.5;
    m.mesh->edges->source[1] = -0.75;
    const double x[] = {1.0, 0.0, -3.25e-7, 4.0};
    std::ostringstream out;
    captured([&] { m.map.map_nodal_solution_dump(out, x); });
    // Copied now, because the allocation for the second solution links the mesh lists to new
    // arrays.
    const std::vector<double> mapped(points.solution, points.solution + points.count);
    EXPECT_EQ(mapped, (std::vector<double>{4.0, -3.25e-7, 0.0, 1.0, 2.5}));
    // The zero value is not written; the prescribed one is.
    EXPECT_EQ(out.str(), "NodalSolution1 (nodal dof)\n 0 4.000000e+00 1 -3.250000e-07 3 "
                         "1.000000e+00 4 2.500000e+00\n"
                         "EdgeSource (edge dof)\n 1 -7.500000e-01\n");

    fem3d_Solution again;
    // The new arrays start at zero, which is how point 2, absent from the dump, reads back as 0.0.
    again.solution_vector_allocation(m.mesh.get(), 0);
    read_back(out.str(), [&](FILE* f) { again.read_nodal_solution(f, m.mesh.get()); });
    EXPECT_EQ(std::vector<double>(again.nodal, again.nodal + points.count), mapped);
    EXPECT_EQ(again.edge_source[1], -0.75);
}

TEST(SolutionMaps, BlocksBreakEveryTenEntries)
{
    // Nineteen nonzero edge values of one cube: the eleventh entry starts a
    // new line.
    ombrelix_test::TempFolder folder;
    const std::string path = (folder.path() / "cube.prbmsh").string();
    voluna_test::write_box_prbmsh(path, 1, 1.0);
    MappedMesh m(voluna_test::read_prbmsh_file(path));
    // With ten edges or fewer there would be no second line to look for.
    ASSERT_GT(m.mesh->edges->count, 10);
    std::vector<double> x(m.mesh->edges->count, 0.0);
    for (fem3d_Edge* e = m.mesh->edges->head; e; e = e->next) {
        e->dof_no = e->id;
        // The values run from 1.0 upwards because zeros are not written; a zero would move the
        // line break by one entry.
        x[e->id] = e->id + 1.0;
    }
    std::ostringstream out;
    m.map.map_edge_solution_dump(out, x.data());
    const std::string text = out.str();
    // Cuts off the title line, whose letters would spoil the count of 'e' below.
    const std::string first = text.substr(text.find('\n') + 1);
    const std::string line = first.substr(0, first.find('\n'));
    // A backslash at the end of the line tells the readers that the block goes on.
    EXPECT_EQ(line.substr(line.size() - 2), " \\");
    // Each value is printed with one exponent letter, so counting 'e' counts the entries.
    EXPECT_EQ(std::count(line.begin(), line.end(), 'e'), 10);
}

TEST(SolutionMaps, EdgeWithLinksGetsItsLinkTotal)
{
    MappedMesh m;
    fem3d_EdgeList& edges = *m.mesh->edges;
    // Every edge starts without a row; the lines below then give rows or links to three edges, and
    // the rest keep -2.
    for (fem3d_Edge* e = edges.head; e; e = e->next)
        e->dof_no = -2;
    fem3d_Edge* own = m.edge(0);  // its own row 0, reversed
    fem3d_Edge* both = m.edge(1); // row 1 and links over rows 2, 3
    fem3d_Edge* linked = m.edge(2);
    own->dof_no = 0;
    own->sign = -1;
    both->dof_no = 1;
    m.link_edge(both, {2, 3}, {1.0, -2.0});
    m.link_edge(linked, {3}, {0.5});
    edges.solution[3] = 7.0; // a prescribed edge
    // Worked values: edge 0 is -1 * 1.5 = -1.5, the links of edge 1 give 1.0 * 4.0 - 2.0 * 3.0 =
    // -2.0 beside its own 10.0, and edge 2 gets 0.5 * 3.0 = 1.5.
    const double x[] = {1.5, 10.0, 4.0, 3.0};

    m.map.map_edge_solution_oriented(x);
    EXPECT_EQ(edges.solution[0], -1.5);
    EXPECT_EQ(edges.solution[1], -2.0); // the link total replaces the own value
    EXPECT_EQ(edges.solution[2], 1.5);
    EXPECT_EQ(edges.solution[3], 0.0); // the oriented map starts from zero
    EXPECT_EQ(both->links->value, -2.0);

    // The oriented map has just zeroed the prescribed value, so it is set again to see that the
    // dump map keeps it.
    edges.solution[3] = 7.0;
    std::ostringstream out;
    m.map.map_edge_solution_dump(out, x);
    // 10.0 from row 1 plus the link total -2.0.
    EXPECT_EQ(edges.solution[1], 8.0); // own plus link total
    EXPECT_EQ(edges.solution[3], 7.0); // kept
    fem3d_Solution again;
    // This allocation moves edges.solution to the arrays of the second solution, so the comparison
    // below goes to m.solution.edge, where the mapped values still are.
    again.solution_vector_allocation(m.mesh.get(), 0);
    read_back(out.str(), [&](FILE* f) { again.read_edge_solution(f, m.mesh.get()); });
    for (int id : {0, 1, 2, 3})
        EXPECT_EQ(again.edge[id], m.solution.edge[id]) << "edge " << id;
    // The link totals have a block of their own, which lists edges 1 and 2. Edge 1 appears there
    // with -2.0, without its own 10.0.
    EXPECT_NE(out.str().find("LinkEdgeSolution\n 1 -2.000000e+00 2 1.500000e+00\n"),
              std::string::npos);
}

TEST(SolutionMaps, ComplexEdgeMapAddsSourcesOnlyWhenAsked)
{
    MappedMesh m;
    fem3d_EdgeList& edges = *m.mesh->edges;
    for (fem3d_Edge* e = edges.head; e; e = e->next)
        e->dof_no = -2;
    m.edge(0)->dof_no = 0;
    // Edge 1 keeps dof_no -2, so its value comes from the links alone: 2 * (1 - j) + (3 + 2j) = 5
    // + 0j.
    m.link_edge(m.edge(1), {0, 1}, {2.0, 1.0});
    edges.source[0] = 0.25;
    edges.source[1] = 0.5;
    const std::complex<double> z[] = {{1.0, -1.0}, {3.0, 2.0}};
    struct Case {
        bool add;
        double e0, e1;
    };
    // Both cases run on the same arrays. Edge 0 ends at 1.0 + 0.25 = 1.25 and not at 2.25, so a
    // map starts afresh and does not add to the last result. The sources are real and leave
    // solution2 alone.
    for (const Case& c : {Case{false, 1.0, 5.0}, Case{true, 1.25, 5.5}}) {
        SCOPED_TRACE(c.add);
        m.map.map_edge_solution_complex(z, c.add);
        EXPECT_EQ(edges.solution[0], c.e0);
        EXPECT_EQ(edges.solution2[0], -1.0);
        EXPECT_EQ(edges.solution[1], c.e1);
        EXPECT_EQ(edges.solution2[1], 0.0);
        EXPECT_EQ(m.edge(1)->links->value, 0.0);
    }
}

TEST(SolutionMaps, MechanicalComponentsAreScaledToMetres)
{
    MappedMesh m;
    m.sys.problem_type = 15;
    m.mesh->scaling_factor = 1e-3;
    fem3d_PointList& points = *m.mesh->points;
    for (fem3d_Point* p = points.head; p; p = p->next) {
        // Each point gets its three unknowns before dof_no[1] and dof_no[2] are written.
        p->set_number_of_avilable_dofs(3);
        for (int k = 0; k < 3; ++k)
            p->dof_no[k] = p->id == 0 ? -2 : 3 * (p->id - 1) + k;
    }
    // The arrays' stride: the class-wide count (3, or an earlier run's 4).
    const int stride = fem3d_Point::get_max_num_dof();
    // The fixture allocated its nodal array for type 0, so the three components get a larger one
    // here. The -1.0 marks entries that the map did not touch.
    std::vector<double> values(static_cast<std::size_t>(stride * points.count), -1.0);
    points.solution = values.data();
    std::vector<double> x(12);
    for (int r = 0; r < 12; ++r)
        x[r] = 1000.0 * r;
    // Points 1 to 4 take rows 0 to 11. Point 2, component 1 has row 4: 4000 * 1e-3 = 4, which is 3
    // * (2 - 1) + 1.
    m.map.map_nodal_solution(x.data());
    EXPECT_EQ(values[0], -1.0); // point 0 prescribed
    for (int id = 1; id < 5; ++id)
        for (int k = 0; k < 3; ++k)
            EXPECT_DOUBLE_EQ(values[static_cast<std::size_t>(stride * id + k)], 3.0 * (id - 1) + k)
                << id;
    // values is destroyed before the fixture, so the list goes back to the solution's own array.
    points.solution = m.solution.nodal;
}

TEST(SolutionMaps, FloatingConductorPotentialsArePrinted)
{
    MappedMesh m;
    fem3d_BndcdList bc;
    auto* floating = new fem3d_Floating;
    floating->id = 7;
    bc.floating.append(floating);
    m.sys.bndcd_list = &bc;
    // Points 0 and 1 carry the conductor's id 7 as ref and share row 0, as one potential does. The
    // two points still give a single printed line.
    for (fem3d_Point* p = m.mesh->points->head; p; p = p->next) {
        p->dof_no[0] = p->id < 2 ? 0 : 1;
        p->ref = p->id < 2 ? 7 : -1;
    }
    const double x[] = {0.5, 2.0};
    EXPECT_EQ(captured([&] { m.map.map_nodal_solution(x); }),
              " floating potential 7 = 5.000000e-01\n");
    const std::complex<double> z[] = {{0.5, -1.0}, {2.0, 0.0}};
    // Type 0 made no imaginary nodal array, so the source array stands in as the place for the
    // imaginary parts.
    m.mesh->points->solution2 = m.solution.nodal_source;
    EXPECT_EQ(captured([&] { m.map.map_nodal_solution_complex(z); }),
              " floating potential 7 = 5.000000e-01,-1.000000e+00\n");
    m.mesh->points->solution2 = nullptr;
    // bc is declared after the fixture and dies before it, so sys must let go of it first.
    m.sys.bndcd_list = nullptr;
    bc.delete_bndcd_list();
}

TEST(SolutionMaps, ScalarPotentialFileHasEveryPoint)
{
    ombrelix_test::TempFolder folder;
    MappedMesh m;
    const std::string base = (folder.path() / "Kor").string();
    // The base path given here becomes the start of the file name that is opened below.
    captured([&] { m.sys.initiation_sys(base.c_str()); });
    m.sys.problem_type = 1;
    fem3d_PointList& points = *m.mesh->points;
    std::vector<double> imag(points.count);
    points.solution2 = imag.data();
    // The rows close up over the prescribed point 2: points 0, 1, 3 and 4 take rows 0, 1, 2 and 3,
    // so point 3 gets 5 + 6j.
    for (fem3d_Point* p = points.head; p; p = p->next)
        p->dof_no[0] = p->id == 2 ? -2 : (p->id > 2 ? p->id - 1 : p->id);
    points.solution[2] = 9.0;
    const std::complex<double> z[] = {{1, 2}, {3, 4}, {5, 6}, {7, 8}};
    std::ostringstream out;
    captured([&] { m.map.write_scalar_potential_complex(out, z); });
    // The stream gets pairs of real and imaginary parts for the points with a row and leaves out
    // point 2.
    EXPECT_EQ(
        out.str(),
        "NodalSolution1 (nodal dof)\n 0 1.000000e+00 2.000000e+00 1 3.000000e+00 4.000000e+00"
        " 3 5.000000e+00 6.000000e+00 4 7.000000e+00 8.000000e+00\nEdgeSource (edge dof)\n\n");
    std::ifstream file(base + "_scalar_potential__dc.sol");
    const std::string text((std::istreambuf_iterator<char>(file)),
                           std::istreambuf_iterator<char>());
    // The file holds the real parts alone but lists all five points, with the prescribed 9.0 at
    // point 2.
    EXPECT_EQ(
        text,
        "NodeSolution\nPrbFile " + base +
            "\nQuantities 1 ScalarPotential\nTimeSteps 1\n"
            "        0    1.000000e+00\n        1    3.000000e+00\n        2    9.000000e+00\n"
            "        3    5.000000e+00\n        4    7.000000e+00\n");
    EXPECT_EQ(imag[4], 8.0);
    // imag goes out of scope before the fixture does, so the list must not keep its address.
    points.solution2 = nullptr;
}

TEST(CircuitList, AppendsListEveryEntryAndDumpsOnOneLine)
{
    fem_CircuitList circuits;
    std::string printed;
    // Each append prints the whole list so far, one line per entry, so three appends give 1 + 2 +
    // 3 = 6 lines.
    for (int i = 0; i < 3; ++i)
        printed += captured([&] { circuits.add_circuit_port(new fem_CircuitNode); });
    EXPECT_EQ(printed, "0, 0\n0, 0\n1, 0\n0, 0\n1, 0\n2, 0\n");
    EXPECT_EQ(circuits.count, 3);
    EXPECT_EQ(circuits.tail->index, 2);
    EXPECT_EQ(circuits.head->active, 1);

    MappedMesh m;
    std::vector<double> re(3), im(3);
    // The list is handed the test's own arrays, with one slot per circuit.
    circuits.values = re.data();
    circuits.values_imag = im.data();
    // The rows fall from 5 to 3 along the list, so circuit 0 reads x[5], circuit 1 x[4] and
    // circuit 2 x[3]. Entries placed by row instead of by circuit would come out reversed.
    int row = 5;
    for (fem_CircuitNode* c = circuits.head; c; c = c->next)
        c->row = row--;
    m.mesh->circuit_list = &circuits;
    std::vector<double> x(6);
    for (int r = 0; r < 6; ++r)
        x[r] = r;
    std::ostringstream out;
    m.map.map_circuit_solution_dump(out, x.data());
    EXPECT_EQ(out.str(), "CircuitSolution1\n 0 5.000000e+00 1 4.000000e+00 2 3.000000e+00\n");
    const std::vector<std::complex<double>> z = {{0, 0}, {0, 0}, {0, 0}, {1, -1}, {2, -2}, {3, -3}};
    m.map.map_circuit_solution_complex(z.data());
    EXPECT_EQ(re, (std::vector<double>{3.0, 2.0, 1.0}));
    EXPECT_EQ(im, (std::vector<double>{-3.0, -2.0, -1.0}));
    // The mesh has to forget the list on the test's stack before the nodes are freed and the
    // fixture is destroyed.
    m.mesh->circuit_list = nullptr;
    delete_node_list(circuits.head);
}

} // namespace
