// Export of a 2-D model into Planix's geometry model: the current mesh
// first (filling a twin links the Planix mesh objects of its entity's mesh
// entities), then one twin per vertex, curve (a circle twin for circles)
// and surface, then the links between the twins. The tables are sized by
// the largest tag, which may exceed the count.
#include "GModel.h"

#include "GEdge.h"
#include "GEdgeLoop.h"
#include "GFace.h"
#include "GVertex.h"

#include "Fem2d_Mesh.h"
#include "UniMesh.h"
#include "geo2d_Circle.h"
#include "geo2d_Edge.h"
#include "geo2d_Face.h"
#include "geo2d_Model.h"
#include "geo2d_Vertex.h"

#include <algorithm>

inline namespace shapel {

namespace {
template <class Set> int largest_tag(const Set& entities)
{
    int n = 0;
    for (const auto* e : entities)
        n = std::max(n, e->tag());
    return n;
}

geo2d_Edge* curve_twin(GEdge* e)
{
    if (e->geomType() == GEntity::Circle) {
        auto* circle = new geo2d_Circle;
        *e >> *circle;
        circle->calculate_center();
        return circle;
    }
    auto* edge = new geo2d_Edge;
    *e >> *edge;
    return edge;
}
} // namespace

int GModel::setup_fem_model(geo2d_Model* target)
{
    if (!target || !target->mesh || !currentMesh)
        return 1;
    target->delete_geo();
    if (currentMesh->setup_fem_mesh(target->mesh) != 0)
        return 1;
    target->set_geo_num(largest_tag(vertices), largest_tag(edges), largest_tag(faces));
    for (GVertex* v : vertices) {
        auto* twin = new geo2d_Vertex;
        *v >> *twin;
        target->add_vertex(twin);
    }
    for (GEdge* e : edges)
        target->add_edge(curve_twin(e));
    for (GFace* f : faces) {
        auto* twin = new geo2d_Face;
        *f >> *twin;
        target->add_face(twin);
    }
    for (GVertex* v : vertices) {
        v->planarVertex->edges.clear();
        for (GEdge* e : v->adjacentEdges)
            v->planarVertex->edges.push_back(e->geo2dEdge);
    }
    for (GEdge* e : edges) {
        e->geo2dEdge->faces.clear();
        for (GFace* f : e->faces())
            e->geo2dEdge->faces.push_back(f->geo2dFace);
        e->geo2dEdge->vertex_begin =
            e->getBeginVertex() ? e->getBeginVertex()->planarVertex : nullptr;
        e->geo2dEdge->vertex_end = e->getEndVertex() ? e->getEndVertex()->planarVertex : nullptr;
    }
    for (GFace* f : faces) {
        f->geo2dFace->edges.clear();
        for (GEdge* e : f->edges())
            f->geo2dFace->edges.push_back(e->geo2dEdge);
        f->geo2dFace->loops.clear();
        for (const GEdgeLoop& l : f->edgeLoops) {
            geo2d_EdgeLoop loop;
            for (const GEdgeSigned& s : l)
                loop.edges.emplace_back(s.getSign(), s.getEdge()->geo2dEdge);
            f->geo2dFace->loops.push_back(loop);
        }
    }
    return 0;
}

} // namespace shapel
