// The tool's "preview" command: domain surfaces of two tetrahedra of two
// domains (one shared face, a referenced face and edge) and of two blocks of
// tetrahedra (each domain's surface closed), vector samples and
// thresholds on fields whose kept cells are known, and the same on the
// published result of a real runnex run of the capacitor (E = 5000 V/m).
#include "runnex_runs.h"
#include "tool_runs.h"

#include "PrbmshFormat.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <vtkCellArray.h>
#include <vtkCellData.h>
#include <vtkDataArray.h>
#include <vtkDoubleArray.h>
#include <vtkFieldData.h>
#include <vtkNew.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkUnstructuredGrid.h>
#include <vtkXMLPolyDataReader.h>
#include <vtkXMLUnstructuredGridWriter.h>

#include <cmath>
#include <map>
#include <set>
#include <unistd.h>
#include <utility>

namespace {

using namespace runnex_test;
using nlohmann::json;
using pyvista_tool_test::run_tool;
namespace pm = kor::msh2prbmsh;

// Each ID equals its place in the list, so twoTetGrid can use the same numbers as point indices
// and as the values of "p". Nodes 0 to 3 make the first tetrahedron, 1 to 4 the second.
const std::vector<pm::node> kNodes = {
    {0, 0, 0, 0}, {1, 1, 0, 0}, {2, 0, 1, 0}, {3, 0, 0, 1}, {4, 1, 1, 1}};

// The returned smart pointer holds its own reference to the output, which is why the data outlives
// the reader destroyed on return.
vtkSmartPointer<vtkPolyData> readPoly(const fs::path& path)
{
    vtkNew<vtkXMLPolyDataReader> reader;
    reader->SetFileName(path.c_str());
    reader->Update();
    return reader->GetOutput();
}

// Takes the first component of each tuple, one value per cell in cell order. A missing array gives
// an empty vector, so a caller sees its absence as a wrong size.
std::vector<double> cellValues(vtkPolyData* poly, const char* name)
{
    std::vector<double> v;
    vtkDataArray* a = poly->GetCellData()->GetArray(name);
    for (vtkIdType i = 0; a && i < a->GetNumberOfTuples(); ++i)
        v.push_back(a->GetComponent(i, 0));
    return v;
}

// The set merges repeats: the triangles of one kept tetrahedron carry the same "cell_id" and count
// once.
std::set<vtkIdType> cellIDs(vtkPolyData* poly)
{
    std::set<vtkIdType> ids;
    for (double v : cellValues(poly, "cell_id"))
        ids.insert(static_cast<vtkIdType>(v));
    return ids;
}

// Two unit cubes, x in [0, 1] and [1, 2], each cut into the six positively
// turned tetrahedra around its diagonal, the cell array "mask" giving the
// first cube's cells the domain 1 and the second's the domain second.
vtkSmartPointer<vtkUnstructuredGrid> twoBlocks(int second)
{
    auto grid = vtkSmartPointer<vtkUnstructuredGrid>::New();
    vtkNew<vtkPoints> points;
    // x runs fastest, so point (i, j, k) gets the index i + 3 * (j + 2 * k). The four points at x
    // = 1 exist once and belong to both cubes.
    for (int k = 0; k < 2; ++k)
        for (int j = 0; j < 2; ++j)
            for (int i = 0; i < 3; ++i)
                points->InsertNextPoint(i, j, k);
    grid->SetPoints(points);
    vtkNew<vtkDoubleArray> mask;
    mask->SetName("mask");
    // The six orders of the axes give six tetrahedra of volume 1/6. Both cubes are cut along the
    // same diagonal direction, so their triangles on the square x = 1 coincide; otherwise those
    // faces could not cancel when both cubes have one domain.
    const int orders[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
    for (int cube = 0; cube < 2; ++cube)
        for (const auto& order : orders) {
            // The path from the cube's corner (0, 0, 0) to (1, 1, 1) along the axes in order.
            int at[3] = {cube, 0, 0};
            vtkIdType tet[4];
            for (int v = 0; v < 4; ++v) {
                if (v > 0)
                    ++at[order[v - 1]];
                // Uses the numbering of the points above. In the second cube the order {0, 1, 2}
                // visits (1, 0, 0), (2, 0, 0), (2, 1, 0) and (2, 1, 1), which are the indices 1,
                // 2, 5 and 11.
                tet[v] = at[0] + 3 * (at[1] + 2 * at[2]);
            }
            // An odd order of the axes turns the tetrahedron the other way.
            const int inversions =
                (order[0] > order[1]) + (order[0] > order[2]) + (order[1] > order[2]);
            // Swapping the two middle corners flips the turn and keeps the same four points. {0,
            // 2, 1} has one inversion and is swapped; {1, 2, 0} has two and stays as it is.
            if (inversions % 2 == 1)
                std::swap(tet[1], tet[2]);
            grid->InsertNextCell(VTK_TETRA, 4, tet);
            // Inserted in step with the cells, because cell data is matched to cells by position
            // alone.
            mask->InsertNextValue(cube == 0 ? 1 : second);
        }
    grid->GetCellData()->AddArray(mask);
    return grid;
}

// Of the triangles of one domain: whether every edge is used by exactly two
// of them, once in each direction (closed and turned one way), the volume
// they enclose (positive when turned outward) and the area of those lying in
// the plane x = 1.
struct DomainSurface {
    std::size_t Triangles = 0;
    bool Closed = false;
    double Volume = 0, AreaAtX1 = 0;
};

DomainSurface domainSurface(vtkPolyData* poly, double domain)
{
    DomainSurface s;
    // Edges are keyed by point index, not by position, so two triangles count as neighbours only
    // when they share points in the output.
    std::map<std::pair<vtkIdType, vtkIdType>, int> directed;
    // Callers must have made sure that "mask" exists, since it is read below without a check.
    vtkDataArray* mask = poly->GetCellData()->GetArray("mask");
    for (vtkIdType c = 0; c < poly->GetNumberOfCells(); ++c) {
        if (mask->GetComponent(c, 0) != domain)
            continue;
        vtkIdType n = 0;
        const vtkIdType* p = nullptr;
        poly->GetCellPoints(c, n, p);
        // EXPECT and not ASSERT, because a failing ASSERT leaves with a bare return and this
        // function has to return a value.
        EXPECT_EQ(n, 3);
        double x[3][3];
        for (int k = 0; k < 3; ++k) {
            poly->GetPoint(p[k], x[k]);
            ++directed[{p[k], p[(k + 1) % 3]}];
        }
        const double u[3] = {x[1][0] - x[0][0], x[1][1] - x[0][1], x[1][2] - x[0][2]};
        const double v[3] = {x[2][0] - x[0][0], x[2][1] - x[0][1], x[2][2] - x[0][2]};
        const double cross[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2],
                                 u[0] * v[1] - u[1] * v[0]};
        // Signed volume of the tetrahedron between the triangle and the origin; over a closed
        // surface the parts outside cancel. For the first cube the sides through the origin add 0
        // and those at x = 1, y = 1 and z = 1 add 1/3 each, 1 in total.
        s.Volume += (x[0][0] * cross[0] + x[0][1] * cross[1] + x[0][2] * cross[2]) / 6;
        // The exact comparison works because the coordinates are small whole numbers, stored
        // without rounding. In this plane the cross product points along x, so half of its x part
        // is the whole area.
        if (x[0][0] == 1 && x[1][0] == 1 && x[2][0] == 1)
            s.AreaAtX1 += std::abs(cross[0]) / 2;
        ++s.Triangles;
    }
    // A domain without triangles must not pass as closed, which the loop below would allow since
    // it has no edge to reject.
    s.Closed = s.Triangles > 0;
    // A border edge lacks its reverse, and two neighbours turned opposite ways use one direction
    // twice. The count of the reverse edge is checked when the loop reaches that edge itself.
    for (const auto& [edge, count] : directed)
        s.Closed = s.Closed && count == 1 && directed.count({edge.second, edge.first}) == 1;
    return s;
}

// Gives each test a directory of its own that takes the sources, the tool's logs and its outputs,
// and removes it afterwards. The test name and process id in the path keep tests that run at the
// same time apart.
class Preview : public testing::Test {
protected:
    void SetUp() override
    {
        dir_ = fs::temp_directory_path() /
               ("pyvista_tool_preview_" +
                std::string(testing::UnitTest::GetInstance()->current_test_info()->name()) + "_" +
                std::to_string(::getpid()));
        // A directory left behind by an earlier process with the same id would otherwise offer
        // stale outputs to the checks.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Two tetrahedra sharing the face 1-2-3, in domains 1 and domainB; the
    // face 0-1-2 has the reference 7, the edge 0-1 the reference 5.
    fs::path twoTets(int domainB)
    {
        pm::tetElem a, b;
        a.Domain = 1;
        a.Nodes = {0, 1, 2, 3};
        a.FacetRefs = {7, 0, 0, 0};
        a.EdgeRefs = {5, 0, 0, 0, 0, 0};
        // With domainB = 1 the shared face lies inside a single domain; with another number it
        // bounds both.
        b.Domain = domainB;
        b.Nodes = {1, 2, 3, 4};
        const fs::path p = dir_ / "two.prbmsh";
        write_file(p, pm::writePrbmsh(kNodes, {a, b}));
        return p;
    }

    // The two tetrahedra as a VTK grid with the point scalar "p" (the node
    // number), the cell scalar "s" (1 and 3) and the cell vector "V"
    // ((1,2,3) and (5,6,7)).
    fs::path twoTetGrid()
    {
        vtkNew<vtkUnstructuredGrid> grid;
        vtkNew<vtkPoints> points;
        vtkNew<vtkDoubleArray> p;
        p->SetName("p");
        for (const pm::node& n : kNodes) {
            points->InsertNextPoint(n.X, n.Y, n.Z);
            p->InsertNextValue(static_cast<double>(n.ID));
        }
        grid->SetPoints(points);
        const vtkIdType a[4] = {0, 1, 2, 3}, b[4] = {1, 2, 3, 4};
        grid->InsertNextCell(VTK_TETRA, 4, a);
        grid->InsertNextCell(VTK_TETRA, 4, b);
        grid->GetPointData()->AddArray(p);
        vtkNew<vtkDoubleArray> s, v;
        s->SetName("s");
        s->InsertNextValue(1);
        s->InsertNextValue(3);
        v->SetName("V");
        v->SetNumberOfComponents(3);
        v->InsertNextTuple3(1, 2, 3);
        v->InsertNextTuple3(5, 6, 7);
        grid->GetCellData()->AddArray(s);
        grid->GetCellData()->AddArray(v);
        const fs::path path = dir_ / "two.vtu";
        vtkNew<vtkXMLUnstructuredGridWriter> writer;
        writer->SetInputData(grid);
        writer->SetFileName(path.c_str());
        writer->Write();
        return path;
    }

    // Each call overwrites tool.out and tool.err in dir_, but the Outcome already holds the text
    // of its own run.
    Outcome tool(const std::vector<std::string>& args) { return run_tool(args, dir_); }

    fs::path dir_;
};

TEST_F(Preview, TwoTetrahedraGiveTheirDomainSurfacesWithReferencesAndSidecar)
{
    struct Case {
        int domainB;
        std::size_t triangles; // 6 outer faces, and the shared one once per domain
    };
    for (const Case c : {Case{2, 8}, Case{1, 6}}) {
        SCOPED_TRACE(c.domainB);
        // Both cases write the same paths, so a file left from the first could hide that the
        // second run wrote nothing.
        for (const char* old : {"two.prbmsh.vtp", "two.prbmsh.kor_mesh.json", "facet_refs.json"})
            fs::remove(dir_ / old);
        const fs::path source = twoTets(c.domainB);
        // Options before the source and after it.
        const Outcome o = tool({"preview", source.string(), "--surface-only"});
        ASSERT_EQ(o.exit_code, 0) << o.err;
        // With --surface-only the surface is written without its sidecar; the full run below has
        // to add it.
        EXPECT_FALSE(fs::exists(dir_ / "two.prbmsh.kor_mesh.json"));
        // Forces the full run to write the surface itself, so that the checks below do not read
        // the one from the --surface-only run.
        fs::remove(dir_ / "two.prbmsh.vtp");
        const Outcome full = tool({"preview", source.string()});
        ASSERT_EQ(full.exit_code, 0) << full.err;
        const auto poly = readPoly(dir_ / "two.prbmsh.vtp");
        ASSERT_EQ(poly->GetNumberOfPolys(), static_cast<vtkIdType>(c.triangles));
        ASSERT_EQ(poly->GetNumberOfLines(), 1); // the referenced edge 0-1
        const std::vector<double> facet = cellValues(poly, "facet_refs"),
                                  edge = cellValues(poly, "edge_refs");
        // Cell arrays cover lines as well as triangles, hence the one extra value for the
        // referenced edge.
        ASSERT_EQ(facet.size(), c.triangles + 1);
        ASSERT_EQ(edge.size(), c.triangles + 1);
        // vtkPolyData numbers its cells as vertices, lines, then polygons, so the edge is cell 0
        // and the triangles start at cell 1, where the loop below begins.
        EXPECT_EQ(edge[0], 5); // lines come first
        EXPECT_EQ(facet[0], 0);
        int referenced = 0;
        for (vtkIdType i = 1; i < poly->GetNumberOfCells(); ++i) {
            vtkIdType n = 0;
            const vtkIdType* p = nullptr;
            poly->GetCellPoints(i, n, p);
            ASSERT_EQ(n, 3);
            // A set of coordinates recognises the face whatever its first corner, its turn or the
            // point numbering of the output.
            std::set<std::vector<double>> corners;
            for (int k = 0; k < 3; ++k) {
                double x[3];
                poly->GetPoint(p[k], x);
                corners.insert({x[0], x[1], x[2]});
            }
            const bool face012 =
                corners == std::set<std::vector<double>>{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
            EXPECT_EQ(facet[static_cast<std::size_t>(i)], face012 ? 7 : 0);
            EXPECT_EQ(edge[static_cast<std::size_t>(i)], 0);
            referenced += face012;
        }
        // The loop alone would also accept a surface in which the face 0-1-2 is absent or drawn
        // twice; this count rules out both.
        EXPECT_EQ(referenced, 1);

        const json side = json::parse(read_file(dir_ / "two.prbmsh.kor_mesh.json"));
        // The count includes the line: 8 + 1 = 9 cells for two domains, 6 + 1 = 7 for one.
        EXPECT_EQ(side["metadata"]["surfaceCellCount"], poly->GetNumberOfCells());
        EXPECT_EQ(side["metadata"]["pointCount"], poly->GetNumberOfPoints());
        EXPECT_EQ(side["metadata"]["volumeCellCount"], 2);
        // The lists name each reference in use once and leave out the 0 of unreferenced cells.
        EXPECT_EQ(side["facet_refs"], json::array({7}));
        EXPECT_EQ(side["edge_refs"], json::array({5}));
        for (const char* name : {"facet_refs", "edge_refs", "domainID"}) {
            const auto f = std::find_if(side["fields"].begin(), side["fields"].end(),
                                        [&](const json& x) { return x["arrayName"] == name; });
            // An ASSERT, because the lines below dereference f.
            ASSERT_NE(f, side["fields"].end()) << name;
            EXPECT_EQ((*f)["location"], "cell");
            EXPECT_EQ((*f)["array_name"], name);
            EXPECT_EQ((*f)["name"], name);
            EXPECT_EQ((*f)["tupleCount"], poly->GetNumberOfCells()) << name;
        }
        const json refs = json::parse(read_file(dir_ / "facet_refs.json"));
        // Despite its name this number counts the line too, so it matches the length of the
        // facet_refs list, where the line has the value 0.
        EXPECT_EQ(refs["n_surface_faces"], poly->GetNumberOfCells());
        EXPECT_EQ(refs["facet_refs"].size(), facet.size());
        EXPECT_EQ(refs["ids"], json::array({7}));
    }
}

TEST_F(Preview, EveryDomainSurfaceIsClosedAndFacesInsideADomainAreDropped)
{
    struct Case {
        int second;                  // the second cube's domain
        std::size_t triangles;       // 12 a cube; the square x = 1 twice, or not at all
        std::vector<double> volumes; // per domain, 1 and 2
        std::vector<double> areasAtX1;
    };
    // Two domains give two closed unit cubes of 12 triangles. One domain gives a single box of
    // volume 2, without the two triangles that each cube has at x = 1: 24 - 4 = 20.
    const std::vector<Case> cases = {{2, 24, {1, 1}, {1, 1}}, {1, 20, {2}, {0}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.second);
        const fs::path source = dir_ / "blocks.vtu";
        vtkNew<vtkXMLUnstructuredGridWriter> writer;
        writer->SetInputData(twoBlocks(c.second));
        writer->SetFileName(source.c_str());
        ASSERT_EQ(writer->Write(), 1);
        const Outcome o = tool({"preview", source.string()});
        ASSERT_EQ(o.exit_code, 0) << o.err;
        const auto poly = readPoly(dir_ / "blocks.vtu.vtp");
        EXPECT_EQ(poly->GetNumberOfPolys(), static_cast<vtkIdType>(c.triangles));
        // domainSurface reads this array unchecked, so the test has to stop here if it is absent.
        ASSERT_NE(poly->GetCellData()->GetArray("mask"), nullptr);
        std::size_t drawn = 0;
        for (std::size_t d = 0; d < c.volumes.size(); ++d) {
            SCOPED_TRACE(d + 1);
            const DomainSurface s = domainSurface(poly, static_cast<double>(d + 1));
            EXPECT_TRUE(s.Closed);
            EXPECT_NEAR(s.Volume, c.volumes[d], 1e-12);
            EXPECT_NEAR(s.AreaAtX1, c.areasAtX1[d], 1e-12);
            drawn += s.Triangles;
        }
        // The sum over the expected domains must reach the total, so no triangle may carry another
        // domain number.
        EXPECT_EQ(drawn, c.triangles);
        const json refs = json::parse(read_file(dir_ / "facet_refs.json"));
        EXPECT_EQ(refs["n_surface_faces"], poly->GetNumberOfCells());
    }
}

TEST_F(Preview, VectorModesSampleAtPointsCellsAndSmoothedPoints)
{
    const fs::path source = twoTetGrid();
    for (const char* mode : {"point", "cell", "smooth"}) {
        const Outcome o = tool({"preview", "--vector-mode", mode, source.string()});
        if (std::string(mode) == "point") {
            // The grid has no point vector: nothing to sample.
            EXPECT_EQ(o.exit_code, 1) << o.err;
            EXPECT_NE(o.err.find("no vector field"), std::string::npos) << o.err;
            // The refused mode leaves no file to read, so the checks below are for the other two
            // modes.
            continue;
        }
        ASSERT_EQ(o.exit_code, 0) << mode << o.err;
        const auto poly =
            readPoly(dir_ / "preview" / (std::string("two.vtu.vectors-") + mode + ".vtp"));
        vtkDataArray* v = poly->GetPointData()->GetArray("V");
        ASSERT_NE(v, nullptr) << mode;
        EXPECT_EQ(poly->GetPointData()->GetArray("s"), nullptr); // scalars are not vector samples
        if (std::string(mode) == "cell") {
            // Cell mode gives one vertex per tetrahedron, placed at its centre and carrying the
            // cell's own vector.
            ASSERT_EQ(poly->GetNumberOfVerts(), 2);
            double c[3];
            poly->GetPoint(1, c);
            EXPECT_DOUBLE_EQ(c[0], 0.5); // the centre of 1, 2, 3, 4
            EXPECT_DOUBLE_EQ(c[2], 0.5);
            EXPECT_DOUBLE_EQ(v->GetComponent(1, 2), 7);
        } else {
            // Smooth mode gives one vertex per grid point, with the mean of the vectors of the
            // cells around it. For node 1 the first component is (1 + 5) / 2 = 3.
            ASSERT_EQ(poly->GetNumberOfVerts(), 5);
            EXPECT_DOUBLE_EQ(v->GetComponent(0, 0), 1); // node 0 lies in the first cell only
            EXPECT_DOUBLE_EQ(v->GetComponent(1, 0), 3); // node 1 in both: the mean
            EXPECT_DOUBLE_EQ(v->GetComponent(4, 2), 7);
        }
    }
}

TEST_F(Preview, ThresholdsKeepExactlyTheCellsInRange)
{
    const fs::path source = twoTetGrid();
    struct Case {
        json spec;
        std::set<vtkIdType> kept;
    };
    // Builds a filter without "component"; for a vector the magnitude is then compared, as the
    // magnitude case shows. A single component is chosen by adding the key afterwards.
    const auto spec = [](const char* field, const char* association, double lo, double hi,
                         bool invert, const char* rule) {
        return json{{"field", field},    {"association", association}, {"min", lo},
                    {"max", hi},         {"invert", invert},           {"boundary", "cells"},
                    {"point_rule", rule}};
    };
    json magnitude = spec("V", "cell", 10, 20, false, "all"); // |(5,6,7)| = 10.49, |(1,2,3)| = 3.74
    // The third components are 3 and 7, so only the first cell falls in 2.5 to 3.5. Its magnitude
    // 3.74 lies outside, which tells the two readings apart.
    json third = spec("V", "cell", 2.5, 3.5, false, "all");
    third["component"] = 2;
    // "all" needs every corner in range, "intersects" just one. For 0 to 3 the second cell fails
    // through node 4; for 4 to 9 node 4 alone keeps it; for 3.5 to 9 with "all" its nodes 1 to 3
    // rule it out. Inverting 0 to 2 on "s" swaps cell 0 for cell 1.
    const std::vector<Case> cases = {
        {spec("s", "cell", 0, 2, false, "all"), {0}},
        {spec("s", "cell", 0, 2, true, "all"), {1}},
        {spec("p", "point", 0, 3, false, "all"), {0}},        // nodes 0..3
        {spec("p", "point", 4, 9, false, "intersects"), {1}}, // node 4
        {spec("p", "point", 3.5, 9, false, "all"), {}},
        {magnitude, {1}},
        {third, {0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.spec.dump());
        const Outcome o = tool({"preview", source.string(), "--threshold", c.spec.dump()});
        ASSERT_EQ(o.exit_code, 0) << o.err;
        const auto poly = readPoly(dir_ / "preview/two.vtu.threshold.vtp");
        EXPECT_EQ(cellIDs(poly), c.kept);
        // A kept tetrahedron shows all four faces, including the one it shared with the dropped
        // cell. An empty selection still has to give a readable file, with 0 cells and a count of
        // 0.
        EXPECT_EQ(poly->GetNumberOfCells(), static_cast<vtkIdType>(4 * c.kept.size()));
        vtkDataArray* count = poly->GetFieldData()->GetArray("threshold_cell_count");
        ASSERT_NE(count, nullptr);
        EXPECT_EQ(count->GetComponent(0, 0), static_cast<double>(c.kept.size()));
    }
    // The backend's URL query escape of the filter reads the same.
    const Outcome escaped = tool(
        {"preview", "--threshold",
         "%7B%22field%22%3A%22s%22%2C%22association%22%3A%22cell%22%2C%22min%22%3A2%2C%22max%22"
         "%3A4%2C%22invert%22%3Afalse%2C%22boundary%22%3A%22cells%22%2C%22point_rule%22%3A%22"
         "all%22%7D",
         source.string()});
    ASSERT_EQ(escaped.exit_code, 0) << escaped.err;
    // The last case above left cell 0 in this same file, so finding cell 1 shows that the escaped
    // filter was applied.
    EXPECT_EQ(cellIDs(readPoly(dir_ / "preview/two.vtu.threshold.vtp")), std::set<vtkIdType>{1});
}

// The point support file the backend writes beside a generated mesh: one
// vertex per CAD point with its reference.
TEST_F(Preview, APointSupportGridGivesOneVertexPerPointWithItsReference)
{
    const fs::path source = dir_ / "mesh_point.vtk";
    // The cells name the points in the order 2, 0, 1, so a mix-up of cell order and point order
    // shows in the output. Reference 7 belongs to point 2 at (0, 1, 1).
    write_file(
        source,
        "# vtk DataFile Version 3.0\npoints\nASCII\nDATASET UNSTRUCTURED_GRID\nPOINTS 3 double\n"
        "0 0 0\n1 0 0\n0 1 1\nCELLS 3 6\n1 2\n1 0\n1 1\nCELL_TYPES 3\n1\n1\n1\n"
        "CELL_DATA 3\nSCALARS node_refs int 1\nLOOKUP_TABLE default\n7\n5\n6\n");
    const Outcome o = tool({"preview", source.string()});
    ASSERT_EQ(o.exit_code, 0) << o.err;
    const auto poly = readPoly(dir_ / "mesh_point.vtk.vtp");
    ASSERT_EQ(poly->GetNumberOfVerts(), 3);
    ASSERT_EQ(poly->GetNumberOfCells(), 3);
    EXPECT_EQ(cellValues(poly, "node_refs"), (std::vector<double>{7, 5, 6}));
    double x[3];
    poly->GetPoint(0, x); // the first vertex's point comes first
    EXPECT_EQ(std::vector<double>(x, x + 3), (std::vector<double>{0, 1, 1}));
    const json side = json::parse(read_file(dir_ / "mesh_point.vtk.kor_mesh.json"));
    EXPECT_EQ(side["cell_types"], json::array({"Vertex"}));
    EXPECT_EQ(side["metadata"]["surfaceCellCount"], 3);
}

TEST_F(Preview, RefusesBadCommandLinesAndFilters)
{
    // A valid source, so that in the cases using it the refusal comes from the other arguments.
    const fs::path source = twoTetGrid();
    struct Case {
        std::vector<std::string> args;
        int exit;
    };
    // Exit code 2 stands for a command line that is refused, including an unsupported file
    // extension; 1 for one that is accepted but whose source or filter cannot be used, such as a
    // missing file, an incomplete filter or an unknown field.
    const std::vector<Case> cases = {
        {{"preview"}, 2},
        {{"preview", source.string(), source.string()}, 2},
        {{"preview", "--vector-mode", "arrows", source.string()}, 2},
        {{"preview", source.string(), "--threshold"}, 2},
        {{"preview", "--unknown", source.string()}, 2},
        {{"preview", "--surface-only", "--vector-mode", "cell", source.string()}, 2},
        {{"preview", (dir_ / "mesh.stl").string()}, 2},
        {{"preview", (dir_ / "missing.vtu").string()}, 1},
        {{"preview", "--threshold", "{\"field\":\"s\"}", source.string()}, 1},
        {{"preview", "--threshold",
          R"({"field":"nope","association":"cell","min":0,"max":1,"invert":false,"boundary":"cells","point_rule":"all"})",
          source.string()},
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        EXPECT_EQ(tool(c.args).exit_code, c.exit);
    }
}

// The published capacitor result: 40 triangles with Mag_E at the points
// and E_Field in the cells.
class PreviewResult : public Preview {
protected:
    // Runs once for the suite, so the solver and the finalizing step are not repeated for each
    // test; the tests share result_ and must not change it.
    static void SetUpTestSuite()
    {
        root_ = fs::temp_directory_path() /
                ("pyvista_tool_preview_result_" + std::to_string(::getpid()));
        fs::remove_all(root_);
        fs::path work;
        pyvista_tool_test::publish_capacitor(root_, work);
        result_ = work / "output/result.vtu";
    }
    static void TearDownTestSuite() { fs::remove_all(root_); }
    void SetUp() override
    {
        Preview::SetUp();
        // A failed ASSERT in publish_capacitor returns from that function only, so a missing
        // result has to be caught here before it is copied.
        ASSERT_TRUE(fs::exists(result_));
        // The tool writes its outputs beside the source, so each test works on a copy in its own
        // directory and leaves the shared result untouched.
        fs::copy_file(result_, dir_ / "source.vtu");
    }
    static fs::path root_, result_;
};
fs::path PreviewResult::root_, PreviewResult::result_;

TEST_F(PreviewResult, DomainSurfaceVectorsAndThresholdOfARealResult)
{
    const fs::path source = dir_ / "source.vtu";
    ASSERT_EQ(tool({"preview", source.string()}).exit_code, 0);
    const auto surface = readPoly(dir_ / "source.vtu.vtp");
    // The 10 x 2 grid has 20 rectangles of two triangles each.
    EXPECT_EQ(surface->GetNumberOfPolys(), 40);
    EXPECT_EQ(surface->GetNumberOfLines(), 0);
    EXPECT_NE(surface->GetPointData()->GetArray("Mag_E"), nullptr);
    EXPECT_EQ(cellValues(surface, "facet_refs").size(), 40u);
    const json side = json::parse(read_file(dir_ / "source.vtu.kor_mesh.json"));
    EXPECT_EQ(side["metadata"]["surfaceCellCount"], 40);
    EXPECT_EQ(side["metadata"]["pointCount"], surface->GetNumberOfPoints());

    ASSERT_EQ(tool({"preview", "--vector-mode", "cell", source.string()}).exit_code, 0);
    const auto cells = readPoly(dir_ / "preview/source.vtu.vectors-cell.vtp");
    ASSERT_EQ(cells->GetNumberOfVerts(), 40);
    vtkDataArray* e = cells->GetPointData()->GetArray("E_Field");
    ASSERT_NE(e, nullptr);
    // 10 V over 2 mm is 5000 V/m. The length of the vector is compared, so the check does not
    // depend on the field's direction; the tolerance is 0.05 V/m.
    for (vtkIdType i = 0; i < 40; ++i)
        EXPECT_NEAR(std::hypot(e->GetComponent(i, 0), e->GetComponent(i, 1)), 5000.0,
                    5000.0 * 1e-5);
    ASSERT_EQ(tool({"preview", "--vector-mode", "smooth", source.string()}).exit_code, 0);
    EXPECT_EQ(readPoly(dir_ / "preview/source.vtu.vectors-smooth.vtp")->GetNumberOfVerts(),
              33); // 11 x 3 nodes

    // Every cell has |E| = 5000: a range around it keeps all 40, one below none.
    for (const auto& [lo, hi, kept] :
         {std::tuple{4990.0, 5010.0, 40}, std::tuple{0.0, 4000.0, 0}}) {
        // Component -1 asks for the magnitude, as leaving the key out does in the filters on "V".
        const json spec = {{"field", "E_Field"},  {"association", "cell"},
                           {"component", -1},     {"min", lo},
                           {"max", hi},           {"invert", false},
                           {"boundary", "cells"}, {"point_rule", "all"}};
        ASSERT_EQ(tool({"preview", "--threshold", spec.dump(), source.string()}).exit_code, 0);
        const auto poly = readPoly(dir_ / "preview/source.vtu.threshold.vtp");
        EXPECT_EQ(poly->GetFieldData()->GetArray("threshold_cell_count")->GetComponent(0, 0), kept);
        EXPECT_EQ(cellIDs(poly).size(), static_cast<std::size_t>(kept));
    }
}

} // namespace
