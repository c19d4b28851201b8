// The sliding boundary of a rotor in a cylinder (12 angle steps of 30
// degrees, 3 height levels on the interface r = 0.5): the split interface
// and its master grid, the re-pairing after whole steps (every slave point
// tied to the master point it now lies on, every slave edge to the master
// edge between its end points' masters with the sign of their relative
// direction), a second re-pairing at the same place, and the refusal of
// master sides the grid cannot hold.
#include "Fem3d_Mesh.h"
#include "Fem3d_Sys.h"
#include "fem3d_Bndcd.h"
#include "fem3d_BndcdList.h"
#include "fem3d_Domain.h"
#include "fem3d_DomainList.h"
#include "fem3d_Edge.h"
#include "fem3d_EdgeList.h"
#include "fem3d_Element.h"
#include "fem3d_ElementList.h"
#include "fem3d_Facet.h"
#include "fem3d_FacetList.h"
#include "fem3d_MatchingEdge.h"
#include "fem3d_MatchingPoint.h"
#include "fem3d_Motion.h"
#include "fem3d_Parser.h"
#include "fem3d_Point.h"
#include "fem3d_PointList.h"
#include "yException3D.h"

#include "support/annulus_mesh.h"
#include "support/cylinder_mesh.h"
#include "support/mesh_reading.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <memory>
#include <numbers>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

// Builds small rotor and stator meshes, splits them along a shared cylindrical interface, turns
// the rotor side and checks which master each slave point and edge is tied to. The order matters:
// facets must carry the interface number before add_slip_boundary splits the mesh,
// link_mortar_slave and adjust_link_signs follow, and the rotor is turned only after that, with
// update_matching_edges called to renew the ties. Rotor packages these steps for the full circle.
// The sector and problem reader tests set up their own meshes, and expect_paired holds the checks
// for interfaces without a sign change.
constexpr int kSteps = 12;
// Radians, 2 pi / 12 = 0.5236, used for the mesh angles and for turning. Rotor gives its motion
// the same step in degrees, so the two must be changed together.
constexpr double kStep = 2.0 * std::numbers::pi / kSteps;
constexpr double kInterface = 0.5;
// Facet number of the interface. Rotor writes it onto its facets itself, but the annulus meshes
// are used with this number without any tagging here, so it cannot be changed in this place alone.
// The slave side of the split gets the negative, -20.
constexpr int kSlide = 20;

// Distance from the z axis; the height plays no part.
double radius(const fem3d_Point* p)
{
    return std::hypot(p->x, p->y);
}

// Turns the points of the rotor's elements (domain 2, the slave side with
// them) by angle about the z axis.
void turn_rotor(Fem3d_Mesh& mesh, double angle)
{
    // Neighbouring elements share vertices, so a set is filled first: a point turned once for each
    // element holding it would end up at a multiple of the angle. The interface must already be
    // split, because before that the rotor and stator share its points and the stator's elements
    // would be dragged along.
    std::set<fem3d_Point*> points;
    for (fem3d_Element* el = mesh.elements->head; el; el = el->next)
        if (el->domain_id == 2)
            for (int k = 0; k < 4; ++k)
                points.insert(el->vertices[k]);
    fem3d_Point centre;
    const double axis[3] = {0.0, 0.0, 1.0};
    for (fem3d_Point* p : points)
        p->self_rotation(angle, &centre, axis);
}

// One full-circle case. The domain is handed the address of the motion member, so a Rotor has to
// stay where it was built; the unique_ptr and the declared destructor already rule out copying and
// moving.
struct Rotor {
    std::unique_ptr<Fem3d_Mesh> mesh;
    fem3d_Motion motion;
    fem3d_BndcdList list;
    std::string printed;

    Rotor()
    {
        // The folder lives only as long as the constructor, which is enough because the mesh is
        // read back before it ends.
        ombrelix_test::TempFolder folder;
        const std::string path = (folder.path() / "rotor.prbmsh").string();
        std::vector<double> phi;
        for (int j = 0; j < kSteps; ++j)
            phi.push_back(j * kStep);
        // Three radii, twelve angles and three heights. The inner ring of cells (i = 0) becomes
        // domain 2, the rotor, and the outer ring domain 1, so the two meet at r = 0.5.
        voluna_test::write_cylinder_prbmsh(
            path, {0.0, kInterface, 1.0}, phi, {0.0, 0.5, 1.0},
            [](int i, int, int) { return i == 0 ? 2 : 1; }, [](int, int, int, int) { return 0; });
        mesh = voluna_test::read_prbmsh_file(path);
        voluna_test::attach_domains(*mesh);
        // All three corners must lie on the interface. A radial or horizontal facet can have two
        // corners there and the third elsewhere, and tagging it would bring points off the
        // cylinder into the master side.
        for (fem3d_Facet* f = mesh->facets->head; f; f = f->next)
            if (std::fabs(radius(f->points[0]) - kInterface) < 1e-12 &&
                std::fabs(radius(f->points[1]) - kInterface) < 1e-12 &&
                std::fabs(radius(f->points[2]) - kInterface) < 1e-12)
                f->ref = kSlide;
        motion.set_rotation();
        // In degrees, unlike kStep.
        motion.step_angle = 30.0;
        motion.set_local_coordinate_type();
        mesh->domains->get_domain_by_id(2)->set_motion(&motion);
    }
    // The body runs before the members are destroyed, so the boundary list is emptied while the
    // mesh and the motion still exist.
    ~Rotor() { list.delete_bndcd_list(); }

    // Splits the interface and makes the first pairing at rest. Call it once per Rotor and before
    // turn(); the returned reference points into list and is good only while this Rotor lives.
    fem3d_SlipBndr& build()
    {
        testing::internal::CaptureStdout();
        const int status = list.add_slip_boundary(mesh.get(), {kSlide}, &motion);
        printed = testing::internal::GetCapturedStdout();
        EXPECT_EQ(status, 0);
        mesh->link_mortar_slave(&list);
        list.slip.head->adjust_link_signs(1);
        return *list.slip.head;
    }
    // Moves the coordinates only. The links keep describing the previous position until
    // update_matching_edges is called.
    void turn(int n) { turn_rotor(*mesh, n * kStep); }
};

double distance(const fem3d_Point* a, const fem3d_Point* b)
{
    return std::hypot(a->x - b->x, a->y - b->y, a->z - b->z);
}

// Every slave point lies on its master; every slave edge's master joins
// its end points' masters, weighted +1 running the same way, -1 against.
void expect_paired(const fem3d_SlipBndr& s)
{
    for (const fem3d_Point* p : s.slave_points) {
        ASSERT_NE(p->master, nullptr) << "slave point " << p->id;
        EXPECT_LT(distance(p, p->master->point()), 1e-9) << "slave point " << p->id;
        EXPECT_EQ(p->master->sign(), 1.0);
        EXPECT_TRUE(p->master->mortar_master());
    }
    for (const fem3d_Edge* e : s.slave_edges) {
        ASSERT_NE(e->master, nullptr) << "slave edge " << e->id;
        const fem3d_Edge* m = e->master->edge();
        // The expected end points come from the point links, which the loop above has checked. For
        // a slave edge from a to b with masters A and B, a master edge stored A to B must weigh
        // +1, and one stored B to A must weigh -1.
        const fem3d_Point* m0 = e->p[0]->master->point();
        const fem3d_Point* m1 = e->p[1]->master->point();
        const bool same = m->p[0] == m0 && m->p[1] == m1;
        const bool reversed = m->p[0] == m1 && m->p[1] == m0;
        ASSERT_TRUE(same || reversed) << "slave edge " << e->id;
        EXPECT_EQ(e->master->sign(), same ? 1.0 : -1.0) << "slave edge " << e->id;
    }
}

TEST(SlidingBoundary, TheSplitInterfaceHasAStructuredMasterGrid)
{
    Rotor r;
    const fem3d_SlipBndr& s = r.build();
    EXPECT_EQ(s.slave->id, -kSlide);
    EXPECT_STREQ(s.name, "slip_boundary");
    // On a closed circle the last angle meets the first, so 12 steps give 12 levels. The open half
    // circle further down has one level more than steps.
    EXPECT_EQ(s.n_angle_levels, kSteps);
    EXPECT_EQ(s.n_height_levels, 3);
    EXPECT_NEAR(s.angle_step, kStep, 1e-12);
    EXPECT_NEAR(s.height_step, 0.5, 1e-12);
    // 12 angles x 3 heights; the points on the axis and on the outer wall do not belong.
    EXPECT_EQ(s.master_points.size(), 36u);
    EXPECT_EQ(s.slave_points.size(), 36u);
    EXPECT_EQ(s.master_facets.size(), s.slave_facets.size());
    // No empty slot may remain in the grid of angle and height levels.
    for (const fem3d_Point* p : s.grid)
        EXPECT_NE(p, nullptr);
    // At rest every slave is its original's twin, and the rotor's elements
    // hold the twins while the stator's keep the originals.
    for (const fem3d_Point* p : s.slave_points) {
        ASSERT_NE(p->master, nullptr);
        EXPECT_EQ(p->master->point()->image, p);
    }
    expect_paired(s);
    for (const fem3d_Element* el = r.mesh->elements->head; el; el = el->next)
        for (int k = 0; k < 4; ++k) {
            const bool on_master = std::find(s.master_points.begin(), s.master_points.end(),
                                             el->vertices[k]) != s.master_points.end();
            // Only the rotor half is asserted. A rotor element still holding a master point would
            // carry that point along when the rotor turns and distort the stator.
            if (el->domain_id == 2) {
                EXPECT_FALSE(on_master) << "rotor element " << el->id;
            }
        }
}

TEST(SlidingBoundary, WholeStepsTieEverySlaveToWhereItNowLies)
{
    // One, two and five steps move every slave to another slot, while twelve are a full turn that
    // brings each one back to its own twin. Each pass builds a new Rotor, so the turns do not add
    // up.
    for (int steps : {1, 2, 5, 12}) {
        SCOPED_TRACE(steps);
        Rotor r;
        fem3d_SlipBndr& s = r.build();
        r.turn(steps);
        testing::internal::CaptureStdout();
        s.update_matching_edges(1);
        const std::string out = testing::internal::GetCapturedStdout();
        // A successful re-pairing prints nothing.
        EXPECT_EQ(out, "");
        expect_paired(s);
        // A slave that moved off its twin is tied to another master point.
        int moved = 0;
        // The image of a master point is the twin made from it at the split, so a different image
        // means that the slave has changed masters. After 5 steps all 12 x 3 = 36 have; after 12
        // steps none has.
        for (const fem3d_Point* p : s.slave_points)
            moved += p->master->point()->image != p ? 1 : 0;
        EXPECT_EQ(moved, steps % kSteps == 0 ? 0 : 36);
        // The masters' own records hold each slave once.
        std::size_t registered = 0;
        // Guards against stale entries: if re-pairing added the new links without taking out the
        // old ones, the masters would list more than 36 slaves.
        for (const fem3d_Point* m : s.master_points)
            registered += m->slaves.size();
        EXPECT_EQ(registered, s.slave_points.size());
        // Re-pairing at the same place changes nothing.
        std::vector<const fem3d_Edge*> before;
        for (const fem3d_Edge* e : s.slave_edges)
            before.push_back(e->master->edge());
        s.update_matching_edges(1);
        for (std::size_t k = 0; k < before.size(); ++k)
            EXPECT_EQ(s.slave_edges[k]->master->edge(), before[k]);
        // Counted after two re-pairings, so an entry left over from either of them would raise the
        // sum above the number of slave edges.
        std::size_t edge_links = 0;
        for (const fem3d_Edge* m : s.master_edges)
            edge_links += m->slaves.size();
        EXPECT_EQ(edge_links, s.slave_edges.size());
    }
}

// A slave edge whose end point has no place on the grid stops the
// re-pairing before any link changes.
TEST(SlidingBoundary, AFailedRePairingKeepsTheLinksOfTheLastPosition)
{
    Rotor r;
    fem3d_SlipBndr& s = r.build();
    std::vector<const fem3d_Point*> points;
    std::vector<const fem3d_Edge*> edges;
    for (const fem3d_Point* p : s.slave_points)
        points.push_back(p->master->point());
    for (const fem3d_Edge* e : s.slave_edges)
        edges.push_back(e->master->edge());
    // The turn gives every slave a different right master. Without it, a re-pairing that stopped
    // halfway would leave the same links as before and the comparison below could not notice.
    r.turn(1);
    // The point stays in the mesh and in its edges; only the boundary's list forgets it, so those
    // edges have an end without a place on the grid.
    fem3d_Point* lost = s.slave_points.back();
    s.slave_points.pop_back();
    try {
        s.update_matching_edges(1);
        ADD_FAILURE() << "no exception";
    } catch (const yException3D& e) {
        EXPECT_EQ(e.type, 5);
        EXPECT_EQ(e.code, 1050004);
        EXPECT_NE(e.message.find("slave point " + std::to_string(lost->id)), std::string::npos)
            << e.message;
    }
    // Put back at the end, where it was taken from, so that index k again means the same point as
    // in the saved list.
    s.slave_points.push_back(lost);
    for (std::size_t k = 0; k < points.size(); ++k)
        EXPECT_EQ(s.slave_points[k]->master->point(), points[k]);
    for (std::size_t k = 0; k < edges.size(); ++k)
        EXPECT_EQ(s.slave_edges[k]->master->edge(), edges[k]);
}

TEST(SlidingBoundary, MasterSidesTheGridCannotHoldAreRefused)
{
    struct Row {
        const char* what;
        int id;
        bool extra_facet;
        const char* message;
    };
    // In the second row a facet of the outer wall r = 1 joins the side. Its corners have the same
    // angles and heights as points on r = 0.5, so two points claim one slot of a grid that has
    // only angle and height levels.
    const Row rows[] = {
        {"no facet carries the id", 77, false, "has no points"},
        {"a facet off the interface joins the side", kSlide, true, "share a grid slot"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Rotor r;
        // With this mesh only the wall at r = 1 lies beyond 0.9, and a single facet from it is
        // enough to cause the clash.
        if (row.extra_facet)
            for (fem3d_Facet* f = r.mesh->facets->head; f; f = f->next)
                if (radius(f->points[0]) > 0.9 && radius(f->points[1]) > 0.9 &&
                    radius(f->points[2]) > 0.9) {
                    f->ref = kSlide;
                    break;
                }
        try {
            // Each way out ends the capture exactly once, here or in the handler. GoogleTest
            // allows one stdout capture at a time, so one left open would abort the next row.
            testing::internal::CaptureStdout();
            r.list.add_slip_boundary(r.mesh.get(), {row.id}, &r.motion);
            testing::internal::GetCapturedStdout();
            ADD_FAILURE() << "no exception";
        } catch (const yException3D& e) {
            testing::internal::GetCapturedStdout();
            EXPECT_EQ(e.type, 5);
            EXPECT_EQ(e.code, 1050004);
            EXPECT_NE(e.message.find(row.message), std::string::npos) << e.message;
        }
    }
    Rotor none;
    // An empty list of ids is no error: the call returns 1 instead of throwing, and no boundary is
    // added.
    EXPECT_EQ(none.list.add_slip_boundary(none.mesh.get(), {}, &none.motion), 1);
    EXPECT_EQ(none.list.slip.head, nullptr);
}

// A half annulus (6 steps of 30 degrees) whose cut sides are anti-periodic:
// the rotor turned by two steps ties its two slave levels past the end of
// the sector to master levels 1 and 2 with weight -1, and the level that
// reaches the end (pi) to level 0 through the matching link.
TEST(SlidingBoundary, AnAntiPeriodicSectorWrapsWithItsSign)
{
    constexpr int kHalf = 6;
    ombrelix_test::TempFolder folder;
    const std::string path = (folder.path() / "sector.prbmsh").string();
    voluna_test::write_annulus_prbmsh(path, 0.25, 1.0, std::numbers::pi, 0.5, 3, kHalf, 2, 1);
    auto mesh = voluna_test::read_prbmsh_file(path);
    voluna_test::attach_domains(*mesh);
    fem3d_Motion motion;
    motion.set_rotation();
    motion.set_local_coordinate_type();
    mesh->domains->get_domain_by_id(2)->set_motion(&motion);
    fem3d_BndcdList list;
    auto* cut = new fem3d_MtchBndr;
    cut->master = new fem3d_MasterRef(7);
    cut->slave = new fem3d_SlaveRef(8);
    // Values on one cut side are minus those on the other.
    cut->sign = -1.0;
    list.add_matching(cut);
    testing::internal::CaptureStdout();
    // The cut sides are matched before the interface is split. The slip boundary then reports a
    // period of pi and the sign -1, as checked below.
    cut->match_boundaries(mesh.get());
    ASSERT_EQ(list.add_slip_boundary(mesh.get(), {kSlide}, &motion), 0);
    testing::internal::GetCapturedStdout();
    fem3d_SlipBndr& s = *list.slip.head;
    mesh->link_mortar_slave(&list);
    s.adjust_link_signs(1);
    EXPECT_EQ(s.periodic, 1);
    EXPECT_NEAR(s.period_angle, std::numbers::pi, 1e-12);
    EXPECT_EQ(s.sign, -1.0);
    // Both ends of the open sector count, 0 and pi, so 6 steps give 7 levels.
    EXPECT_EQ(s.n_angle_levels, kHalf + 1);

    turn_rotor(*mesh, 2 * std::numbers::pi / kHalf);
    s.update_matching_edges(1);

    const double tol = 1e-9;
    // Rounds to the nearest level, so small errors from the rotation and atan2 do not matter:
    // 59.999 degrees is level 2.
    const auto level_of = [&](double a) {
        return static_cast<int>(std::lround(a / (std::numbers::pi / kHalf)));
    };
    int wrapped = 0;
    for (const fem3d_Point* p : s.slave_points) {
        double a = std::atan2(p->y, p->x);
        // atan2 gives angles up to pi and then jumps to negative values, while the turned rotor
        // spans 60 to 240 degrees: 210 arrives as -150 and is brought back. The tolerance keeps a
        // rounding error just below 0 from becoming a full turn.
        if (a < -tol)
            a += 2.0 * std::numbers::pi;
        double weight = 1.0;
        // A slave at 210 degrees is expected on the master at 30 degrees with weight -1, and one
        // at 240 on the master at 60.
        if (a > std::numbers::pi + tol) {
            a -= std::numbers::pi;
            weight = -1.0;
            ++wrapped;
        }
        // Level 6 is itself tied to level 0 by the cut, so the expected master is at 0 and the
        // sign turns once more. The slave at 180 degrees thus gets weight -1 without counting as
        // wrapped.
        if (std::fabs(a - std::numbers::pi) < tol) { // the slave end of the cut: level 0
            a = 0.0;
            weight = -weight;
        }
        ASSERT_NE(p->master, nullptr);
        const fem3d_Point* m = p->master->point();
        EXPECT_EQ(level_of(std::atan2(m->y, m->x)), level_of(a)) << "slave point " << p->id;
        EXPECT_NEAR(m->z, p->z, tol);
        EXPECT_NEAR(std::hypot(m->x, m->y), std::hypot(p->x, p->y), tol);
        EXPECT_EQ(p->master->sign(), weight) << "slave point " << p->id;
        if (weight < 0.0 && std::fabs(a) > tol) {
            EXPECT_TRUE(level_of(a) == 1 || level_of(a) == 2) << level_of(a);
        }
    }
    EXPECT_EQ(wrapped, 2 * 3); // two angle levels x three heights
    // Every slave edge lies on its master edge turned back by pi with the
    // sign when its middle has passed the end; its weight is that sign
    // times +1 for the same direction.
    for (const fem3d_Edge* e : s.slave_edges) {
        ASSERT_NE(e->master, nullptr);
        const fem3d_Edge* m = e->master->edge();
        double a[2], z[2];
        for (int q = 0; q < 2; ++q) {
            a[q] = std::atan2(e->p[q]->y, e->p[q]->x);
            if (a[q] < -tol)
                a[q] += 2.0 * std::numbers::pi;
            z[q] = e->p[q]->z;
        }
        double shift = 0.0, weight = 1.0;
        // The middle decides for the whole edge: 150 to 180 has its middle at 165 and stays, 180
        // to 210 has it at 195 and goes back to 0 to 30 with -1. The tolerance is subtracted so
        // that a vertical edge exactly at 180 also goes back, to level 0.
        if (0.5 * (a[0] + a[1]) > std::numbers::pi - tol) {
            shift = std::numbers::pi;
            weight = -1.0;
        }
        double b[2];
        for (int q = 0; q < 2; ++q) {
            b[q] = std::atan2(m->p[q]->y, m->p[q]->x);
            if (b[q] < -tol)
                b[q] += 2.0 * std::numbers::pi;
        }
        const bool same = std::fabs(b[0] - (a[0] - shift)) < tol &&
                          std::fabs(b[1] - (a[1] - shift)) < tol &&
                          std::fabs(m->p[0]->z - z[0]) < tol && std::fabs(m->p[1]->z - z[1]) < tol;
        const bool reversed =
            std::fabs(b[1] - (a[0] - shift)) < tol && std::fabs(b[0] - (a[1] - shift)) < tol &&
            std::fabs(m->p[1]->z - z[0]) < tol && std::fabs(m->p[0]->z - z[1]) < tol;
        ASSERT_TRUE(same || reversed) << "slave edge " << e->id;
        // The two signs multiply: a wrapped edge whose master runs the other way weighs +1.
        EXPECT_EQ(e->master->sign(), weight * (same ? 1.0 : -1.0)) << "slave edge " << e->id;
    }
    list.delete_bndcd_list();
}

// Through the problem reader: a rotation with "slip_boundary" splits the
// mesh along the panel between the rotor and the stator.
TEST(SlidingBoundary, TheProblemReaderSplitsTheRotorsInterface)
{
    ombrelix_test::TempFolder folder;
    const std::string base = (folder.path() / "Kor").string();
    voluna_test::write_annulus_prbmsh(base + ".prbmsh", 0.25, 1.0, std::numbers::pi, 0.5, 3, 6, 2,
                                      1);
    // The unnamed stream is closed at the end of this statement, so the text is on disk before the
    // parser opens it. The motion names only the moving domain and no panel; the reader has to
    // find panel 20 by itself, which the checks below confirm.
    std::ofstream(base + ".json") << R"({"title": "rotor", "Unit": "m", "ProblemType": "ms",
  "Domain": {"num": 2, "items": [
    {"id": 1, "name": "stator", "materialID": 1, "is_force": false, "is_eddycurrent": false},
    {"id": 2, "name": "rotor", "materialID": 1, "is_force": true, "is_eddycurrent": false}]},
  "Material": {"num": 1, "items": [{"name": "air", "id": 1, "mu_r": 1.0}]},
  "Motion": {"num": 1, "items": [{"id": 1, "name": "rotor", "num_mov_domains": 1, "mov_domains": [2],
    "type": "rotation", "steps_motion": 2, "slip_boundary": true,
    "rotation": {"rotation_angle": 30, "direction": [0, 0, 1], "ref_point": [0, 0, 0]}}]},
  "ms": {"Problem Description": {"Formulation": "primal", "Solver": {"type": "direct"}},
    "Boundary Condition": {"num": 1, "items": [
      {"Dirichlet": {"geo_type": "p", "geo_id": 1, "name": "walls", "v_type": "scalar const", "value": 0.0}}]}}})";
    Fem3d_Sys sys{0};
    Fem3d_Mesh mesh;
    testing::internal::CaptureStdout();
    sys.initiation_sys(base.c_str());
    fem3d_Parser parser;
    parser.get_input_data(nullptr, &sys, &mesh, nullptr, -1);
    testing::internal::GetCapturedStdout();
    // Another problem type would solve two unjoined halves: refused.
    {
        std::string text;
        {
            std::ifstream in(base + ".json");
            text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        // Only the first match of each text is replaced. The second pattern includes the colon and
        // brace, so it finds the section key and not the value of ProblemType.
        for (const auto& [from, to] : {std::pair<std::string, std::string>{
                                           R"("ProblemType": "ms")", R"("ProblemType": "es")"},
                                       {R"("ms": {)", R"("es": {)"}})
            text.replace(text.find(from), from.size(), to);
        std::ofstream(base + ".json") << text;
        // A separate system and mesh take the refused input, leaving sys and mesh as first read
        // for the checks that follow.
        Fem3d_Sys es{0};
        Fem3d_Mesh es_mesh;
        testing::internal::CaptureStdout();
        es.initiation_sys(base.c_str());
        std::string message = "no exception";
        int type = 0;
        try {
            fem3d_Parser es_parser;
            es_parser.get_input_data(nullptr, &es, &es_mesh, nullptr, -1);
        } catch (const yException3D& e) {
            message = e.message;
            type = e.type;
        }
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(type, 11);
        EXPECT_NE(message.find("a sliding boundary outside magnetostatics"), std::string::npos)
            << message;
    }
    ASSERT_NE(sys.bndcd_list->slip.head, nullptr);
    const fem3d_SlipBndr& s = *sys.bndcd_list->slip.head;
    EXPECT_EQ(s.master->id, kSlide);
    EXPECT_EQ(s.slave->id, -kSlide);
    EXPECT_EQ(s.motion, sys.motions->head);
    EXPECT_EQ(s.n_angle_levels, 7);
    EXPECT_EQ(s.n_height_levels, 3);
    // Nothing has turned and the input has no periodic sides, so the plain pairing rules hold for
    // the links the reader has made.
    expect_paired(s);
    const std::set<const fem3d_Point*> masters(s.master_points.begin(), s.master_points.end());
    int rotor_on_interface = 0;
    for (const fem3d_Element* el = mesh.elements->head; el; el = el->next)
        for (int k = 0; k < 4; ++k) {
            const bool on_master = masters.count(el->vertices[k]) != 0;
            if (el->domain_id == 2) {
                EXPECT_FALSE(on_master) << "rotor element " << el->id;
                // Counts a vertex once for each element holding it, so the total only shows that
                // rotor elements do reach the slave side.
                rotor_on_interface += el->vertices[k]->master ? 1 : 0;
            }
        }
    EXPECT_GT(rotor_on_interface, 0);
}

} // namespace
