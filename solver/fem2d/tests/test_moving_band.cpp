// The moving band on polar meshes read through the problem reader: the
// set-up's extent and band line, the ghosts and reconnection of a turn,
// the fold of an anti-periodic sector, the closed band of a full circle,
// the rebuild of a band that is not layered, and that every undo gives the
// mesh back as it was (coordinates, connectivity, counts, no link to a
// freed entity).
#include "CFem2dRunWrapper.h"
#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "fem2d_BndcdList.h"
#include "fem2d_DofList.h"
#include "fem2d_Domain.h"
#include "fem2d_DomainList.h"
#include "fem2d_Edge.h"
#include "fem2d_EdgeList.h"
#include "fem2d_Force.h"
#include "fem2d_MagnetoStatic.h"
#include "fem2d_Motion.h"
#include "fem2d_MotionList.h"
#include "fem2d_MtchBndr.h"
#include "fem2d_Parser.h"
#include "fem2d_PeriodicLink.h"
#include "fem2d_Point.h"
#include "fem2d_PointList.h"
#include "fem2d_Solution.h"
#include "fem2d_SolutionList.h"
#include "fem2d_Triangle.h"
#include "fem2d_TriangleList.h"
#include "fem_Param.h"
#include "fem_Source.h"
#include "yException2D.h"

#include "support/machine_files.h"
#include "support/parser_fixtures.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <numbers>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace {

namespace mf = machine_files;

// A sector model read from its run files, its motion set up.
struct BandModel {
    parser_fixtures::TempDir dir;
    Fem2d_Sys system{0, "Kor"};
    Fem2d_Mesh mesh;
    fem2d_Motion* motion = nullptr;

    BandModel(const mf::Sector& g, const mf::Rotation& r)
        : BandModel(mf::sector(g), mf::rotation_json(r), r.motion)
    {
    }

    // Without set_up the motion is read but its band is not set up.
    BandModel(const ms_files::Mesh& geometry, const std::string& problem, bool has_motion = true,
              bool set_up = true)
    {
        ms_files::write_prbmsh(dir.write("Kor.prbmsh", ""), geometry);
        dir.write("Kor.json", problem);
        system.verbose = false;
        fem2d_Parser parser;
        parser.get_input_data(nullptr, &system, &mesh, (dir.path() / "Kor").string().c_str(),
                              nullptr);
        if (!has_motion)
            add_rotor_motion();
        motion = system.motion_list->head;
        motion->fem2d_sys = &system;
        if (set_up)
            motion->moving_band_initiation(system.bndcd_list, &mesh);
    }

    // A motion made by hand: read with one, a model without sides gets the
    // reader's automatic mortar instead of a band.
    void add_rotor_motion()
    {
        system.motion_list = new fem2d_MotionList();
        auto* m = new fem2d_Motion();
        m->set_rotation();
        fem2d_Domain* rotor = mesh.domains->get_domain_by_id(mf::kRotor);
        m->moving_domains.push_back(rotor);
        rotor->set_motion(m);
        system.motion_list->head = system.motion_list->tail = m;
        system.motion_list->count = 1;
    }
};

// Everything an undo must give back.
struct Snapshot {
    std::vector<std::tuple<int, double, double>> points;
    std::vector<std::tuple<int, int, int, int, int, int>> edges; // id, ends, triangles, reference
    std::vector<std::array<int, 7>> triangles;                   // id, corners, edges

    explicit Snapshot(const Fem2d_Mesh& m)
    {
        for (const fem2d_Point* p = m.points->head; p; p = p->next)
            points.emplace_back(p->id, p->x, p->y);
        const auto tid = [](const fem2d_Triangle* t) { return t ? t->id : -1; };
        for (const fem2d_Edge* e = m.edges->head; e; e = e->next)
            edges.emplace_back(e->id, e->p1->id, e->p2->id, tid(e->triangle1), tid(e->triangle2),
                               e->reference);
        for (const fem2d_Triangle* t = m.triangles->head; t; t = t->next)
            triangles.push_back({t->id, t->points[0]->id, t->points[1]->id, t->points[2]->id,
                                 t->edges[0]->id, t->edges[1]->id, t->edges[2]->id});
    }
};

void expect_same(const Snapshot& a, const Snapshot& b)
{
    ASSERT_EQ(a.points.size(), b.points.size());
    for (std::size_t i = 0; i < a.points.size(); ++i) {
        EXPECT_EQ(std::get<0>(a.points[i]), std::get<0>(b.points[i]));
        // Turned there and back by the same angle: a few ulps of the radius.
        EXPECT_NEAR(std::get<1>(a.points[i]), std::get<1>(b.points[i]), 1e-12);
        EXPECT_NEAR(std::get<2>(a.points[i]), std::get<2>(b.points[i]), 1e-12);
    }
    EXPECT_EQ(a.edges, b.edges);
    EXPECT_EQ(a.triangles, b.triangles);
}

// Every periodic link points at an entity of the mesh's lists.
void expect_links_live(const Fem2d_Mesh& m)
{
    std::set<const void*> live;
    for (const fem2d_Point* p = m.points->head; p; p = p->next)
        live.insert(p);
    for (const fem2d_Edge* e = m.edges->head; e; e = e->next)
        live.insert(e);
    for (const fem2d_Point* p = m.points->head; p; p = p->next)
        if (p->link) {
            EXPECT_TRUE(live.count(p->link->target.point)) << "point " << p->id;
        }
    for (const fem2d_Edge* e = m.edges->head; e; e = e->next)
        if (e->link) {
            EXPECT_TRUE(live.count(e->link->target.edge)) << "edge " << e->id;
        }
}

// Each band triangle as the set of its corners' positions (rounded),
// counted: a turn by whole band steps must give the band back in place.
std::multiset<std::vector<std::pair<long, long>>> band_shapes(const Fem2d_Mesh& m, int band)
{
    std::multiset<std::vector<std::pair<long, long>>> shapes;
    for (const fem2d_Triangle* t = m.triangles->head; t; t = t->next) {
        if (t->domain_index != band)
            continue;
        std::vector<std::pair<long, long>> corners;
        for (const fem2d_Point* p : t->points)
            corners.emplace_back(std::lround(p->x * 1e6), std::lround(p->y * 1e6));
        std::sort(corners.begin(), corners.end());
        shapes.insert(corners);
    }
    return shapes;
}

// The corners of every triangle are the ends of its edges.
void expect_conforming(const Fem2d_Mesh& m)
{
    for (const fem2d_Triangle* t = m.triangles->head; t; t = t->next) {
        const std::set<const fem2d_Point*> corners(std::begin(t->points), std::end(t->points));
        for (const fem2d_Edge* e : t->edges)
            EXPECT_TRUE(corners.count(e->p1) && corners.count(e->p2)) << "triangle " << t->id;
    }
}

mf::Sector sector45()
{
    mf::Sector g;
    g.span = 45.0;
    g.n_theta = 45; // 1 degree band steps
    return g;
}

} // namespace

TEST(MovingBand, SetUpMeasuresTheSectorAndFindsTheBandLine)
{
    mf::Rotation r;
    r.sign = -1.0;
    BandModel m(sector45(), r);
    const fem2d_Motion& mo = *m.motion;
    EXPECT_EQ(mo.period(), 45.0);
    EXPECT_EQ(mo.band_sign(), -1);
    // Both ends pulled in by 1/10000 of the measured span.
    EXPECT_NEAR(mo.band_high, 44.9955, 1e-9);
    EXPECT_NEAR(mo.band_low, 0.0045, 1e-9);
    EXPECT_EQ(mo.band_domain_id, mf::kBand);
    EXPECT_EQ(mo.num_band_points, 46);
    EXPECT_EQ(mo.band_edges.size(), 45u);
    EXPECT_EQ(mo.min_ref, mf::kMasterSide);
    EXPECT_EQ(mo.max_ref, mf::kSlaveSide);
    EXPECT_FALSE(mo.outer_moving);
    EXPECT_NEAR(mo.band_radius, 10.0 + m.mesh.feature_size() * 1e-4, 1e-12);
    EXPECT_EQ(mo.point_tail, m.mesh.points->tail);
    EXPECT_EQ(mo.edge_tail, m.mesh.edges->tail);
    EXPECT_EQ(mo.moving_domain_id(), mf::kRotor);
    EXPECT_EQ(mo.band_group_domain_id(), mf::kBand);
    for (const fem2d_Point* p : mo.band_points)
        EXPECT_NEAR(std::hypot(p->x, p->y), 10.0, 1e-12);
}

TEST(MovingBand, TurnMakesGhostsOnTheSideThePointsEnterAndUndoGivesTheMeshBack)
{
    struct Case {
        double angle;
        double ghost_angles[3]; // degrees
    };
    const Case cases[] = {{3.0, {2.0, 1.0, 0.0}}, {-3.0, {45.0, 44.0, 43.0}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.angle);
        BandModel m(sector45(), mf::Rotation{});
        const Snapshot before(m.mesh);
        const auto shapes = band_shapes(m.mesh, mf::kBand);
        const int points = m.mesh.points->count, edges = m.mesh.edges->count;

        m.motion->rotate_moving_band(m.system.bndcd_list, &m.mesh, c.angle);
        EXPECT_EQ(m.motion->num_added_points, 3);
        EXPECT_EQ(m.mesh.points->count, points + 3);
        EXPECT_EQ(m.mesh.edges->count, edges + 3);
        int k = 0;
        for (const fem2d_Point* g = m.motion->point_tail->next; g; g = g->next, ++k) {
            EXPECT_EQ(g->id, points + k);
            EXPECT_NEAR(std::atan2(g->y, g->x) * 180.0 / std::numbers::pi, c.ghost_angles[k], 1e-9);
            EXPECT_NEAR(std::hypot(g->x, g->y), 10.0, 1e-12);
        }
        // Whole steps: every band triangle is back in its old place.
        EXPECT_EQ(band_shapes(m.mesh, mf::kBand), shapes);
        expect_conforming(m.mesh);
        expect_links_live(m.mesh);

        m.motion->restore_mesh_rotation(&m.mesh);
        expect_same(before, Snapshot(m.mesh));
        expect_links_live(m.mesh);
    }
}

TEST(MovingBand, StepsOfTheProtocolThenTheUndoGiveTheIdenticalMesh)
{
    for (double sign : {1.0, -1.0}) {
        SCOPED_TRACE(sign);
        mf::Rotation r;
        r.sign = sign;
        BandModel m(sector45(), r);
        const Snapshot before(m.mesh);
        const auto shapes = band_shapes(m.mesh, mf::kBand);
        for (int k = 0; k < 12; ++k) {
            m.motion->rotate_moving_band(m.system.bndcd_list, &m.mesh, 5.0);
            EXPECT_EQ(band_shapes(m.mesh, mf::kBand), shapes) << "step " << k;
            expect_conforming(m.mesh);
            m.motion->restore_mesh_rotation(&m.mesh);
        }
        expect_same(before, Snapshot(m.mesh));
        expect_links_live(m.mesh);
    }
}

TEST(MovingBand, FoldAtTheEndOfThePeriodFlipsTheSignOfAnAntiPeriodicPair)
{
    for (double sign : {1.0, -1.0}) {
        mf::Rotation r;
        r.sign = sign;
        BandModel m(sector45(), r);
        m.motion->rotate_moving_band(m.system.bndcd_list, &m.mesh, 44.96);
        EXPECT_NEAR(m.motion->band_angle, -0.04, 1e-12);
        EXPECT_EQ(m.motion->period_sign, static_cast<int>(sign));
        m.motion->restore_mesh_rotation(&m.mesh);
    }
}

TEST(MovingBand, FullCircleShiftsEveryBandTriangleOnePlaceWithWrap)
{
    mf::Sector g;
    g.span = 360.0;
    g.n_theta = 360;
    mf::Rotation r;
    r.sides = false;
    r.motion = false;
    BandModel m(g, r);
    EXPECT_EQ(m.motion->num_band_points, 360);
    EXPECT_EQ(m.motion->band_edges.size(), 360u);
    const Snapshot before(m.mesh);
    const auto shapes = band_shapes(m.mesh, mf::kBand);
    for (double angle : {1.0, -7.0, 359.0}) {
        SCOPED_TRACE(angle);
        m.motion->rotate_moving_band(m.system.bndcd_list, &m.mesh, angle);
        EXPECT_EQ(m.mesh.points->count, static_cast<int>(before.points.size()));
        EXPECT_EQ(band_shapes(m.mesh, mf::kBand), shapes);
        expect_conforming(m.mesh);
        m.motion->restore_mesh_rotation(&m.mesh);
    }
    expect_same(before, Snapshot(m.mesh));
}

TEST(MovingBand, ShiftAlongTheStripMakesGhostsAndUndoGivesTheMeshBack)
{
    constexpr double mm = 1e-3; // coordinates are read in mm
    for (bool along_y : {false, true}) {
        mf::Strip g;
        g.along_y = along_y;
        // Position along the strip and across it.
        const auto along = [&](const fem2d_Point* p) { return along_y ? p->y : p->x; };
        const auto across = [&](const fem2d_Point* p) { return along_y ? -p->x : p->y; };
        for (double steps : {3.0, -3.0}) {
            SCOPED_TRACE(testing::Message()
                         << (along_y ? "along y, " : "along x, ") << steps << " steps");
            BandModel m(mf::strip(g), mf::translation_json(g, 1.0, 5));
            ASSERT_TRUE(m.motion->is_translation());
            EXPECT_EQ(m.motion->band_domain_id, mf::kBand);
            EXPECT_EQ(m.motion->num_band_points, 11);
            EXPECT_EQ(m.motion->band_edges.size(), 10u);
            const Snapshot before(m.mesh);
            const auto shapes = band_shapes(m.mesh, mf::kBand);
            const int points = m.mesh.points->count;
            m.motion->translate_moving_band(m.system.bndcd_list, &m.mesh, steps * mm);
            // Three points leave the band length at one end and come back
            // as ghosts one band length away, on the band line.
            EXPECT_EQ(m.motion->num_added_points, 3);
            EXPECT_EQ(m.mesh.points->count, points + 3);
            for (const fem2d_Point* ghost = m.motion->point_tail->next; ghost;
                 ghost = ghost->next) {
                EXPECT_NEAR(across(ghost), g.mover_height * mm, 1e-12);
                EXPECT_GE(along(ghost), -1e-12);
                EXPECT_LE(along(ghost), g.length * mm + 1e-12);
            }
            EXPECT_EQ(band_shapes(m.mesh, mf::kBand), shapes);
            expect_conforming(m.mesh);
            expect_links_live(m.mesh);
            m.motion->restore_mesh_translation(&m.mesh);
            expect_same(before, Snapshot(m.mesh));
            expect_links_live(m.mesh);
        }
        SCOPED_TRACE(along_y ? "protocol along y" : "protocol along x");
        BandModel m(mf::strip(g), mf::translation_json(g, 1.0, 5));
        const Snapshot before(m.mesh);
        const auto shapes = band_shapes(m.mesh, mf::kBand);
        // Steps of 3 mm pass the end of the 10 mm period and fold.
        for (int k = 0; k < 5; ++k) {
            m.motion->translate_moving_band(m.system.bndcd_list, &m.mesh, 3.0 * mm);
            EXPECT_EQ(band_shapes(m.mesh, mf::kBand), shapes) << "step " << k;
            expect_conforming(m.mesh);
            m.motion->restore_mesh_translation(&m.mesh);
        }
        EXPECT_NEAR(m.motion->band_shift, 5.0 * mm, 1e-12);
        expect_same(before, Snapshot(m.mesh));
        expect_links_live(m.mesh);
        // An increment of a band length or more is refused.
        EXPECT_THROW(m.motion->translate_moving_band(m.system.bndcd_list, &m.mesh, g.length * mm),
                     yException2D);
    }
}

namespace {

// The strip with a magnet in the mover (magnetised across the strip) and
// an iron tooth above the band: the mover's force changes from step to
// step. Force domains: the mover and its magnet.
std::string magnet_strip_json(const mf::Strip& g, double step, int steps)
{
    char text[4096];
    std::snprintf(text, sizeof text, R"({
  "title": "translating magnet", "version": "v1.1", "Unit": "m",
  "Domain": {"num": 5, "items": [
    {"id": 1, "name": "mover", "materialID": 1, "is_force": true, "is_eddycurrent": false},
    {"id": 2, "name": "band", "materialID": 1, "is_force": false, "is_eddycurrent": false},
    {"id": 3, "name": "air", "materialID": 1, "is_force": false, "is_eddycurrent": false},
    {"id": 4, "name": "magnet", "materialID": 1, "is_force": true, "is_eddycurrent": false},
    {"id": 5, "name": "tooth", "materialID": 2, "is_force": false, "is_eddycurrent": false}]},
  "Material": {"num": 2, "items": [{"name": "air", "id": 1, "mu_r": 1.0}, {"name": "iron", "id": 2, "mu_r": 1000.0}]},
  "Motion": {"num": 1, "items": [{"id": 1, "name": "mover", "type": "translation", "num_mov_domains": 2,
    "mov_domains": [1, 4], "steps_motion": %d, "translation": {"step": %.17g, "direction": [%d, %d, 0]}}]},
  "ProblemType": "ms",
  "ms": {
    "Problem Description": {"Formulation": {"type": "primal"}, "Solver": {"type": "direct", "direct": {"type": "mumps"}}},
    "Source": {"num": 1, "items": [{"PermanentMagnet": {"name": "magnet", "value": [%.17g, %.17g],
      "v_type": "vector const", "geo_type": "d", "geo_id": %d}}]},
    "Boundary Condition": {"num": 2, "items": [
      {"matching_boundary": {"name": "ends", "master": %d, "slave": %d, "sign": 1}},
      {"Dirichlet": {"geo_type": "p", "geo_id": %d, "name": "bottom", "v_type": "scalar const", "value": 0}}]}
  }
}
)",
                  steps, step, g.along_y ? 0 : 1, g.along_y ? 1 : 0, g.along_y ? -8e5 : 0.0,
                  g.along_y ? 0.0 : 8e5, mf::kMagnet, mf::kMasterSide, mf::kSlaveSide,
                  mf::kOuterCircle);
    return text;
}

// The force (N/m) on the force domains at each of `steps` positions of the
// band, each shifted one step further: the band shifted, a static solve,
// the derivative of the energy, the band put back.
std::vector<std::array<double, 2>> forces_per_step(BandModel& m, double step, int steps)
{
    Fem2d_Sys& sys = m.system;
    Fem2d_Mesh& mesh = m.mesh;
    mesh.triangles->triangle_domain_identification(mesh.domains, sys.problem_type);
    fem2d_MagnetoStatic ms;
    ms.fem2d_sys = &sys;
    ms.fem2d_mesh = &mesh;
    ms.solution = sys.solution_list->first;
    ms.solution->solution_vector_allocation(&mesh, sys.problem_type, nullptr);
    fem2d_DofList list(&sys, &mesh);
    ms.vector_potential_variable_management(list);
    std::vector<std::array<double, 2>> out;
    for (int i = 0; i < steps; ++i) {
        m.motion->translate_moving_band(sys.bndcd_list, &mesh, i == 0 ? 0.0 : step);
        ms.solution->solution_vector_allocation(&mesh, sys.problem_type, nullptr);
        list.vector_potential_non_zero_entries(nullptr);
        ms.vector_potential_solve_equation(list, i, false, nullptr);
        fem2d_Force force(&sys, &mesh);
        force.solution = ms.solution;
        int ids[] = {mf::kRotor, mf::kMagnet};
        force.derivative_of_energy(2, ids);
        force.nodal_force_delete();
        out.push_back({force.force_x, force.force_y});
        m.motion->restore_mesh_translation(&mesh);
    }
    delete[] ms.x;
    ms.x = nullptr;
    return out;
}

} // namespace

// The band's extent comes from the moving points wherever the strip lies:
// the same strip away from the origin, along and across its length, gives
// the same force at every step.
TEST(MovingBand, StripAwayFromTheOriginGivesTheSameForcePerStep)
{
    constexpr double mm = 1e-3;
    constexpr int kSteps = 6;
    for (bool along_y : {false, true}) {
        mf::Strip g;
        g.along_y = along_y;
        g.magnet_columns = 3;
        g.tooth_columns = 2;
        std::vector<std::array<double, 2>> reference;
        {
            BandModel m(mf::strip(g), magnet_strip_json(g, mm, kSteps));
            testing::internal::CaptureStdout();
            reference = forces_per_step(m, mm, kSteps);
            testing::internal::GetCapturedStdout();
        }
        const int axis = along_y ? 1 : 0;
        // The tooth pulls the magnet differently at each position.
        EXPECT_GT(std::fabs(reference[1][axis] - reference[3][axis]),
                  0.05 * std::fabs(reference[1][axis]));
        for (const std::array<double, 2> origin :
             {std::array<double, 2>{0.0, 40.0}, {40.0, 0.0}, {-25.0, 40.0}}) {
            SCOPED_TRACE(testing::Message() << (along_y ? "along y" : "along x") << ", strip at ("
                                            << origin[0] << ", " << origin[1] << ") mm");
            g.origin = origin;
            BandModel m(mf::strip(g), magnet_strip_json(g, mm, kSteps));
            testing::internal::CaptureStdout();
            const auto moved = forces_per_step(m, mm, kSteps);
            testing::internal::GetCapturedStdout();
            ASSERT_EQ(moved.size(), reference.size());
            // The same mesh and field moved: rounding of the coordinates.
            for (int i = 0; i < kSteps; ++i)
                for (int k = 0; k < 2; ++k)
                    EXPECT_NEAR(moved[i][k], reference[i][k], 1e-7 * std::fabs(reference[i][axis]))
                        << "step " << i << ", component " << k;
        }
    }
}

TEST(MovingBand, BandOfTwoLayersIsRebuiltIntoOneLayerBetweenItsRows)
{
    mf::Sector g = sector45();
    g.band_layers = 2; // the middle ring's points are interior to the band
    BandModel m(g, mf::Rotation{});
    // |M| + |F| - 2 triangles, numbered after the others and consecutive.
    int band_triangles = 0, id = 0;
    for (const fem2d_Triangle* t = m.mesh.triangles->head; t; t = t->next, ++id) {
        EXPECT_EQ(t->id, id);
        band_triangles += t->domain_index == mf::kBand;
    }
    EXPECT_EQ(band_triangles, 46 + 46 - 2);
    EXPECT_EQ(m.mesh.triangles->count, id);
    id = 0;
    for (const fem2d_Point* p = m.mesh.points->head; p; p = p->next, ++id) {
        EXPECT_EQ(p->id, id);
        if (p->x * p->x + p->y * p->y > 1.0) {
            EXPECT_FALSE(std::fabs(std::hypot(p->x, p->y) - 10.25) < 1e-9)
                << "interior point " << p->id;
        }
    }
    id = 0;
    for (const fem2d_Edge* e = m.mesh.edges->head; e; e = e->next, ++id)
        EXPECT_EQ(e->id, id);
    expect_conforming(m.mesh);
    // The rebuilt band turns like a layered one.
    const Snapshot before(m.mesh);
    const auto shapes = band_shapes(m.mesh, mf::kBand);
    m.motion->rotate_moving_band(m.system.bndcd_list, &m.mesh, 2.0);
    EXPECT_EQ(band_shapes(m.mesh, mf::kBand), shapes);
    m.motion->restore_mesh_rotation(&m.mesh);
    expect_same(before, Snapshot(m.mesh));
    // A second set-up finds the band rebuilt and leaves it.
    m.motion->moving_band_initiation(m.system.bndcd_list, &m.mesh);
    expect_same(before, Snapshot(m.mesh));
}

// A rebuild handed rows it cannot sweep stops with the motion's error: too
// few moving-side points before anything changes (the mesh stays whole),
// and a moving side with a gap, whose new side lies on no old edge, while
// sweeping (nothing leaks: the sanitizer build checks).
TEST(MovingBand, RebuildRefusesRowsItCannotSweep)
{
    struct Case {
        const char* name;
        bool gap;             // hand over every row point but the middle one
        std::size_t n_handed; // else the first n points of the row
        const char* message;
        bool mesh_kept;
    };
    const Case cases[] = {
        {"one moving-side point", false, 1, "too few for a triangle", true},
        {"no moving-side point", false, 0, "too few for a triangle", true},
        {"a gap in the moving side", true, 0, "lies on no old boundary edge", false},
    };
    mf::Sector g = sector45();
    g.band_layers = 2; // interior points: the band is rebuilt
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BandModel m(mf::sector(g), mf::rotation_json(mf::Rotation{}), true, false);
        // The moving side by hand: the rotor's rim, its points and edges marked 2.
        std::vector<fem2d_Point*> row;
        for (fem2d_Point* p = m.mesh.points->head; p; p = p->next) {
            p->label = std::fabs(std::hypot(p->x, p->y) - g.rotor_radius) < 1e-9 ? 2 : 0;
            if (p->label == 2)
                row.push_back(p);
        }
        ASSERT_EQ(row.size(), 46u);
        std::vector<fem2d_Edge*> row_edges;
        for (fem2d_Edge* e = m.mesh.edges->head; e; e = e->next) {
            e->label = e->p1->label == 2 && e->p2->label == 2 ? 2 : 0;
            if (e->label == 2)
                row_edges.push_back(e);
        }
        ASSERT_EQ(row_edges.size(), 45u);
        m.motion->band_domain_id = mf::kBand;
        std::vector<fem2d_Point*> handed(row.begin(),
                                         row.begin() + static_cast<std::ptrdiff_t>(c.n_handed));
        if (c.gap) {
            handed = row;
            handed.erase(handed.begin() + 23);
        }
        m.motion->band_points = handed;
        m.motion->band_edges = row_edges;
        const Snapshot before(m.mesh);
        try {
            m.motion->rebuild_band(m.system.bndcd_list, &m.mesh);
            ADD_FAILURE() << "no exception";
        } catch (const yException2D& e) {
            EXPECT_EQ(e.type, 11);
            EXPECT_EQ(e.code, 25);
            EXPECT_NE(e.message.find(c.message), std::string::npos) << e.message;
        }
        if (c.mesh_kept)
            expect_same(before, Snapshot(m.mesh));
    }
}

TEST(MotionSteps, StepLengthComesFromTheSpeedOrTheFixedStep)
{
    struct Case {
        const char* name;
        bool rotation;
        double speed, step, expected;
    };
    const Case cases[] = {{"rotation speed", true, 3000.0, 0.5, 0.3},
                          {"rotation step", true, 0.0, 0.5, 0.5},
                          {"rotation, neither", true, 0.0, 0.0, 0.0},
                          {"translation speed", false, 2.0, 5.0, 2e-4},
                          {"translation step", false, 0.0, 2.0, 2.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fem2d_Motion m;
        if (c.rotation) {
            m.set_rotation();
            m.motion_vector[9] = c.speed;
            m.set_step_delta(c.step);
        } else {
            m.set_translation();
            m.motion_vector[3] = c.speed;
            m.step = c.step;
        }
        m.set_step_from_speed(1e-4);
        EXPECT_NEAR(m.motion_vector[c.rotation ? 10 : 4], c.expected, 1e-15);
    }
}

TEST(MotionSteps, AnglesCompareFoldedIntoThePeriod)
{
    fem2d_Motion m;
    m.set_period(45.0);
    EXPECT_TRUE(m.angle_greater_mod_period(44.5, 45.2));
    EXPECT_FALSE(m.angle_greater_mod_period(10.0, 20.0));
    EXPECT_TRUE(m.angle_greater_mod_period(-44.5, -45.5));
    m.set_period(360.0);
    EXPECT_FALSE(m.angle_greater_mod_period(359.5, 360.5));
}

TEST(MotionSteps, LorentzSpeedReadsANumberABoundParameterOrTheDirection)
{
    fem2d_Motion turn;
    turn.set_rotation();
    turn.read_speed(nlohmann::json::parse(R"({"anglevelocity": 12.5})"), {});
    EXPECT_EQ(turn.anglevelocity, 12.5);

    fem_Param other, bound;
    other.id = 1;
    bound.id = 3;
    const double samples[] = {7.0, 8.0, 9.0};
    bound.sampling("table", samples, 3);
    turn.read_speed(nlohmann::json::parse(R"({"anglevelocity": {"param": 3}})"), {&other, &bound});
    EXPECT_EQ(turn.anglevelocity, 7.0);
    EXPECT_TRUE(bound.is_bound);
    EXPECT_EQ(bound.value_ptr, &turn.anglevelocity);
    EXPECT_FALSE(other.is_bound);

    fem2d_Motion shift;
    shift.set_translation();
    shift.motion_vector[3] = 2.0;
    shift.read_speed(nlohmann::json::parse(R"({"velocity": [5, 6], "direction": [0.6, 0.8]})"), {});
    ASSERT_NE(shift.velocity, nullptr);
    EXPECT_DOUBLE_EQ(shift.velocity[0], 1.2);
    EXPECT_DOUBLE_EQ(shift.velocity[1], 1.6);
    EXPECT_EQ(shift.velocity[2], 0.0);
    EXPECT_THROW(shift.read_speed(nlohmann::json::parse(R"({"velocity": "fast"})"), {}),
                 nlohmann::json::exception);
}

TEST(MotionSteps, StepThatReachesTheEndOfAnAntiPeriodicSectorReportsTheCrossing)
{
    // Period 45, 0.5 degree steps: step 90 (45.0) folds to 0 after 44.5.
    struct Case {
        double sign;
        int step;
        bool crossed;
    };
    const Case cases[] = {
        {-1.0, 89, false}, {-1.0, 90, true}, {-1.0, 91, false}, {1.0, 90, false}, {-1.0, 0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "sign " << c.sign << " step " << c.step);
        mf::Rotation r;
        r.sign = c.sign;
        BandModel m(sector45(), r);
        const Snapshot before(m.mesh);
        m.motion->motion_vector[10] = 0.5;
        EXPECT_EQ(m.motion->rotate_to_step(&m.mesh, c.step), c.crossed);
        if (c.step > 0)
            m.motion->restore_mesh_rotation(&m.mesh);
        expect_same(before, Snapshot(m.mesh));
    }
}

TEST(MotionSteps, SourcesOfTheMovingDomainTurnWithTheRotorAndBack)
{
    mf::Rotation r;
    r.magnetisation[0] = 1.0;
    BandModel m(sector45(), r);
    const fem2d_Domain* rotor = m.mesh.domains->get_domain_by_id(mf::kRotor);
    ASSERT_EQ(rotor->sources.size(), 1u);
    fem_Source& magnet = *rotor->sources.front();
    ASSERT_EQ(magnet.coord_sys(), 0);
    const double m0 = magnet.value(0); // 1 A/m in the model unit
    ASSERT_GT(m0, 0.0);
    m.motion->band_angle = 90.0;
    m.motion->period_sign = -1;
    m.motion->rotate_sources(nullptr, &m.mesh, 1);
    EXPECT_NEAR(magnet.value(0), 0.0, 1e-15 * m0);
    EXPECT_NEAR(magnet.value(1), -m0, 1e-15 * m0);
    m.motion->rotate_sources(nullptr, &m.mesh, -1);
    EXPECT_NEAR(magnet.value(0), m0, 1e-15 * m0);
    EXPECT_NEAR(magnet.value(1), 0.0, 1e-15 * m0);
    m.motion->band_angle = 0.0;
}

// The step's groups replace the set-up's: the old list is freed (the
// sanitizer build finds it otherwise) and the new one holds the rotor as
// the moving group and, for a deforming motion, the band next to it.
TEST(MotionSteps, RebuiltDomainGroupsReplaceTheOldList)
{
    BandModel m(sector45(), mf::Rotation{});
    m.motion->set_deforming(true);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        m.motion->build_motion_domain_groups(&m.system, &m.mesh);
        ASSERT_NE(m.motion->domain_groups, nullptr);
        EXPECT_EQ(m.motion->moving_domain_id(), mf::kRotor);
        EXPECT_EQ(m.motion->band_group_domain_id(), mf::kBand);
    }
}

// A rotation without a matching pair has no period: RotateMesh returns
// the step's angle unfolded, and at step 0 it returns (a fold by a period
// of 0 never ends).
TEST(MotionSteps, RotateMeshWithoutAPeriodLeavesTheAngleUnfolded)
{
    parser_fixtures::TempDir dir;
    mf::Rotation r;
    r.sides = false; // the reader pairs the band by a mortar instead
    r.step = 10.0;
    r.initial = 5.0;
    r.steps = 4;
    ms_files::write_prbmsh(dir.write("Kor.prbmsh", ""), mf::sector(sector45()));
    dir.write("Kor.json", mf::rotation_json(r));
    const std::string problem = (dir.path() / "Kor").string();
    CFem2dRunWrapper wrapper(0, 1, false);
    EXPECT_DOUBLE_EQ(wrapper.RotateMesh(problem.c_str(), nullptr, 0), 0.0);
    ASSERT_NE(wrapper.system, nullptr);
    ASSERT_NE(wrapper.system->motion_list, nullptr);
    EXPECT_EQ(wrapper.system->motion_list->head->period(), 0.0);
}
