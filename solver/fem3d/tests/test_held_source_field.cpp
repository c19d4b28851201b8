// The coils' source field on the points where a scalar potential is held:
// a box of 3 x 3 x 3 cubes (side 3), its surface points held. A cut's jump
// that meets the held surface (the field of a step across the plane x =
// 1.5, the edges that cross it carrying 1) leaves it with no tangential
// part there and keeps every facet's circulation and the free edges'
// values; a held face that a current crosses (one face edge carrying 1
// more than a gradient, its triangles circulating 1) is left as it is.
#include "box_mesh.h"
#include "mesh_reading.h"
#include "temp_folder.h"

#include "Fem3d_Mesh.h"
#include "fem3d_Edge.h"
#include "fem3d_EdgeList.h"
#include "fem3d_Facet.h"
#include "fem3d_FacetList.h"
#include "fem3d_Point.h"
#include "fem3d_PointList.h"

#include "formulations/sources/held_source_field.h"
#include "mesh/detail/facet_walk.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kCubes = 3;
constexpr double kSide = 3.0;

struct HeldBox {
    ombrelix_test::TempFolder folder;
    std::unique_ptr<Fem3d_Mesh> mesh;
    std::vector<double> h;

    // Points where held(p) hold slot 0; h on every edge from field(edge).
    HeldBox(const std::function<bool(const fem3d_Point&)>& held,
            const std::function<double(const fem3d_Edge&)>& field)
    {
        const std::string path = (folder.path() / "box.prbmsh").string();
        voluna_test::write_box_prbmsh(path, kCubes, kSide);
        mesh = voluna_test::read_prbmsh_file(path);
        for (fem3d_Point* p = mesh->points->head; p; p = p->next)
            p->dof_no[0] = held(*p) ? -2 : -1;
        h.assign(static_cast<std::size_t>(mesh->edges->count), 0.0);
        for (const fem3d_Edge* e = mesh->edges->head; e; e = e->next)
            h[static_cast<std::size_t>(e->id)] = field(*e);
        mesh->edges->source = h.data();
    }
    ~HeldBox() { mesh->edges->source = nullptr; }
    HeldBox(const HeldBox&) = delete;
    HeldBox& operator=(const HeldBox&) = delete;

    // The circulation of the edge values v round every facet, in facet order.
    std::vector<double> circulations(const std::vector<double>& v) const
    {
        std::vector<double> c;
        for (const fem3d_Facet* f = mesh->facets->head; f; f = f->next) {
            const voluna::detail::FacetWalk walk = voluna::detail::walk_facet(*f);
            double sum = 0.0;
            for (int k = 0; k < f->n_edges; ++k)
                sum += walk.sign[k] * v[static_cast<std::size_t>(f->edges[k]->id)];
            c.push_back(sum);
        }
        return c;
    }
};

bool on_surface(const fem3d_Point& p)
{
    for (const double x : {p.x, p.y, p.z})
        if (x == 0.0 || x == kSide)
            return true;
    return false;
}

bool held(const fem3d_Point& p)
{
    return p.dof_no[0] == -2;
}

} // namespace

// A fault that took psi with the wrong sign, or off the free edges too,
// leaves a tangential value on the box or changes a circulation.
TEST(HeldSourceField, CutMeetingTheHeldSurfaceLeavesItTangentFree)
{
    const auto step = [](const fem3d_Point& p) { return p.x > 1.5 ? 1.0 : 0.0; };
    HeldBox box(on_surface, [&](const fem3d_Edge& e) { return step(*e.p[1]) - step(*e.p[0]); });
    const std::vector<double> before = box.h;
    const std::vector<double> circulations = box.circulations(before);
    EXPECT_EQ(voluna::detail::take_source_jump_off_held_points(*box.mesh), 1);
    int crossing = 0;
    for (const fem3d_Edge* e = box.mesh->edges->head; e; e = e->next) {
        const double v = box.h[static_cast<std::size_t>(e->id)];
        const double was = before[static_cast<std::size_t>(e->id)];
        crossing += was != 0.0;
        if (held(*e->p[0]) && held(*e->p[1])) {
            EXPECT_EQ(v, 0.0) << "edge " << e->id;
        } else if (!held(*e->p[0]) && !held(*e->p[1])) {
            EXPECT_EQ(v, was) << "edge " << e->id;
        }
    }
    EXPECT_GT(crossing, 0);
    const std::vector<double> after = box.circulations(box.h);
    ASSERT_EQ(after.size(), circulations.size());
    for (std::size_t k = 0; k < after.size(); ++k)
        EXPECT_NEAR(after[k], circulations[k], 1e-14) << "facet " << k;
}

// The face's field is the gradient of y but for one edge that carries 1 more:
// a fault that took psi along the tree without checking the other edges
// would change it.
TEST(HeldSourceField, HeldFaceThatACurrentCrossesKeepsItsField)
{
    const auto face = [](const fem3d_Point& p) { return p.x == 0.0; };
    // y along every edge, and 1 more along the face edge (0, 1, 1) - (0, 2, 1).
    const auto field = [](const fem3d_Edge& e) {
        const auto at = [](const fem3d_Point* p, double y) {
            return p->x == 0.0 && p->y == y && p->z == 1.0;
        };
        const double extra = at(e.p[0], 1.0) && at(e.p[1], 2.0)   ? 1.0
                             : at(e.p[0], 2.0) && at(e.p[1], 1.0) ? -1.0
                                                                  : 0.0;
        return e.p[1]->y - e.p[0]->y + extra;
    };
    HeldBox box(face, field);
    const std::vector<double> before = box.h;
    EXPECT_EQ(voluna::detail::take_source_jump_off_held_points(*box.mesh), 0);
    EXPECT_EQ(box.h, before);
}
