// The post-processing files of the run wrapper written on small meshes:
// the cells of every element kind (read back by VTK: positive volumes that
// fill the mesh), the outline's highlighted edges and the refusal of file
// names that would leave the problem folder or overflow.
#include "CFem3dRunWrapper.h"

#include "Fem3d_Mesh.h"
#include "Fem3d_Sys.h"
#include "FieldQuantityValue.h"
#include "box_mesh.h"
#include "fem3d_Edge.h"
#include "fem3d_EdgeList.h"
#include "fem3d_Element.h"
#include "fem3d_ElementList.h"
#include "fem3d_Point.h"
#include "fem3d_PointList.h"
#include "fem3d_RgstSolution.h"
#include "fem_Table_Multicol.h"
#include "mesh_reading.h"
#include "temp_folder.h"
#include "yException3D.h"

#include <gtest/gtest.h>
#include <vtkCell.h>
#include <vtkIdList.h>
#include <vtkNew.h>
#include <vtkPoints.h>
#include <vtkTetra.h>
#include <vtkUnstructuredGrid.h>
#include <vtkUnstructuredGridReader.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string slurp(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A wrapper holding the mesh of a .prbmsh text under the problem base
// folder/Kor.
struct Held {
    ombrelix_test::TempFolder folder;
    std::string base = (folder.path() / "Kor").string();
    CFem3dRunWrapper w;

    explicit Held(const std::string& prbmsh)
    {
        testing::internal::CaptureStdout();
        w.system = new Fem3d_Sys(0);
        w.system->initiation_sys(base.c_str());
        w.system->problem_type = 0;
        testing::internal::GetCapturedStdout();
        std::string printed;
        w.mesh = voluna_test::read_prbmsh_text(prbmsh, &printed).release();
        w.mesh->restore_show_setting();
    }
    // A nodal record valued by point id.
    void nodal(KOR::FieldQuantityValue& record) const
    {
        record.Init(w.mesh->points->count, 1);
        record.kind = 1;
        for (int p = 0; p < w.mesh->points->count; ++p)
            record.values[p] = p;
    }
};

const std::string kCubeNodes = "Version {2}\nNode {8}\n0 0 0 0\n1 1 0 0\n2 1 1 0\n3 0 1 0\n4 0 0 "
                               "1\n5 1 0 1\n6 1 1 1\n7 0 1 1\n";

std::string box_text(int n)
{
    ombrelix_test::TempFolder folder;
    const std::string path = (folder.path() / "box.prbmsh").string();
    voluna_test::write_box_prbmsh(path, n, 1.0);
    return slurp(path);
}

// The text with its hexahedra's vertices listed in mirrored order (each
// base turned the other way, each top vertex above its own). The reader
// refuses neighbours that list a shared facet in opposite turns, so all
// turn.
std::string mirror_hexahedra(const std::string& text)
{
    std::istringstream in(text);
    std::string out, line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::vector<std::string> w;
        for (std::string word; words >> word;)
            w.push_back(word);
        if (w.size() > 10 && w[1] == "HEXLIN") {
            std::swap(w[4], w[6]);  // vertex slots 1 and 3
            std::swap(w[8], w[10]); // 5 and 7
            line.clear();
            for (const std::string& word : w)
                line += " " + word; // the reader skips an element line's first character
        }
        out += line + "\n";
    }
    return out;
}

// Cells of a legacy VTK file as VTK measures them: the count of 3-D cells,
// the count of those with a sub-tetrahedron (VTK's own triangulation) of
// no positive volume, and the cells' total volume.
struct Measured {
    long cells = 0, inverted = 0;
    double volume = 0.0;
};

Measured measure_cells(const std::string& path)
{
    vtkNew<vtkUnstructuredGridReader> reader;
    reader->SetFileName(path.c_str());
    reader->Update();
    vtkUnstructuredGrid* grid = reader->GetOutput();
    Measured m;
    vtkNew<vtkIdList> ids;
    vtkNew<vtkPoints> corners;
    for (vtkIdType c = 0; c < grid->GetNumberOfCells(); ++c) {
        vtkCell* cell = grid->GetCell(c);
        if (cell->GetCellDimension() != 3)
            continue;
        ++m.cells;
        cell->Triangulate(0, ids, corners);
        bool inverted = false;
        for (vtkIdType t = 0; t + 4 <= corners->GetNumberOfPoints(); t += 4) {
            double p[4][3];
            for (int k = 0; k < 4; ++k)
                corners->GetPoint(t + k, p[k]);
            const double v = vtkTetra::ComputeVolume(p[0], p[1], p[2], p[3]);
            inverted = inverted || !(v > 0.0);
            m.volume += v;
        }
        m.inverted += inverted ? 1 : 0;
    }
    return m;
}

} // namespace

// Every element kind keeps its own cell: a prism six corners and type 13
// (its base, counterclockwise seen from its top, turned for VTK's wedge),
// a hexahedron eight and type 12, with the nodal values as point data.
TEST(PostprocessingFiles, FieldFileCellsFollowTheElementKind)
{
    struct Case {
        const char* element;
        const char* cells;
        const char* type;
    };
    const Case cases[] = {
        {" 0 PSMLIN 1 0 1 3 4 5 7 1 2 3 4 5 9 9 9 9 9 9 9 9 9\n",
         "CELLS 1 7\n6   0  3  1  4  7  5\n", "\n13\n"},
        {" 0 HEXLIN 1 0 1 2 3 4 5 6 7 1 2 3 4 5 6 8 8 8 8 8 8 8 8 8 8 8 8\n",
         "CELLS 1 9\n8   0  1  2  3  4  5  6  7\n", "\n12\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.element);
        Held h(kCubeNodes + "Element {1}\n" + c.element);
        KOR::FieldQuantityValue record;
        h.nodal(record);
        h.w.writevtk_FieldQuantity(nullptr, "Potential", &record, 3, -1);
        const std::string vtk = slurp(h.base + "_Potential_POST3.vtk");
        EXPECT_NE(vtk.find(c.cells), std::string::npos) << vtk;
        EXPECT_NE(vtk.find(std::string("CELL_TYPES  1") + c.type), std::string::npos) << vtk;
        EXPECT_NE(
            vtk.find(
                "POINT_DATA 8\nSCALARS  Potential   double\nLOOKUP_TABLE default\n0.000000e+00\n"),
            std::string::npos);
        EXPECT_NE(
            vtk.find(
                "7.000000e+00\n\nCELL_DATA   1\nSCALARS   mask   int\nLOOKUP_TABLE default\n1\n"),
            std::string::npos)
            << vtk;
    }
}

// Every writer of solid cells (the result file's mesh, the field file and
// the motion file) writes each tetrahedron, prism and hexahedron of a box,
// whichever way its vertices turn in the mesh (the reader sorts those of
// tetrahedra and prisms by id), as a cell of positive volume in VTK's
// measure; the cells fill the 2 mm box.
TEST(PostprocessingFiles, EverySolidCellHasAPositiveVolumeInVtk)
{
    const struct {
        const char* what;
        std::string prbmsh;
    } meshes[] = {
        {"tetrahedra", box_text(3)},
        {"prisms", voluna_test::solid_box_prbmsh_text(1, 3, 2.0)},
        {"mirrored hexahedra", mirror_hexahedra(voluna_test::solid_box_prbmsh_text(2, 3, 2.0))},
        {"tetrahedra below prisms", voluna_test::solid_layers_prbmsh_text(
                                        3, 4, 2.0, [](int, int, int) { return 1; }, false)},
    };
    for (const auto& mesh : meshes) {
        SCOPED_TRACE(mesh.what);
        Held h(mesh.prbmsh);
        // The tetrahedra box is the unit box: scaled to 2 mm as the others.
        if (std::string(mesh.what) == "tetrahedra")
            for (fem3d_Point* p = h.w.mesh->points->head; p; p = p->next)
                p->set_coor(2.0 * p->x, 2.0 * p->y, 2.0 * p->z);
        const long elements = h.w.mesh->elements->count;
        KOR::FieldQuantityValue record;
        h.nodal(record);
        h.w.writevtk_FieldQuantity(nullptr, "Potential", &record, 1, -1);
        const std::string mesh_base = h.base + "_mesh"; // the writer keeps the pointer
        fem3d_RgstSolution r(mesh_base.c_str(), h.w.system, h.w.mesh);
        r.open_field_file_vtk(-1);
        r.register_mesh_vtk();
        r.close_field_file();
        fem_Table_Multicol table(1);
        table.ftable_allocate(1);
        table.y_set_value(0, 0, 0.0);
        h.w.writevtk_motion_FieldQuantity(&table, 3);
        for (const std::string& file :
             {h.base + "_Potential_POST1.vtk", r.file_name, h.base + "_0.vtk"}) {
            SCOPED_TRACE(file);
            const Measured m = measure_cells(file);
            EXPECT_EQ(m.cells, elements);
            EXPECT_EQ(m.inverted, 0);
            // The corners are exact in the files' six digits.
            EXPECT_NEAR(m.volume, 8.0, 1e-12);
        }
    }
}

// One domain: the outer boundary is not highlighted, so no edge is. The
// top layer made a second domain: the edges of the interface plane and of
// the outer boundary are highlighted, those inside a domain are not.
TEST(PostprocessingFiles, OutlineHighlightsInterfacesAndTheBoundaryOfSeveralDomains)
{
    for (const bool two_domains : {false, true}) {
        SCOPED_TRACE(two_domains);
        Held h(box_text(3));
        if (two_domains)
            for (fem3d_Element* e = h.w.mesh->elements->head; e; e = e->next) {
                double z = 0.0;
                for (int k = 0; k < 4; ++k)
                    z += e->vertices[k]->z / 4.0;
                e->domain_id = z > 2.0 / 3.0 ? 2 : 1;
            }
        fem3d_Solution* none = nullptr;
        h.w.write_outline_vtk(none, "B_Field", 1, 0);
        const std::string vtk = slurp(h.base + "_B_Field_POST1_0_Outline3D.vtk");
        std::istringstream in(vtk.substr(vtk.find("LOOKUP_TABLE default\n") + 21));
        std::vector<int> highlight;
        for (int v = 0; in >> v;)
            highlight.push_back(v);
        ASSERT_EQ(static_cast<int>(highlight.size()), h.w.mesh->edges->count);
        const auto on_side = [](const fem3d_Point* p) {
            return p->x == 0.0 || p->x == 1.0 || p->y == 0.0 || p->y == 1.0 || p->z == 0.0 ||
                   p->z == 1.0;
        };
        int i = 0;
        for (const fem3d_Edge* e = h.w.mesh->edges->head; e; e = e->next, ++i) {
            const bool inside = !on_side(e->p[0]) || !on_side(e->p[1]);
            const bool in_interface = std::abs(e->p[0]->z - 2.0 / 3.0) < 1e-12 &&
                                      std::abs(e->p[1]->z - 2.0 / 3.0) < 1e-12;
            if (!two_domains || (inside && !in_interface)) {
                EXPECT_EQ(highlight[static_cast<std::size_t>(i)], 0) << i;
            } else if (in_interface) {
                EXPECT_EQ(highlight[static_cast<std::size_t>(i)], 1) << i;
            }
        }
        if (two_domains) {
            int lit = 0;
            for (int v : highlight)
                lit += v;
            EXPECT_GT(lit, 0);
        }
    }
}

// The motion series: the box's cubes in domains 1 (moving), 2 (not shown)
// and 3 (moving) by their x column; each table row moves the points of
// domains 1 and 3 along y by its value and flags them as "coil".
TEST(PostprocessingFiles, MotionFilesMoveTheCoilDomainsAlongTheAxis)
{
    ombrelix_test::TempFolder folder;
    const std::string path = (folder.path() / "box.prbmsh").string();
    voluna_test::write_box_domains_prbmsh(path, 3, 3.0, [](int i, int, int) { return i + 1; });
    Held h(slurp(path));
    fem_Table_Multicol table(1);
    table.ftable_allocate(2);
    table.y_set_value(0, 0, 0.5);
    table.y_set_value(0, 1, -2.0);
    h.w.writevtk_motion_FieldQuantity(&table, 2);
    for (int r = 0; r < 2; ++r) {
        SCOPED_TRACE(r);
        const std::string vtk = slurp(h.base + "_" + std::to_string(r) + ".vtk");
        ASSERT_FALSE(vtk.empty());
        EXPECT_NE(vtk.find("CELLS 108 540\n"), std::string::npos); // 2 x 9 cubes of six tetrahedra
        std::istringstream in(vtk.substr(vtk.find("POINTS 64 double\n") + 17));
        std::vector<std::array<double, 3>> moved(64);
        for (auto& x : moved)
            in >> x[0] >> x[1] >> x[2];
        std::istringstream flags(
            vtk.substr(vtk.find("SCALARS  coil   int\nLOOKUP_TABLE default\n") + 41));
        for (const fem3d_Point* p = h.w.mesh->points->head; p; p = p->next) {
            int coil = -1;
            flags >> coil;
            // Points of the cubes i = 0 and 2, x <= 1 or x >= 2; the mesh
            // text holds six decimals.
            const bool moving = p->x <= 1.0 || p->x >= 2.0;
            EXPECT_EQ(coil, moving ? 1 : 0) << p->id;
            EXPECT_NEAR(moved[static_cast<std::size_t>(p->id)][1],
                        p->y + (moving ? table.y_value(0, r) : 0.0), 1e-6)
                << p->id;
            EXPECT_NEAR(moved[static_cast<std::size_t>(p->id)][0], p->x, 1e-6);
        }
    }
    try {
        h.w.writevtk_motion_FieldQuantity(&table, 4);
        ADD_FAILURE() << "axis 4 was taken";
    } catch (const yException3D& e) {
        EXPECT_EQ(e.code, 2);
    }
}

// Names that hold a separator or overflow the name part, and a file that
// cannot be opened, are refused with the library's error and leave no file.
TEST(PostprocessingFiles, RefusedNamesAndUnopenableFilesLeaveNoFile)
{
    Held h(kCubeNodes +
           "Element {1}\n 0 HEXLIN 1 0 1 2 3 4 5 6 7 1 2 3 4 5 6 8 8 8 8 8 8 8 8 8 8 8 8\n");
    KOR::FieldQuantityValue record;
    h.nodal(record);
    struct Case {
        std::string name;
        int code;
    };
    const Case cases[] = {{"../escape", 2}, {std::string(100, 'q'), 1}};
    for (const Case& c : cases) {
        try {
            h.w.writevtk_FieldQuantity(nullptr, c.name, &record, 1, -1);
            ADD_FAILURE() << c.name << " was written";
        } catch (const yException3D& e) {
            EXPECT_EQ(e.type, 10);
            EXPECT_EQ(e.code, c.code);
        }
    }
    // A folder in the place of the temporary file: it cannot be opened.
    fs::create_directory(h.base + "_Potential_POST1.vtk.part");
    try {
        h.w.writevtk_FieldQuantity(nullptr, "Potential", &record, 1, -1);
        ADD_FAILURE() << "written over a folder";
    } catch (const yException3D& e) {
        EXPECT_EQ(e.type, 10);
        EXPECT_EQ(e.code, 4);
    }
    fs::remove(h.base + "_Potential_POST1.vtk.part");
    for (const auto& file : fs::directory_iterator(h.folder.path()))
        EXPECT_NE(file.path().extension(), ".vtk") << file.path();
}

// The mesh quality file: every tetrahedron of the box is a Kuhn simplex of
// a cube, whose radius ratio 3 r / R is sqrt(3) / (1 + sqrt(2)). A missing
// mesh is the reader's error.
TEST(PostprocessingFiles, MeshQualityOfTheBoxTetrahedra)
{
    ombrelix_test::TempFolder folder;
    const std::string base = (folder.path() / "Kor").string();
    CFem3dRunWrapper w;
    testing::internal::CaptureStdout();
    try {
        w.getMeshQuanlity(base.c_str());
        ADD_FAILURE() << "no mesh, no error";
    } catch (const yException3D& e) {
        EXPECT_EQ(e.type, 3);
        EXPECT_EQ(e.code, 1050017);
    }
    voluna_test::write_box_prbmsh(base + ".prbmsh", 2, 1.0);
    w.getMeshQuanlity(base.c_str());
    testing::internal::GetCapturedStdout();
    const std::string vtk = slurp(base + "_quanlity_POST0.vtk");
    const std::size_t at =
        vtk.find("\nCELL_DATA   48\nSCALARS   quanlity   double\nLOOKUP_TABLE default\n");
    ASSERT_NE(at, std::string::npos) << vtk;
    std::istringstream in(vtk.substr(vtk.find("default\n", at) + 8));
    const double exact = std::sqrt(3.0) / (1.0 + std::sqrt(2.0));
    for (int e = 0; e < 48; ++e) {
        double q = 0.0;
        ASSERT_TRUE(in >> q) << e;
        EXPECT_NEAR(q, exact, 1e-6) << e;
    }
}
