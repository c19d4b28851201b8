// The remesh seam of moving parts: without the geometry library every call
// refuses naming it; a stand-in seam receives the region tag (domain + 1),
// the part file's path and the files' scale of the model's unit, and a
// missing region is reported as the mesh prints it. The moving points turn
// in place and come back from their initial copies.
#include "assembly_fixture.h"

#include "Fem3d_Mesh.h"
#include "fem3d_Bndcd.h"
#include "fem3d_BndcdList.h"
#include "fem3d_Domain.h"
#include "fem3d_Element.h"
#include "fem3d_Facet.h"
#include "fem3d_FacetList.h"
#include "fem3d_Motion.h"
#include "fem3d_Point.h"
#include "fem3d_PointList.h"
#include "fem3d_SourceList.h"
#include "fem_Source.h"
#include "yException3D.h"

#include "mesh/detail/remesh_seam.h"
#include "model_units.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

// Records the calls and the files' scales; regions named in `regions`
// exist.
class RecordingSeam final : public voluna_mesh::RemeshSeam {
public:
    std::vector<int> regions;
    std::vector<std::string> calls;
    std::vector<double> file_scales;

    bool reassemble_region_last(Fem3d_Mesh&, int tag, const std::string& path,
                                double file_scale) override
    {
        calls.push_back("reassemble " + std::to_string(tag) + " " + path);
        file_scales.push_back(file_scale);
        return has(tag);
    }
    void rotate_regions(const std::vector<int>&, double, const double*, const double*) override {}
    void translate_regions(const std::vector<int>&, double, double, double) override {}
    void translate_region_mesh(int, double, double, double) override {}
    bool remesh_region(int tag, const std::string& path, double file_scale) override
    {
        calls.push_back("remesh " + std::to_string(tag) + " " + path);
        file_scales.push_back(file_scale);
        return has(tag);
    }
    Fem3d_Mesh* convert_current_mesh() override { return new Fem3d_Mesh; }
    void drop_working_mesh() override {}

private:
    bool has(int tag) const
    {
        for (int r : regions)
            if (r == tag)
                return true;
        return false;
    }
};

struct InstalledSeam {
    explicit InstalledSeam(voluna_mesh::RemeshSeam* seam)
    {
        voluna_mesh::install_remesh_seam(seam);
    }
    ~InstalledSeam() { voluna_mesh::install_remesh_seam(nullptr); }
};

} // namespace

// The geometry library sets its seam as the default when it is loaded (the
// test program may load it): the refusing seam stands while none is set.
struct WithoutDefaultSeam {
    voluna_mesh::RemeshSeam* saved = &voluna_mesh::remesh_seam();
    WithoutDefaultSeam() { voluna_mesh::set_default_remesh_seam(nullptr); }
    ~WithoutDefaultSeam() { voluna_mesh::set_default_remesh_seam(saved); }
};

TEST(RemeshSeam, WithoutTheGeometryLibraryEveryCallRefusesNamingIt)
{
    const WithoutDefaultSeam refusing;
    voluna_test::BoxProblem p(1, 1.0, 1.0, 2);
    const std::vector<std::pair<const char*, std::function<void()>>> calls = {
        {"reorder",
         [&] { p.mesh->reassembly_model_mesh_to_shift_selected_domain_to_end(1, "m.prbmsh"); }},
        {"remesh", [&] { p.mesh->remesh_domain(1, "part_mesh_1.prbmsh"); }},
        {"convert", [] { delete voluna_mesh::remesh_seam().convert_current_mesh(); }},
        {"turn",
         [] {
             const double c[3] = {0, 0, 0}, a[3] = {0, 0, 1};
             voluna_mesh::remesh_seam().rotate_regions({1}, 0.1, c, a);
         }},
        {"shift", [] { voluna_mesh::remesh_seam().translate_regions({1}, 0.1, 0, 0); }},
        {"move region mesh",
         [] { voluna_mesh::remesh_seam().translate_region_mesh(1, 0.1, 0, 0); }},
    };
    for (const auto& [name, call] : calls) {
        SCOPED_TRACE(name);
        testing::internal::CaptureStdout();
        int type = -1, code = -1;
        std::string message = "no refusal";
        try {
            call();
        } catch (const yException3D& e) {
            type = e.type;
            code = e.code;
            message = e.message;
        }
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(type, 11);
        EXPECT_EQ(code, 0);
        EXPECT_NE(message.find("Shapel"), std::string::npos) << message;
        EXPECT_NE(message.find("not available in this build"), std::string::npos) << message;
    }
}

TEST(RemeshSeam, AStandInGetsTheRegionTagAndThePathAndAMissingRegionIsReported)
{
    voluna_test::BoxProblem p(1, 1.0, 1.0, 2);
    RecordingSeam seam;
    seam.regions = {3};
    InstalledSeam installed(&seam);
    testing::internal::CaptureStdout();
    p.mesh->remesh_domain(2, "case_prj/part_mesh_4.prbmsh");
    p.mesh->reassembly_model_mesh_to_shift_selected_domain_to_end(2, "case.prbmsh");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    testing::internal::CaptureStdout();
    p.mesh->remesh_domain(5, "p.prbmsh");
    p.mesh->reassembly_model_mesh_to_shift_selected_domain_to_end(5, "q.prbmsh");
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "\n Can't find region by tag = 6 \n\n Can't find face by tag = 6 \n");
    const std::vector<std::string> expected = {"remesh 3 case_prj/part_mesh_4.prbmsh",
                                               "reassemble 3 case.prbmsh", "remesh 6 p.prbmsh",
                                               "reassemble 6 q.prbmsh"};
    EXPECT_EQ(seam.calls, expected);
}

// The seam writes its files in the unit the reader takes a mesh file in:
// millimetres, so times 1000 or 1e-3 for a model in metres or micrometres,
// which the reader scales; the unit itself in "mm" and under "mode" 2.
TEST(RemeshSeam, TheFilesAreInTheUnitTheReaderTakesAMeshFileIn)
{
    for (const test_support::ModelUnit& c : test_support::kModelUnits) {
        SCOPED_TRACE(c.name);
        voluna_test::BoxProblem p(1, 1.0, 1.0, 2);
        p.mesh->scaling_factor = c.metres;
        p.mesh->scaled = c.scaled;
        RecordingSeam seam;
        seam.regions = {3};
        InstalledSeam installed(&seam);
        p.mesh->reassembly_model_mesh_to_shift_selected_domain_to_end(2, "case.prbmsh");
        p.mesh->remesh_domain(2, "part_mesh_1.prbmsh");
        EXPECT_EQ(seam.file_scales, std::vector<double>(2, c.file_scale));
    }
}

// A quarter turn about z through (0.5, 0.5, 0) moves (1, 0.5, z) to
// (0.5, 1, z); the fixed points stay; the initial copies bring every moved
// point back.
TEST(RemeshSeam, MovingPointsTurnAndShiftInPlaceAndComeBackFromTheirCopies)
{
    voluna_test::BoxProblem p(2, 1.0, 1.0, 2);
    std::vector<fem3d_Point*> moving;
    for (fem3d_Point* q = p.mesh->points->head; q; q = q->next)
        if (q->x > 0.75) {
            q->in_moving_part = 1;
            q->initial = new fem3d_Point(*q);
            moving.push_back(q);
        }
    ASSERT_FALSE(moving.empty());
    fem3d_Point centre;
    centre.x = 0.5;
    centre.y = 0.5;
    centre.z = 0.0;
    double axis[3] = {0.0, 0.0, 1.0};
    p.mesh->rotate_mesh_movepart_inside(M_PI / 2, &centre, axis);
    p.mesh->translate_mesh_movepart_inside(0.0, 0.0, 0.25);
    for (fem3d_Point* q : moving) {
        EXPECT_NEAR(q->x, 0.5 - (q->initial->y - 0.5), 1e-14);
        EXPECT_NEAR(q->y, 0.5 + (q->initial->x - 0.5), 1e-14);
        EXPECT_NEAR(q->z, q->initial->z + 0.25, 1e-14);
    }
    for (fem3d_Point* q = p.mesh->points->head; q; q = q->next) {
        if (!q->in_moving_part) {
            EXPECT_LE(q->x, 0.75);
        }
    }
    p.mesh->restore_moved_mesh();
    for (fem3d_Point* q : moving) {
        EXPECT_EQ(q->x, q->initial->x);
        EXPECT_EQ(q->y, q->initial->y);
        EXPECT_EQ(q->z, q->initial->z);
    }
}

// A rigid turn of a moving domain without remeshing: its points turn once
// each (shared points of two of its elements too), keep their first
// position, the fixed points stay; an absorbing facet's normal and the
// magnet's direction turn about the axis alone, even off the origin.
TEST(RemeshSeam, ARigidTurnMovesTheDomainItsNormalsAndItsMagnetOnce)
{
    voluna_test::BoxProblem p(2, 1.0, 1.0, 2);
    fem3d_Domain& rotor = p.add_domain(2, [](const fem3d_Element* el) {
        double x = 0.0;
        for (int k = 0; k < 4; ++k)
            x += el->vertices[k]->x / 4.0;
        return x > 0.5;
    });
    p.add_domain(1);
    fem_Source magnet(3);
    magnet.set_type(6);
    magnet.set_value(0, 1.0);
    rotor.set_source(&magnet);
    fem3d_SourceList sources;
    fem3d_Motion motion;
    motion.domains.push_back(&rotor);
    motion.axis[0] = 0.0;
    motion.axis[1] = 0.0;
    motion.axis[2] = 2.0; // turned as the unit axis
    motion.ref_point = new fem3d_Point;
    motion.ref_point->set_coor(0.5, 0.5, 0.0);
    auto* absorbing = new fem3d_Absorbing;
    absorbing->id = 2; // the side x = 1
    p.bc.add_absorbing(absorbing);
    p.sys.bndcd_list = &p.bc;
    struct Unbind {
        voluna_test::BoxProblem& p;
        fem3d_Domain& rotor;
        ~Unbind()
        {
            p.sys.bndcd_list = nullptr;
            rotor.sources.clear();
        }
    } unbind{p, rotor};
    p.mesh->sys = &p.sys;
    fem3d_Facet* side = nullptr;
    for (fem3d_Facet* f = p.mesh->facets->head; f && !side; f = f->next)
        if (f->ref == 2)
            side = f;
    ASSERT_NE(side, nullptr);
    side->on[0] = 1.0; // the outer normal of the side x = 1
    side->on[1] = side->on[2] = 0.0;

    p.mesh->update_mesh_rotation(&motion, M_PI / 2, &sources);
    int turned = 0;
    for (fem3d_Point* q = p.mesh->points->head; q; q = q->next) {
        if (!q->initial) {
            EXPECT_FALSE(q->moved);
            continue;
        }
        ++turned;
        EXPECT_NEAR(q->x, 0.5 - (q->initial->y - 0.5), 1e-14);
        EXPECT_NEAR(q->y, 0.5 + (q->initial->x - 0.5), 1e-14);
        EXPECT_NEAR(q->z, q->initial->z, 1e-14);
    }
    EXPECT_GT(turned, 0);
    EXPECT_NEAR(side->on[0], 0.0, 1e-14);
    EXPECT_NEAR(side->on[1], 1.0, 1e-14);
    EXPECT_NEAR(magnet.value(0), 0.0, 1e-14);
    EXPECT_NEAR(magnet.value(1), 1.0, 1e-14);
    p.mesh->restore_moved_mesh();
    for (fem3d_Point* q = p.mesh->points->head; q; q = q->next)
        if (q->initial) {
            EXPECT_EQ(q->x, q->initial->x);
            EXPECT_EQ(q->y, q->initial->y);
        }
}
