// Mesh deformation of a 2-D model whose geometry moved a little (same
// topology): the reference model's mesh is copied, its vertex and curve
// nodes are put on this model's vertices and curves, and the surface nodes
// follow the boundary displacement by two Laplace solves of Planix (x, then
// y). The two models are walked in parallel, entity by entity in tag order.
// Everything that can refuse is checked before the mesh is copied; a failed
// solve puts the copied nodes back where the copy left them.
#include "GModel.h"

#include "GEdge.h"
#include "GFace.h"
#include "GVertex.h"

#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "UniMesh.h"
#include "fem2d_Laplace.h"
#include "fem2d_Solution.h"
#include "fem2d_SolutionList.h"
#include "mesh_Point.h"
#include "mesh_PointList.h"
#include "yExceptionBase.h"

#include <array>
#include <cstdio>
#include <exception>
#include <memory>
#include <utility>
#include <vector>

inline namespace shapel {

namespace {
constexpr const char* kNoCurveEnds = "Cannot copy mesh on curves without begin/end points \n";
constexpr const char* kEmptyRange = "Cannot copy mesh on curve %d: its parameter range is empty \n";
constexpr const char* kSolveFailed = "Mesh deformation of %s failed: %s \n";
constexpr const char* kWorkingCase = "laplace";
constexpr int kRefused = 1;

using Displacements = std::vector<std::pair<int, double>>;

bool has_ends(const GEdge* e)
{
    return e->getBeginVertex() && e->getEndVertex();
}

// Pairs of entities of the two models, in tag order.
template <class Set> auto paired(const Set& a, const Set& b)
{
    std::vector<std::pair<typename Set::value_type, typename Set::value_type>> out;
    for (auto i = a.begin(), j = b.begin(); i != a.end() && j != b.end(); ++i, ++j)
        out.emplace_back(*i, *j);
    return out;
}

struct Positions {
    std::vector<std::pair<mesh_Point*, std::array<double, 3>>> saved;
    explicit Positions(const UniMesh& mesh)
    {
        for (mesh_Point* p = mesh.points ? mesh.points->head_point : nullptr; p; p = p->next)
            saved.push_back({p, {p->x, p->y, p->z}});
    }
    void restore() const
    {
        for (const auto& [p, xyz] : saved) {
            p->x = xyz[0];
            p->y = xyz[1];
            p->z = xyz[2];
        }
    }
};

void move_curve_nodes(GEdge* c, const GEdge* r)
{
    const yRange<double> from = r->parBounds(0), to = c->parBounds(0);
    const double scale = (to.high() - to.low()) / (from.high() - from.low());
    for (mesh_Point* p : c->meshVertices) {
        double t = 0.0;
        p->getParameter(0, t);
        const GPoint g = c->point((t - from.low()) * scale + to.low());
        p->x = g.x();
        p->y = g.y();
        p->z = 0.0;
    }
}

void add_differences(const std::vector<mesh_Point*>& moved,
                     const std::vector<mesh_Point*>& reference, std::size_t n, Displacements& dx,
                     Displacements& dy)
{
    for (std::size_t i = 0; i < n && i < moved.size() && i < reference.size(); ++i) {
        dx.emplace_back(moved[i]->id, moved[i]->x - reference[i]->x);
        dy.emplace_back(moved[i]->id, moved[i]->y - reference[i]->y);
    }
}

// The harmonic extension of one displacement component, by node id, solved
// into the system's solution record `record` (0 first, 1 second).
std::vector<double> laplace_solve(Fem2d_Sys& sys, Fem2d_Mesh& mesh, int solutions, int record,
                                  const Displacements& fixed, std::size_t nodes)
{
    fem2d_Laplace solver;
    solver.initialize(&sys, &mesh, solutions);
    solver.setNodalBCD(fixed);
    fem2d_Solution* target = sys.solution_list->first;
    for (int i = 0; i < record && target; ++i)
        target = target->next;
    solver.fem2d_solveLaplace(target);
    const double* u = solver.getSolution();
    return std::vector<double>(u, u + nodes);
}
} // namespace

int GModel::meshDeformation(GModel* reference)
{
    if (!reference || reference == this || !reference->currentMesh || !isSameTopology(reference))
        return kRefused;
    for (const auto& [c, r] : paired(edges, reference->edges))
        if (has_ends(c) && has_ends(r) && r->parBounds(0).high() == r->parBounds(0).low()) {
            std::printf(kEmptyRange, r->tag());
            return kRefused;
        }
    copyMesh(reference);
    const Positions copied(*currentMesh);
    for (GVertex* v : vertices)
        if (!v->meshVertices.empty()) {
            v->meshVertices.front()->x = v->x();
            v->meshVertices.front()->y = v->y();
            v->meshVertices.front()->z = 0.0;
        }
    for (const auto& [c, r] : paired(edges, reference->edges)) {
        if (has_ends(c) && has_ends(r))
            move_curve_nodes(c, r);
        else
            std::printf("%s", kNoCurveEnds);
    }
    Displacements dx, dy;
    for (const auto& [v, r] : paired(vertices, reference->vertices))
        add_differences(v->meshVertices, r->meshVertices, 1, dx, dy);
    for (const auto& [c, r] : paired(edges, reference->edges))
        add_differences(c->meshVertices, r->meshVertices, c->meshVertices.size(), dx, dy);

    std::vector<double> u, v;
    try {
        auto mesh = std::make_unique<Fem2d_Mesh>();
        auto sys = std::make_unique<Fem2d_Sys>(2, getName().c_str());
        sys->initiation_sys(kWorkingCase, true);
        currentMesh->setup_fem_mesh(mesh.get());
        const std::size_t nodes = static_cast<std::size_t>(currentMesh->NbNodes());
        u = laplace_solve(*sys, *mesh, 2, 0, dx, nodes);
        v = laplace_solve(*sys, *mesh, 1, 1, dy, nodes);
    } catch (const yExceptionBase& e) {
        std::printf(kSolveFailed, getName().c_str(), e.message.c_str());
        copied.restore();
        return kRefused;
    } catch (const std::exception& e) {
        std::printf(kSolveFailed, getName().c_str(), e.what());
        copied.restore();
        return kRefused;
    }
    for (const auto& [s, r] : paired(faces, reference->faces))
        for (std::size_t i = 0; i < s->meshVertices.size() && i < r->meshVertices.size(); ++i) {
            mesh_Point* p = s->meshVertices[i];
            const std::size_t id = static_cast<std::size_t>(p->id);
            if (id < u.size()) {
                p->x = u[id] + r->meshVertices[i]->x;
                p->y = v[id] + r->meshVertices[i]->y;
            }
        }
    return 0;
}

} // namespace shapel
