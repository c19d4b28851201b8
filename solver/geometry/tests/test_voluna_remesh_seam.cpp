// Voluna's remesh seam over a real model: Voluna's mesh members reach the
// current model through it (this library's seam is the default once it is
// loaded): the remeshed region reordered last and written as the mesh
// file, the moving region shifted and turned, the remeshed region meshed
// anew into a part file and converted, and every failure the solver's
// error.
#include "GEdge.h"
#include "GFace.h"
#include "GRegion.h"
#include "GVertex.h"
#include "mesh_measures.h"
#include "meshing_fixture.h"

#include "CFem3dRunWrapper.h"
#include "Fem3d_Mesh.h"
#include "Fem3d_Sys.h"
#include "UniMesh.h"
#include "fem3d_Domain.h"
#include "fem3d_DomainList.h"
#include "fem3d_Edge.h"
#include "fem3d_EdgeList.h"
#include "fem3d_Element.h"
#include "fem3d_ElementList.h"
#include "fem3d_Facet.h"
#include "fem3d_FacetList.h"
#include "fem3d_Motion.h"
#include "fem3d_Parser.h"
#include "fem3d_Point.h"
#include "fem3d_PointList.h"
#include "fem3d_Solution.h"
#include "fem3d_SolutionList.h"
#include "model_units.h"
#include "remesh_seam.h"
#include "temp_folder.h"
#include "yException3D.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <numbers>
#include <set>
#include <string>
#include <vector>

using namespace shapel_test;
using namespace test_support;

namespace {

// The summed |det| / 6 of the elements of a domain (-1: all).
double volume_of(const Fem3d_Mesh& mesh, int domain = -1)
{
    double sum = 0.0;
    for (const fem3d_Element* e = mesh.elements->head; e; e = e->next) {
        if (domain >= 0 && e->domain_id != domain)
            continue;
        const fem3d_Point* const* v = e->vertices;
        const double a[3] = {v[1]->x - v[0]->x, v[1]->y - v[0]->y, v[1]->z - v[0]->z};
        const double b[3] = {v[2]->x - v[0]->x, v[2]->y - v[0]->y, v[2]->z - v[0]->z};
        const double c[3] = {v[3]->x - v[0]->x, v[3]->y - v[0]->y, v[3]->z - v[0]->z};
        sum += std::fabs(a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0]) +
                         a[2] * (b[0] * c[1] - b[1] * c[0])) /
               6.0;
    }
    return sum;
}

// True when the elements of `domain` end the element list.
bool domain_last(const Fem3d_Mesh& mesh, int domain)
{
    bool in_tail = false;
    for (const fem3d_Element* e = mesh.elements->head; e; e = e->next) {
        if (e->domain_id == domain)
            in_tail = true;
        else if (in_tail)
            return false;
    }
    return in_tail;
}

// The model mesh's node of the corner (x, y, z); null when none.
const mesh_Point* node_at(const UniMesh& mesh, double x, double y, double z)
{
    for (const mesh_Point* p = mesh.points->head_point; p; p = p->next)
        if (std::fabs(p->x - x) + std::fabs(p->y - y) + std::fabs(p->z - z) < 1e-12)
            return p;
    return nullptr;
}

// Standard output of f swallowed; an exception fails the test with it.
std::string run_quiet(const std::function<void()>& f)
{
    std::string failure;
    std::string printed = quiet([&] {
        try {
            f();
        } catch (const yExceptionBase& e) {
            failure = "code " + std::to_string(e.code) + ": " + e.message;
        }
    });
    if (!failure.empty())
        ADD_FAILURE() << failure << "\n" << printed;
    return printed;
}

// The mover [0, 1]^3 and the remeshed air [1, 3] x [0, 1]^2 sharing the
// face x = 1, meshed at 0.3; domains are region tags - 1.
class VolunaRemeshSeam : public MeshingTest {
protected:
    void SetUp() override
    {
        MeshingTest::SetUp();
        model_ = import(fuse({makeBox(1, 1, 1), makeBox(2, 1, 1, 1, 0, 0)}), "boxes");
        build(model_, mesh_config("0.3", "0"));
        for (GRegion* r : model_->getRegions())
            (r->bounds().max().x() < 1.5 ? mover_ : air_) = r->tag();
    }
    std::string path(const std::string& name) const { return (folder_.path() / name).string(); }

    ombrelix_test::TempFolder folder_;
    GModel* model_ = nullptr;
    int mover_ = -1, air_ = -1; // region tags
};

TEST_F(VolunaRemeshSeam, TheAirIsReorderedShiftedAndRemeshed)
{
    Fem3d_Mesh mesh;
    std::string printed = run_quiet([&] {
        mesh.reassembly_model_mesh_to_shift_selected_domain_to_end(air_ - 1,
                                                                   path("Kor.prbmsh").c_str());
    });
    EXPECT_EQ(printed.find("Can't find"), std::string::npos) << printed;
    EXPECT_TRUE(std::filesystem::exists(path("Kor.prbmsh")));
    EXPECT_TRUE(std::filesystem::exists(path("Kor.prbmsh.unv")));
    ASSERT_TRUE(mesh.elements && mesh.points);
    EXPECT_EQ(mesh.points->count, model_->currentMesh->NbNodes());
    EXPECT_TRUE(domain_last(mesh, air_ - 1));
    // plane faces: exact to rounding
    EXPECT_NEAR(volume_of(mesh, mover_ - 1), 1.0, 1e-12);
    EXPECT_NEAR(volume_of(mesh, air_ - 1), 2.0, 2e-12);

    // The mover turned a quarter about the x axis through its centre: a
    // corner goes to the next; back again.
    const mesh_Point* corner = node_at(*model_->currentMesh, 0.0, 0.0, 0.0);
    ASSERT_NE(corner, nullptr);
    const double centre[3] = {0.5, 0.5, 0.5}, axis[3] = {1.0, 0.0, 0.0};
    const double quarter = std::acos(0.0);
    voluna_mesh::remesh_seam().rotate_regions({mover_}, quarter, centre, axis);
    EXPECT_NEAR(corner->x, 0.0, 1e-12);
    EXPECT_NEAR(std::fabs(corner->y - 0.5) + std::fabs(corner->z - 0.5), 1.0, 1e-12);
    EXPECT_NEAR(std::fabs(corner->y - corner->z), 1.0, 1e-12); // (0, 1, 0) or (0, 0, 1)
    voluna_mesh::remesh_seam().rotate_regions({mover_}, -quarter, centre, axis);
    EXPECT_NEAR(corner->y, 0.0, 1e-12);
    EXPECT_NEAR(corner->z, 0.0, 1e-12);

    // The mover shifted into the air, which is meshed anew around it: the
    // part holds the air alone, 2 - 0.05.
    voluna_mesh::remesh_seam().translate_regions({mover_}, 0.05, 0.0, 0.0);
    EXPECT_NEAR(corner->x, 0.05, 1e-12);
    printed = run_quiet([&] { mesh.remesh_domain(air_ - 1, path("part_mesh_1.prbmsh").c_str()); });
    EXPECT_EQ(printed.find("Can't find"), std::string::npos) << printed;
    EXPECT_TRUE(std::filesystem::exists(path("part_mesh_1.prbmsh")));
    EXPECT_TRUE(std::filesystem::exists(path("part_mesh_1.prbmsh.unv")));
    std::unique_ptr<Fem3d_Mesh> part(voluna_mesh::remesh_seam().convert_current_mesh());
    ASSERT_TRUE(part && part->elements);
    EXPECT_NEAR(volume_of(*part), 1.95, 2e-12);
    EXPECT_NEAR(volume_of(*part, air_ - 1), 1.95, 2e-12);
    // Its points on the far face and on the face it shares with the mover
    // keep the ids of the reordered mesh (the shared face moved by 0.05).
    std::map<int, const fem3d_Point*> first_points;
    for (const fem3d_Point* p = mesh.points->head; p; p = p->next)
        first_points[p->id] = p;
    int kept = 0;
    for (const fem3d_Point* p = part->points->head; p; p = p->next) {
        const bool far_face = std::fabs(p->x - 3.0) < 1e-12,
                   shared = std::fabs(p->x - 1.05) < 1e-12;
        if (!far_face && !shared)
            continue;
        ++kept;
        const auto it = first_points.find(p->id);
        ASSERT_NE(it, first_points.end()) << "point " << p->id;
        EXPECT_NEAR(it->second->x + (shared ? 0.05 : 0.0), p->x, 1e-12) << "point " << p->id;
        EXPECT_NEAR(it->second->y, p->y, 1e-12) << "point " << p->id;
        EXPECT_NEAR(it->second->z, p->z, 1e-12) << "point " << p->id;
    }
    EXPECT_GT(kept, 8);

    // A region's own mesh moved and back.
    const mesh_Point* far_corner = node_at(*model_->currentMesh, 3.0, 1.0, 1.0);
    ASSERT_NE(far_corner, nullptr);
    voluna_mesh::remesh_seam().translate_region_mesh(air_, 0.0, 0.0, 0.25);
    EXPECT_NEAR(far_corner->z, 1.25, 1e-12);
    voluna_mesh::remesh_seam().translate_region_mesh(air_, 0.0, 0.0, -0.25);
    EXPECT_NEAR(far_corner->z, 1.0, 1e-12);

    // The whole mesh back in the lists, so that it is freed whole.
    model_->setSelection(0);
    EXPECT_EQ(model_->reassembleMesh({0}), 0);
}

// A missing region is the mesh's message; what the model cannot do becomes
// the solver's error (11, 25), never a step on a stale mesh.
TEST_F(VolunaRemeshSeam, RefusalsBecomeTheSolversError)
{
    Fem3d_Mesh mesh;
    EXPECT_NE(run_quiet([&] {
                  mesh.remesh_domain(98, path("p.prbmsh").c_str());
              }).find("Can't find region by tag = 99"),
              std::string::npos);
    EXPECT_NE(run_quiet([&] {
                  mesh.reassembly_model_mesh_to_shift_selected_domain_to_end(
                      98, path("m.prbmsh").c_str());
              }).find("Can't find face by tag = 99"),
              std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(path("p.prbmsh")));
    voluna_mesh::RemeshSeam& seam = voluna_mesh::remesh_seam();
    UniMesh* kept = model_->currentMesh;
    struct Case {
        const char* name;
        std::function<void()> call;
        const char* message;
    };
    const Case cases[] = {
        {"no such region", [&] { seam.translate_region_mesh(99, 1.0, 0.0, 0.0); },
         "no such region"},
        {"unwritable part file", [&] { seam.remesh_region(air_, path("missing/p.prbmsh"), 1.0); },
         "writing the mesh file"},
        {"no current mesh",
         [&] {
             model_->currentMesh = nullptr;
             seam.remesh_region(air_, path("q.prbmsh"), 1.0);
         },
         "needs a current mesh"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string said;
        quiet([&] {
            try {
                c.call();
            } catch (const yException3D& e) {
                said = e.message;
                EXPECT_EQ(e.type, 11);
                EXPECT_EQ(e.code, 25);
            }
        });
        model_->currentMesh = kept;
        EXPECT_NE(said.find(c.message), std::string::npos) << said;
    }
    // The remeshed air's step left the mesh holding the air alone: the
    // whole mesh back in the lists, so that it is freed whole.
    model_->setSelection(0);
    EXPECT_EQ(model_->reassembleMesh({0}), 0);
}

// A rotor (r < 0.3) turning in an air gap (0.3 < r < 0.45) inside a box of
// air, all of height 1: the driver of the moving parts remeshes the gap
// through this library at every 10-degree step. Every step leaves a mesh
// whose elements reference only listed entities, with each domain's volume
// that of the first mesh (the rotor and the gap's boundary turn rigidly),
// the gap's outer boundary points with their ids and places, and a part
// file; the restore gives back the first mesh, and the model its first
// mesh alone.
class VolunaRemeshDriver : public MeshingTest {
protected:
    void SetUp() override
    {
        MeshingTest::SetUp();
        model_ =
            import(fuse({makeBox(2, 2, 1, -1, -1, 0), makeCylinder(0.45, 1), makeCylinder(0.3, 1)}),
                   "rotor");
        build(model_, mesh_config("0.12", "0"));
        for (GRegion* r : model_->getRegions()) {
            const double x = r->bounds().max().x();
            (x < 0.35 ? rotor_ : x < 0.5 ? gap_ : outer_) = r->tag() - 1;
        }
        std::snprintf(sys_.mesh_file, sizeof sys_.mesh_file, "%s", path("Kor.prbmsh").c_str());
        std::snprintf(sys_.project_folder, sizeof sys_.project_folder, "%s",
                      folder_.path().string().c_str());
        sys_.problem_type = 2;
        sys_.motions = new fem3d_MotionList;
        auto* motion = new fem3d_Motion;
        motion->set_rotation();
        sys_.motions->head = sys_.motions->tail = motion;
        sys_.motions->count = 1;
        mesh_.sys = &sys_;
        mesh_.domains = new fem3d_DomainList;
        for (int id : {rotor_, gap_, outer_}) {
            auto* d = new fem3d_Domain;
            d->id = id;
            mesh_.domains->add_domain(d);
        }
    }
    std::string path(const std::string& name) const { return (folder_.path() / name).string(); }

    ombrelix_test::TempFolder folder_;
    GModel* model_ = nullptr;
    int rotor_ = -1, gap_ = -1, outer_ = -1; // domain ids
    Fem3d_Sys sys_{0};
    Fem3d_Mesh mesh_;
};

template <class Node> std::vector<const void*> chain_of(const Node* head)
{
    std::vector<const void*> v;
    for (const Node* q = head; q; q = q->next)
        v.push_back(q);
    return v;
}

TEST_F(VolunaRemeshDriver, TheGapIsRemeshedAtEveryStepAndTheFirstMeshComesBack)
{
    run_quiet([&] { mesh_.prepare_remesh(&sys_, gap_, {rotor_}); });
    ASSERT_EQ(mesh_.part_meshes.size(), 2u);
    ASSERT_EQ(model_->meshes.size(), 2u); // the first mesh and the working copy
    const double volumes[3] = {volume_of(mesh_, rotor_), volume_of(mesh_, gap_),
                               volume_of(mesh_, outer_)};
    EXPECT_NEAR(volumes[0] + volumes[1] + volumes[2], 4.0, 1e-12);
    const auto prepared = std::vector<std::vector<const void*>>{
        chain_of(mesh_.points->head), chain_of(mesh_.edges->head), chain_of(mesh_.facets->head),
        chain_of(mesh_.elements->head)};
    // The gap's outer boundary: points of the gap at r = 0.45.
    std::map<int, std::array<double, 3>> outer_ring;
    for (const fem3d_Point* p = mesh_.part_meshes[1]->points->head; p; p = p->next)
        if (std::fabs(std::hypot(p->x, p->y) - 0.45) < 1e-9)
            outer_ring[p->id] = {p->x, p->y, p->z};
    EXPECT_GT(outer_ring.size(), 20u);

    const double step = 10.0 * std::numbers::pi / 180.0;
    for (int s = 1; s <= 3; ++s) {
        SCOPED_TRACE(s);
        run_quiet([&] { mesh_.try_remesh_rotation(&sys_, gap_, {rotor_}, step, s); });
        ASSERT_EQ(mesh_.part_meshes.size(), static_cast<std::size_t>(2 + s));
        EXPECT_TRUE(std::filesystem::exists(path("part_mesh_" + std::to_string(s) + ".prbmsh")));
        EXPECT_NEAR(volume_of(mesh_, rotor_), volumes[0], 1e-12);
        EXPECT_NEAR(volume_of(mesh_, gap_), volumes[1], 1e-12);
        EXPECT_NEAR(volume_of(mesh_, outer_), volumes[2], 1e-12);
        std::set<const void*> listed_points, listed_edges, listed_facets;
        for (const void* q : chain_of(mesh_.points->head))
            listed_points.insert(q);
        for (const void* q : chain_of(mesh_.edges->head))
            listed_edges.insert(q);
        for (const void* q : chain_of(mesh_.facets->head))
            listed_facets.insert(q);
        int n = 0;
        std::set<int> element_ids;
        for (const fem3d_Element* el = mesh_.elements->head; el; el = el->next, ++n) {
            element_ids.insert(el->id);
            for (int k = 0; k < 4; ++k)
                ASSERT_TRUE(listed_points.count(el->vertices[k])) << "element " << el->id;
            for (int k = 0; k < 6; ++k)
                ASSERT_TRUE(listed_edges.count(el->edges[k])) << "element " << el->id;
            for (int k = 0; k < 4; ++k)
                ASSERT_TRUE(listed_facets.count(el->facets[k])) << "element " << el->id;
        }
        EXPECT_EQ(n, mesh_.elements->count);
        EXPECT_EQ(static_cast<int>(element_ids.size()), n);
        // The gap's outer boundary is where it was, its model nodes with
        // their ids (the solver mesh numbers the part on from the fixed
        // part).
        int kept = 0;
        for (const auto& [id, at] : outer_ring) {
            const mesh_Point* node = node_at(*model_->currentMesh, at[0], at[1], at[2]);
            ASSERT_NE(node, nullptr) << "point " << id;
            EXPECT_EQ(node->id, id);
            ++kept;
        }
        int on_ring = 0;
        for (const fem3d_Point* p = mesh_.points->head; p; p = p->next)
            on_ring += std::fabs(std::hypot(p->x, p->y) - 0.45) < 1e-9;
        EXPECT_EQ(on_ring, static_cast<int>(outer_ring.size()));
        EXPECT_EQ(kept, static_cast<int>(outer_ring.size()));
    }

    fem3d_Point centre;
    double axis[3] = {0.0, 0.0, 1.0};
    mesh_.restore_mesh_rotate(gap_, -3 * step, &centre, axis, 1);
    run_quiet([&] { mesh_.recover_unimesh(&sys_, 0, 1); });
    EXPECT_TRUE(chain_of(mesh_.points->head) == prepared[0]);
    EXPECT_TRUE(chain_of(mesh_.edges->head) == prepared[1]);
    EXPECT_TRUE(chain_of(mesh_.facets->head) == prepared[2]);
    EXPECT_TRUE(chain_of(mesh_.elements->head) == prepared[3]);
    EXPECT_NEAR(volume_of(mesh_, gap_), volumes[1], 1e-12);
    ASSERT_EQ(model_->meshes.size(), 1u);
    EXPECT_EQ(model_->currentMesh, model_->meshes.front());
    EXPECT_EQ(model_->currentMesh->NbNodes(), mesh_.points->count);
}

} // namespace

namespace {

// The torques a run printed, in order.
std::vector<double> printed_torques(const std::string& printed)
{
    std::vector<double> t;
    for (std::size_t at = printed.find(" torque = "); at != std::string::npos;
         at = printed.find(" torque = ", at + 1))
        t.push_back(std::stod(printed.substr(at + 10)));
    return t;
}

// Each edge's points' places, by edge id.
std::map<int, std::array<double, 6>> edge_places(const Fem3d_Mesh& mesh)
{
    std::map<int, std::array<double, 6>> m;
    for (const fem3d_Edge* e = mesh.edges->head; e; e = e->next)
        m[e->id] = {e->p[0]->x, e->p[0]->y, e->p[0]->z, e->p[1]->x, e->p[1]->y, e->p[1]->z};
    return m;
}

} // namespace

namespace {

// A written mesh file's mesh, its coordinates as they stand.
std::unique_ptr<Fem3d_Mesh> file_mesh(const std::string& path)
{
    auto mesh = std::make_unique<Fem3d_Mesh>();
    quiet([&] {
        fem3d_Parser parser(nullptr, mesh.get());
        if (path.ends_with(".unv")) {
            parser.read_unvmsh(path.c_str());
        } else if (std::FILE* f = std::fopen(path.c_str(), "r")) {
            parser.read_prbmsh(f, true);
            std::fclose(f);
        }
    });
    return mesh;
}

// The largest |x| of the mesh's points.
double reach(const Fem3d_Mesh& mesh)
{
    double r = 0.0;
    for (const fem3d_Point* p = mesh.points ? mesh.points->head : nullptr; p; p = p->next)
        r = std::max(r, std::fabs(p->x));
    return r;
}

class VolunaRemeshUnits : public VolunaRemeshDriver,
                          public testing::WithParamInterface<ModelUnit> {};

} // namespace

// The parts a remeshed run wrote, read back into another mesh of the
// model (as a post-processing does) and spliced in with the rotor turned as
// far, give every step the run's mesh: each edge id joins the same points
// (so a step's stored edge values read back onto their edges). In every
// unit of the model the files hold the unit the reader takes a mesh file
// in (millimetres: a box 2000 across for one of 2 m).
TEST_P(VolunaRemeshUnits, PartsReadBackNumberEachStepAsTheRunDid)
{
    const ModelUnit& unit = GetParam();
    const double fs = unit.file_scale;
    mesh_.scaling_factor = unit.metres;
    mesh_.scaled = unit.scaled;
    run_quiet([&] { mesh_.prepare_remesh(&sys_, gap_, {rotor_}); });
    const double step = 10.0 * std::numbers::pi / 180.0;
    std::vector<std::map<int, std::array<double, 6>>> swept;
    for (int s = 1; s <= 2; ++s) {
        run_quiet([&] { mesh_.try_remesh_rotation(&sys_, gap_, {rotor_}, step, s); });
        swept.push_back(edge_places(mesh_));
    }
    fem3d_Point centre;
    double axis[3] = {0.0, 0.0, 1.0};
    mesh_.restore_mesh_rotate(gap_, -2 * step, &centre, axis, 1);
    run_quiet([&] { mesh_.recover_unimesh(&sys_, 0, 1); });
    // The box reaches |x| = 1, the gap 0.45 (a node on the x axis or near).
    for (const char* name : {"Kor.prbmsh", "Kor.prbmsh.unv"})
        EXPECT_NEAR(reach(*file_mesh(path(name))), fs, 1e-12 * fs) << name;
    for (const char* name : {"part_mesh_1.prbmsh", "part_mesh_2.prbmsh.unv"}) {
        const double r = reach(*file_mesh(path(name)));
        EXPECT_TRUE(r > 0.4 * fs && r < 0.45 * fs * (1.0 + 1e-12)) << name << ": " << r;
    }
    EXPECT_NEAR(volume_of(*file_mesh(path("Kor.prbmsh"))), 4.0 * fs * fs * fs,
                4e-12 * fs * fs * fs);
    EXPECT_NEAR(volume_of(*file_mesh(path("part_mesh_2.prbmsh"))),
                volume_of(mesh_, gap_) * fs * fs * fs, 1e-12 * fs * fs * fs);

    Fem3d_Mesh other;
    other.scaling_factor = unit.metres;
    other.scaled = unit.scaled; // as the reader marks the model's mesh
    other.sys = &sys_;
    other.domains = new fem3d_DomainList;
    for (int id : {rotor_, gap_, outer_}) {
        auto* d = new fem3d_Domain;
        d->id = id;
        other.domains->add_domain(d);
    }
    int read = -1;
    run_quiet([&] { read = other.restore_part_meshes(&sys_, 3, gap_, {rotor_}); });
    ASSERT_EQ(read, 0);
    ASSERT_EQ(other.part_meshes.size(), 4u);
    for (int s = 1; s <= 2; ++s) {
        SCOPED_TRACE(s);
        run_quiet([&] { other.restore_mesh_rotate(gap_, s * step, &centre, axis, s + 1); });
        const std::map<int, std::array<double, 6>> restored = edge_places(other);
        ASSERT_EQ(restored.size(), swept[s - 1].size());
        int differing = 0;
        for (const auto& [id, at] : restored) {
            const auto it = swept[s - 1].find(id);
            double gap = it == swept[s - 1].end() ? 1.0 : 0.0;
            for (int k = 0; it != swept[s - 1].end() && k < 6; ++k)
                gap += std::fabs(at[k] - it->second[k]);
            differing += gap > 1e-12 ? 1 : 0;
        }
        EXPECT_EQ(differing, 0);
        run_quiet([&] { other.restore_mesh_rotate(gap_, -s * step, &centre, axis, 1); });
    }
}

INSTANTIATE_TEST_SUITE_P(, VolunaRemeshUnits, testing::ValuesIn(kModelUnits), model_unit_name);

// A remeshed run through the run wrapper on the model's mesh (a magnet
// rotor turned twice by 10 degrees, its gap remeshed), then its saved
// solutions read back by another wrapper's post-processing: each position's
// record on its own part mesh, the run's values to the file's precision,
// and the torque by virtual work on each restored position's mesh the
// run's.
TEST_F(VolunaRemeshDriver, ARemeshedRunsSolutionsReadBackOnEachPositionsMesh)
{
    std::string walls;
    // Flux walls (A = 0) on the outside: every face with one region.
    for (GFace* f : model_->getFaces()) {
        if (f->numRegions() == 1)
            walls += std::string(walls.empty() ? "" : ", ") +
                     R"({"Dirichlet": {"geo_type": "p", "geo_id": )" + std::to_string(f->tag()) +
                     R"(, "name": "wall", "v_type": "scalar const", "value": 0.0}})";
    }
    ASSERT_FALSE(walls.empty());
    const std::string base = path("Kor");
    char domains[512];
    std::snprintf(domains, sizeof domains, R"(
    {"id": %d, "name": "air", "materialID": 1, "is_force": false, "is_eddycurrent": false},
    {"id": %d, "name": "gap", "materialID": 1, "is_force": false, "is_eddycurrent": false},
    {"id": %d, "name": "rotor", "materialID": 1, "is_force": true, "is_eddycurrent": false})",
                  outer_, gap_, rotor_);
    std::ofstream(base + ".json") << R"({"title": "rotor", "Unit": "mm", "ProblemType": "ms",
  "Domain": {"num": 3, "items": [)" + std::string(domains) +
                                         R"(]},
  "Material": {"num": 1, "items": [{"name": "air", "id": 1, "mu_r": 1.0}]},
  "Motion": {"num": 1, "items": [{"id": 1, "name": "rotor", "num_mov_domains": 1, "mov_domains": [)" +
                                         std::to_string(rotor_) + R"(],
    "type": "rotation", "steps_motion": 2, "remesh": true,
    "rotation": {"rotation_angle": 10, "direction": [0, 0, 1], "ref_point": [0, 0, 0]}}]},
  "ms": {"Problem Description": {"Formulation": "primal", "Solver": {"type": "direct"}},
    "Boundary Condition": {"num": 1, "items": [)" +
                                         walls + R"(]},
    "Source": {"num": 1, "items": [{"PermanentMagnet": {"name": "m", "value": [8e5, 0, 0], "v_type": "vector const",
      "geo_type": "d", "geo_id": )" + std::to_string(rotor_) +
                                         R"(}}]}}})";
    std::ofstream(path("postprocessing.json"))
        << R"({"postprocessing_1": {"type": "GlobalQuantity", "GlobalQuantity": {"name": "Torque"}}})";
    std::vector<std::vector<double>> solved;
    int status = -1;
    const std::string printed = run_quiet([&] {
        CFem3dRunWrapper w;
        status = w.runFem3d(base.c_str(), "ms", nullptr, nullptr, nullptr, -1);
        for (const fem3d_Solution* q = w.system->solution_list->head; q; q = q->next)
            solved.emplace_back(q->edge, q->edge + q->n_edges);
    });
    ASSERT_EQ(status, 0) << printed;
    const std::vector<double> run = printed_torques(printed);
    ASSERT_EQ(run.size(), 3u) << printed;
    ASSERT_EQ(solved.size(), 3u);
    EXPECT_GT(std::fabs(run[1] - run[0]), 1e-3 * std::fabs(run[0]));

    CFem3dRunWrapper r;
    double frequency = 0.0;
    const std::string again = run_quiet([&] {
        status = r.PostProcessingEntry_Brief(base.c_str(), "ms", 1, frequency, nullptr, nullptr,
                                             nullptr, nullptr, -1);
    });
    ASSERT_EQ(status, 0) << again;
    std::size_t k = 0;
    for (const fem3d_Solution* q = r.system->solution_list->head; q; q = q->next, ++k) {
        SCOPED_TRACE(k);
        ASSERT_LT(k, solved.size());
        ASSERT_EQ(static_cast<std::size_t>(q->n_edges), solved[k].size());
        double largest = 0.0, gap = 0.0;
        for (int e = 0; e < q->n_edges; ++e) {
            largest = std::max(largest, std::fabs(solved[k][e]));
            gap = std::max(gap, std::fabs(q->edge[e] - solved[k][e]));
        }
        EXPECT_GT(largest, 0.0);
        EXPECT_LT(gap, 1e-6 * largest);
    }
    EXPECT_EQ(k, solved.size());
    const std::vector<double> restored = printed_torques(again);
    ASSERT_EQ(restored.size(), run.size()) << again;
    // Within the file's six digits, of the largest (the first position's
    // couple nearly vanishes: the magnet lies along x).
    const double largest = std::max(std::fabs(run[1]), std::fabs(run[2]));
    for (std::size_t j = 0; j < run.size(); ++j)
        EXPECT_NEAR(restored[j], run[j], 1e-5 * largest) << "position " << j;
}
