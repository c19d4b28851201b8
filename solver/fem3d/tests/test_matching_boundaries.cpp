// Matching boundaries: the pairing of a sector's cut sides (the rotation
// found from the facet normals, each slave point and edge tied to its
// rotated image with the sign and the edges' relative orientation), the
// refusal of sides that do not pair, and the known answer: a sector of a
// rotation-symmetric magnet ring with its cut sides matched stores the
// full ring's energy divided by the number of sectors.
#include "CFem3dRunWrapper.h"
#include "Fem3d_Mesh.h"
#include "fem3d_Bndcd.h"
#include "fem3d_Domain.h"
#include "fem3d_DomainList.h"
#include "fem3d_Edge.h"
#include "fem3d_EdgeList.h"
#include "fem3d_MatchingEdge.h"
#include "fem3d_MatchingPoint.h"
#include "fem3d_Motion.h"
#include "fem3d_Point.h"
#include "fem3d_PointList.h"
#include "yException3D.h"

#include "support/mesh_reading.h"
#include "support/sector_mesh.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <numbers>
#include <string>

namespace {

constexpr double kSide = 1.0;   // a: the ring's half width (m)
constexpr double kHeight = 0.5; // h
constexpr int kCubes = 3;       // n x n x nz cubes per quarter
constexpr int kLayers = 2;

// The magnet: the cubes next to the hole.
int ring_domain(int i, int j, int)
{
    return std::max(i, j) == 1 ? 2 : 1;
}

std::unique_ptr<Fem3d_Mesh> sector_mesh(const std::string& path, int quarters)
{
    voluna_test::write_sector_prbmsh(path, kCubes, kLayers, kSide, kHeight, quarters, ring_domain);
    return voluna_test::read_prbmsh_file(path);
}

struct Pairing {
    ombrelix_test::TempFolder folder;
    std::unique_ptr<Fem3d_Mesh> mesh;
    fem3d_MtchBndr entry;
    std::string printed;

    Pairing(int quarters, int master, int slave, double sign)
    {
        mesh = sector_mesh((folder.path() / "sector.prbmsh").string(), quarters);
        entry.master = new fem3d_MasterRef(master);
        entry.slave = new fem3d_SlaveRef(slave);
        entry.sign = sign;
    }
    void pair()
    {
        testing::internal::CaptureStdout();
        try {
            entry.match_boundaries(mesh.get());
        } catch (...) {
            printed = testing::internal::GetCapturedStdout();
            throw;
        }
        printed = testing::internal::GetCapturedStdout();
    }
};

// p turned by angle about the z axis through the origin.
std::array<double, 3> turned(const fem3d_Point* p, double angle)
{
    return {p->x * std::cos(angle) - p->y * std::sin(angle),
            p->x * std::sin(angle) + p->y * std::cos(angle), p->z};
}

double distance(const std::array<double, 3>& a, const fem3d_Point* b)
{
    return std::hypot(a[0] - b->x, a[1] - b->y, a[2] - b->z);
}

bool on_side(const fem3d_Point* p, int ref)
{
    const double eps = 1e-12;
    switch (ref) {
    case 7:
        return std::fabs(p->y) < eps && p->x > eps;
    case 8:
        return std::fabs(p->x) < eps && p->y > eps;
    case 9:
        return std::fabs(p->y) < eps && p->x < -eps;
    default:
        return false;
    }
}

// Every slave point of the cut side is tied to its image under the turn
// slave -> master, with the sign; every slave edge to the master edge
// between its end points' images, with the sign times +1 when the two run
// the same way.
struct SectorCase {
    const char* what;
    int quarters, master, slave;
    double sign;
    double turn; // the turn from slave to master about +z
};

TEST(MatchingBoundary, EverySlavePointAndEdgeIsTiedToItsRotatedImage)
{
    const SectorCase cases[] = {
        {"quarter, periodic", 1, 7, 8, 1.0, -std::numbers::pi / 2},
        {"half, anti-periodic", 2, 7, 9, -1.0, std::numbers::pi},
    };
    for (const SectorCase& c : cases) {
        SCOPED_TRACE(c.what);
        Pairing p(c.quarters, c.master, c.slave, c.sign);
        p.pair();
        EXPECT_NEAR(p.entry.rotation_angle, std::fabs(c.turn), 1e-12);
        int slaves = 0;
        for (const fem3d_Point* q = p.mesh->points->head; q; q = q->next) {
            if (!on_side(q, c.slave))
                continue;
            ++slaves;
            ASSERT_NE(q->master, nullptr) << "point " << q->id;
            EXPECT_LT(distance(turned(q, c.turn), q->master->point()), 1e-12);
            EXPECT_EQ(q->master->sign(), c.sign);
            EXPECT_TRUE(on_side(q->master->point(), c.master));
        }
        // The side's nodes: n along the cut side times nz + 1 levels.
        EXPECT_EQ(slaves, kCubes * (kLayers + 1));
        int edges = 0;
        for (const fem3d_Edge* e = p.mesh->edges->head; e; e = e->next) {
            if (!on_side(e->p[0], c.slave) || !on_side(e->p[1], c.slave))
                continue;
            ++edges;
            ASSERT_NE(e->master, nullptr) << "edge " << e->id;
            const fem3d_Edge* m = e->master->edge();
            const auto a = turned(e->p[0], c.turn), b = turned(e->p[1], c.turn);
            const bool same = distance(a, m->p[0]) < 1e-12 && distance(b, m->p[1]) < 1e-12;
            const bool reversed = distance(a, m->p[1]) < 1e-12 && distance(b, m->p[0]) < 1e-12;
            ASSERT_TRUE(same || reversed) << "edge " << e->id;
            EXPECT_EQ(e->master->sign(), c.sign * (same ? 1.0 : -1.0));
            bool registered = false;
            for (const fem3d_MatchingEdge* link : m->slaves)
                registered = registered || (link->edge() == e && link->sign() == e->master->sign());
            EXPECT_TRUE(registered);
        }
        // Its edges: (n - 1)(nz + 1) along the side, n nz upright and
        // (n - 1) nz diagonal.
        EXPECT_EQ(edges, (kCubes - 1) * (kLayers + 1) + kCubes * kLayers + (kCubes - 1) * kLayers);
        double lo = 10.0, hi = -10.0;
        fem3d_Motion m;
        m.get_min_max_angle_rotation(&p.entry, lo, hi);
        EXPECT_NEAR(hi - lo, std::fabs(c.turn), 1e-12);
    }
}

TEST(MatchingBoundary, SidesThatDoNotPairAreRefused)
{
    struct Row {
        const char* what;
        int quarters, master, slave;
        const char* printed;
        const char* message;
    };
    const Row rows[] = {
        {"a side without facets", 1, 7, 9, "master and slave uncompatible", "slave 9: 0 facets"},
        {"sides of different areas", 2, 7, 1, "master and slave uncompatible", "uncompatible"},
        {"a side paired with itself turns it by pi", 1, 7, 7, "periodic condition does not match!",
         "0 of 8 slave facets"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Pairing p(row.quarters, row.master, row.slave, 1.0);
        try {
            p.pair();
            ADD_FAILURE() << "no exception";
        } catch (const yException3D& e) {
            EXPECT_EQ(e.type, 5);
            EXPECT_EQ(e.code, 1050004);
            EXPECT_NE(e.message.find(row.message), std::string::npos) << e.message;
            EXPECT_NE(p.printed.find(row.printed), std::string::npos) << p.printed;
        }
    }
}

// The magnet ring (M along z, or along x for the anti-periodic half) in its
// flux walls, solved on the full ring and on one sector.
std::string ring_json(const char* magnetisation, const std::string& matching)
{
    return R"({"title": "ring", "Unit": "m", "ProblemType": "ms",
  "Domain": {"num": 2, "items": [
    {"id": 1, "name": "air", "materialID": 1, "is_force": false, "is_eddycurrent": false},
    {"id": 2, "name": "magnet", "materialID": 2, "is_force": false, "is_eddycurrent": false}]},
  "Material": {"num": 2, "items": [{"name": "air", "id": 1, "mu_r": 1.0}, {"name": "magnet", "id": 2, "mu_r": 1.5}]},
  "ms": {"Problem Description": {"Formulation": "primal", "Solver": {"type": "direct"}},
    "Boundary Condition": {"num": )" +
           std::string(matching.empty() ? "1" : "2") + R"(, "items": [
      {"Dirichlet": {"geo_type": "p", "geo_id": 1, "name": "walls", "v_type": "scalar const", "value": 0.0}})" +
           (matching.empty() ? "" : ", " + matching) + R"(]},
    "Source": {"num": 1, "items": [{"PermanentMagnet": {"name": "m", "value": )" +
           magnetisation + R"(, "v_type": "vector const", "geo_type": "d", "geo_id": 2}}]}}})";
}

double ring_energy(int quarters, const char* magnetisation, const std::string& matching)
{
    ombrelix_test::TempFolder folder;
    const std::string base = (folder.path() / "Kor").string();
    voluna_test::write_sector_prbmsh(base + ".prbmsh", kCubes, kLayers, kSide, kHeight, quarters,
                                     ring_domain);
    std::ofstream(base + ".json") << ring_json(magnetisation, matching);
    CFem3dRunWrapper wrapper;
    testing::internal::CaptureStdout();
    const int status = wrapper.runFem3d(base.c_str(), "ms", nullptr, nullptr, nullptr, -1);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, 0) << printed;
    double w = 0.0;
    for (const fem3d_Domain* d = wrapper.mesh->domains->head; d; d = d->next)
        w += d->energy;
    return w;
}

TEST(MatchingBoundary, ASectorStoresItsShareOfTheFullRingsEnergy)
{
    struct Row {
        const char* what;
        int quarters;
        const char* magnetisation;
        const char* matching;
    };
    const Row rows[] = {
        {"quarter, periodic, M along z", 1, "[0, 0, 8e5]",
         R"({"matching_boundary": {"name": "cut", "master": 7, "slave": 8, "sign": 1}})"},
        {"half, periodic, M along z", 2, "[0, 0, 8e5]",
         R"({"matching_boundary": {"name": "cut", "master": 7, "slave": 9, "sign": 1}})"},
        {"half, anti-periodic, M along x", 2, "[8e5, 0, 0]",
         R"({"matching_boundary": {"name": "cut", "master": 7, "slave": 9, "sign": -1}})"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const double full = ring_energy(4, row.magnetisation, "");
        const double sector = ring_energy(row.quarters, row.magnetisation, row.matching);
        ASSERT_GT(full, 0.0);
        // Both solve the same discrete problem: only round-off differs.
        EXPECT_NEAR(sector * 4 / row.quarters / full, 1.0, 1e-8) << sector << " vs " << full;
    }
    // The wrong sign ties the cut sides against the field: a different
    // (lower-symmetry) answer, so the comparison above can fail.
    const double full_x = ring_energy(4, "[8e5, 0, 0]", "");
    const double wrong =
        ring_energy(2, "[8e5, 0, 0]", R"({"matching_boundary": {"name": "cut", "master": 7,
        "slave": 9, "sign": 1}})");
    EXPECT_GT(std::fabs(wrong * 2 / full_x - 1.0), 1e-3);
}

} // namespace
