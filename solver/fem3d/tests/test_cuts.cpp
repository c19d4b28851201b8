// The cut builder on small voxel conductors in an air box: a cube (no cut),
// a solid torus (one), two disjoint tori (two), a plate with two holes
// (two). Each conductor's Betti number is printed, and the signed sum of
// the links around every facet outside the conductors vanishes. The facet
// passes alone cut the conductor surface (two loops on a torus). Also the
// facet links: the refusals of a terminal on no border facet.
#include "box_mesh.h"
#include "mesh_reading.h"
#include "temp_folder.h"

#include "Fem3d_Mesh.h"
#include "Fem3d_Sys.h"
#include "fem3d_Bndcd.h"
#include "fem3d_BndcdList.h"
#include "fem3d_Cut.h"
#include "fem3d_Domain.h"
#include "fem3d_DomainList.h"
#include "fem3d_Edge.h"
#include "fem3d_EdgeLink.h"
#include "fem3d_EdgeList.h"
#include "fem3d_Element.h"
#include "fem3d_ElementList.h"
#include "fem3d_Facet.h"
#include "fem3d_FacetList.h"
#include "fem3d_Point.h"
#include "fem_Material.h"
#include "yException3D.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using DomainOf = std::function<int(int, int, int)>;

// A box of n^3 voxels: domain 1 is air, every other domain a conductor.
class CutProblem {
public:
    CutProblem(int n, const DomainOf& domain_of) : sys(0)
    {
        const std::string path = (folder_.path() / "cuts.prbmsh").string();
        voluna_test::write_box_domains_prbmsh(path, n, 1.0, domain_of);
        mesh = voluna_test::read_prbmsh_file(path);
        if (mesh->domains == nullptr)
            mesh->domains = new fem3d_DomainList;
        sys.problem_type = 1;
        sys.bndcd_list = new fem3d_BndcdList;
        std::map<int, fem3d_Domain*> domains;
        for (fem3d_Element* el = mesh->elements->head; el; el = el->next) {
            fem3d_Domain*& d = domains[el->domain_id];
            if (d == nullptr) {
                d = new fem3d_Domain;
                d->id = el->domain_id;
                d->conductor_flag = el->domain_id != 1;
                materials_.push_back(std::make_unique<fem_Material>(3));
                materials_.back()->set_conduc(d->conductor_flag ? 1e6 : 0.0);
                d->set_material(materials_.back().get());
                mesh->domains->add_domain(d);
                d->first_element = el;
            }
            el->domain = d;
            el->conductor = d->conductor_flag ? 1 : 0;
        }
        mesh->domains->conductor_group_identification(mesh.get());
        for (fem3d_Facet* f = mesh->facets->head; f; f = f->next)
            if ((f->elem[0] && f->elem[0]->conductor) != (f->elem[1] && f->elem[1]->conductor))
                f->boundary_type = 1;
    }

    int build_per_conductor()
    {
        fem3d_Cut cut;
        cut.sys = &sys;
        cut.mesh = mesh.get();
        cut.volume_scan = 1;
        cut.bndcd_list = sys.bndcd_list;
        testing::internal::CaptureStdout();
        const int n = cut.build_cuts_per_conductor();
        printed = testing::internal::GetCapturedStdout();
        return n;
    }

    Fem3d_Sys sys;
    std::unique_ptr<Fem3d_Mesh> mesh;
    std::string printed;

private:
    ombrelix_test::TempFolder folder_;
    std::vector<std::unique_ptr<fem_Material>> materials_;
};

// Signs of a facet's edges along one walk around it, found independently
// of the builder: edge 0 forward, then the edge that goes on from its end.
std::vector<int> walk_signs(const fem3d_Facet& f)
{
    std::vector<int> sign(static_cast<std::size_t>(f.n_edges), 0);
    sign[0] = 1;
    const fem3d_Point* end = f.edges[0]->p[1];
    for (int step = 1; step < f.n_edges; ++step)
        for (int j = 1; j < f.n_edges; ++j)
            if (sign[j] == 0 && (f.edges[j]->p[0] == end || f.edges[j]->p[1] == end)) {
                sign[j] = f.edges[j]->p[0] == end ? 1 : -1;
                end = f.edges[j]->p[0] == end ? f.edges[j]->p[1] : f.edges[j]->p[0];
                break;
            }
    return sign;
}

// The largest |sum of signed links| over the facets that pick selects.
double worst_circulation(const Fem3d_Mesh& mesh,
                         const std::function<bool(const fem3d_Facet&)>& pick)
{
    double worst = 0.0;
    for (const fem3d_Facet* f = mesh.facets->head; f; f = f->next) {
        if (!pick(*f))
            continue;
        const std::vector<int> s = walk_signs(*f);
        std::map<int, double> sum;
        for (int k = 0; k < f->n_edges; ++k)
            if (const fem3d_EdgeLink* l = f->edges[k]->links)
                for (int j = 0; j < l->n; ++j)
                    sum[l->ids[j]] += s[k] * l->coeffs[j];
        for (const auto& [id, value] : sum)
            worst = std::max(worst, std::fabs(value));
    }
    return worst;
}

bool touches_air(const fem3d_Facet& f)
{
    return (f.elem[0] && !f.elem[0]->conductor) || (f.elem[1] && !f.elem[1]->conductor);
}

int used_cuts(const Fem3d_Mesh& mesh)
{
    int largest = 0;
    for (const fem3d_Edge* e = mesh.edges->head; e; e = e->next)
        for (int j = 0; e->links && j < e->links->n; ++j)
            largest = std::max(largest, e->links->ids[j]);
    return largest;
}

bool ring(int i, int j, int lo)
{
    return i >= lo && i <= lo + 2 && j >= lo && j <= lo + 2 && !(i == lo + 1 && j == lo + 1);
}

struct Fixture {
    const char* name;
    int n;
    DomainOf domain_of;
    int cuts;
    std::vector<int> betti; // per conductor group
};

TEST(Cuts, VoxelConductorsGetOneCutPerLoopAndEveryAirFacetCloses)
{
    const std::vector<Fixture> fixtures = {
        {"cube",
         5,
         [](int i, int j, int k) {
             return i >= 1 && i <= 3 && j >= 1 && j <= 3 && k >= 1 && k <= 3 ? 2 : 1;
         },
         0,
         {0}},
        {"solid torus",
         5,
         [](int i, int j, int k) { return k == 2 && ring(i, j, 1) ? 2 : 1; },
         1,
         {-1}},
        {"two tori",
         5,
         [](int i, int j, int k) {
             if (ring(i, j, 1) && (k == 1 || k == 3))
                 return k == 1 ? 2 : 3;
             return 1;
         },
         2,
         {-1, -1}},
        {"plate with two holes",
         7,
         [](int i, int j, int k) {
             const bool plate = k == 3 && i >= 1 && i <= 5 && j >= 2 && j <= 4;
             const bool hole = j == 3 && (i == 2 || i == 4);
             return plate && !hole ? 2 : 1;
         },
         2,
         {-2}},
    };
    for (const Fixture& fx : fixtures) {
        SCOPED_TRACE(fx.name);
        CutProblem p(fx.n, fx.domain_of);
        ASSERT_EQ(p.mesh->domains->n_groups, static_cast<int>(fx.betti.size()));
        EXPECT_EQ(p.build_per_conductor(), fx.cuts) << p.printed;
        EXPECT_EQ(p.mesh->edges->n_link, fx.cuts);
        EXPECT_EQ(used_cuts(*p.mesh), fx.cuts);
        for (std::size_t g = 0; g < fx.betti.size(); ++g) {
            const std::string line =
                "group_id=" + std::to_string(g + 1) +
                ",conductor region Betti number = " + std::to_string(fx.betti[g]);
            EXPECT_NE(p.printed.find(line), std::string::npos) << line;
        }
        EXPECT_EQ(p.printed.find("maybe error"), std::string::npos);
        EXPECT_EQ(worst_circulation(*p.mesh, touches_air), 0.0);
        // The scan flags end on the non-conducting region.
        for (const fem3d_Element* el = p.mesh->elements->head; el; el = el->next)
            EXPECT_EQ(el->scan, el->conductor ? 0 : 1);
    }
}

// The cut of a torus links its hole: the links of the edges along a loop
// through the hole sum to plus or minus one cut, along a loop beside the
// ring to zero.
TEST(Cuts, TheTorusCutCountsTheLoopsThroughItsHole)
{
    CutProblem p(5, [](int i, int j, int k) { return k == 2 && ring(i, j, 1) ? 2 : 1; });
    ASSERT_EQ(p.build_per_conductor(), 1);
    const auto loop_sum = [&](const std::vector<std::array<double, 3>>& corners) {
        double sum = 0.0;
        for (std::size_t c = 0; c < corners.size(); ++c) {
            const auto& a = corners[c];
            const auto& b = corners[(c + 1) % corners.size()];
            // Unit steps along one axis between grid points a and b.
            std::array<double, 3> at = a;
            while (at != b) {
                std::array<double, 3> next = at;
                for (int d = 0; d < 3; ++d)
                    if (next[d] != b[d]) {
                        next[d] += b[d] > next[d] ? 0.2 : -0.2;
                        if (std::fabs(next[d] - b[d]) < 1e-9)
                            next[d] = b[d];
                        break;
                    }
                for (const fem3d_Edge* e = p.mesh->edges->head; e; e = e->next) {
                    const auto is = [](const fem3d_Point* q, const std::array<double, 3>& x) {
                        return std::fabs(q->x - x[0]) < 1e-9 && std::fabs(q->y - x[1]) < 1e-9 &&
                               std::fabs(q->z - x[2]) < 1e-9;
                    };
                    const int dir = is(e->p[0], at) && is(e->p[1], next)   ? 1
                                    : is(e->p[1], at) && is(e->p[0], next) ? -1
                                                                           : 0;
                    if (dir != 0 && e->links)
                        for (int j = 0; j < e->links->n; ++j)
                            sum += dir * e->links->coeffs[j];
                }
                at = next;
            }
        }
        return sum;
    };
    // Around the ring's tube (x in 0.2..0.4 of the voxel at i = 1): through
    // the hole at z from 0.2 to 0.8.
    const double through =
        loop_sum({{0.0, 0.4, 0.2}, {0.0, 0.4, 0.8}, {0.4, 0.4, 0.8}, {0.4, 0.4, 0.2}});
    EXPECT_EQ(std::fabs(through), 1.0);
    const double beside =
        loop_sum({{0.0, 0.0, 0.2}, {0.0, 0.0, 0.8}, {0.2, 0.0, 0.8}, {0.2, 0.0, 0.2}});
    EXPECT_EQ(beside, 0.0);
}

// The facet passes work on the conductor surface alone: its loops are the
// surface's own (two on a torus, none on a cube), and the link sum around
// every conductor-surface facet vanishes.
TEST(Cuts, FacetPassesCutTheConductorSurface)
{
    struct Case {
        const char* name;
        DomainOf domain_of;
        int cuts;
    };
    const Case cases[] = {
        {"solid torus", [](int i, int j, int k) { return k == 2 && ring(i, j, 1) ? 2 : 1; }, 2},
        {"cube",
         [](int i, int j, int k) {
             return i >= 1 && i <= 3 && j >= 1 && j <= 3 && k >= 1 && k <= 3 ? 2 : 1;
         },
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CutProblem p(5, c.domain_of);
        fem3d_Cut cut;
        cut.sys = &p.sys;
        cut.mesh = p.mesh.get();
        cut.bndcd_list = p.sys.bndcd_list;
        testing::internal::CaptureStdout();
        EXPECT_EQ(cut.build_cuts(), c.cuts);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(p.mesh->edges->n_link, c.cuts);
        EXPECT_EQ(
            worst_circulation(*p.mesh, [](const fem3d_Facet& f) { return f.boundary_type == 1; }),
            0.0);
    }
}

TEST(Cuts, TerminalLinksRefuseATerminalOnNoBorderFacet)
{
    CutProblem p(3, [](int, int, int) { return 1; });
    auto* t = new fem3d_Terminal;
    t->id = 99; // no facet carries it
    t->name = new char[8]{'i', 'n', 'p', 'u', 't', 0, 0, 0};
    p.sys.bndcd_list->add_terminal(t);
    struct Case {
        const char* what;
        std::function<void(fem3d_Cut&)> build;
        int code;
        const char* text;
    };
    const Case cases[] = {
        {"build_links", [&](fem3d_Cut& c) { c.build_links(&p.sys, p.mesh.get()); }, 1060007,
         "starting tetra"},
        {"build_terminal_cuts", [&](fem3d_Cut& c) { c.build_terminal_cuts(&p.sys, p.mesh.get()); },
         1060007, "terminal input (99)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fem3d_Cut cut;
        testing::internal::CaptureStdout();
        try {
            c.build(cut);
            testing::internal::GetCapturedStdout();
            ADD_FAILURE() << "no refusal";
        } catch (const yException3D& e) {
            testing::internal::GetCapturedStdout();
            EXPECT_EQ(e.code, c.code);
            EXPECT_NE(std::string(e.message).find(c.text), std::string::npos) << e.message;
        }
    }
}

} // namespace
