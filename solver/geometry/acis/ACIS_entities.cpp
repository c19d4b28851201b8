// The ACIS entity classes: every query goes through the kernel layer.
#include "ACISEdge.h"
#include "ACISFace.h"
#include "ACISRegion.h"
#include "ACISVertex.h"

#include "GModel.h"
#include "acis.h"
#include "detail/failed_point.h"

#include <cmath>
#include <cstdio>

inline namespace shapel {

namespace {
using shapel_detail::failed_point;

// The model's ACIS curve or surface holding the kernel entity.
template <class Set> typename Set::value_type find_acis(const Set& set, const void* kernelEntity)
{
    // The native type is checked first, because a pointer from another back end says nothing about
    // a kernel entity. This is a linear scan, so an import that looks up every entity grows with
    // the square of their number.
    for (auto* e : set)
        if (e->getNativeType() == GEntity::AcisModel && e->getNativePtr() == kernelEntity)
            return e;
    return nullptr;
}
} // namespace

GVertex* GModel::findACISVertex(VERTEX* v) const
{
    return find_acis(vertices, v);
}
GEdge* GModel::findACISEdge(EDGE* e) const
{
    return find_acis(edges, e);
}
GFace* GModel::findACISFace(FACE* f) const
{
    return find_acis(faces, f);
}

ACISVertex::ACISVertex(GModel* model, int tag, VERTEX* v)
    : GVertex(model, tag, kNoMeshSize), vertex(v)
{
    // Copied so that later coordinate queries need no kernel call, and so that setPosition can
    // change the point without touching the kernel.
    const SPAposition p = v->position();
    position[0] = p.x;
    position[1] = p.y;
    position[2] = p.z;
}

void ACISVertex::setPosition(GPoint& p)
{
    position[0] = p.x();
    position[1] = p.y();
    position[2] = p.z();
}

ACISEdge::ACISEdge(GModel* model, EDGE* e, int tag, GVertex* first, GVertex* last)
    : GEdge(model, tag, first, last), edge(e)
{
    const SPAinterval r = e->param_range();
    range[0] = r.low;
    range[1] = r.high;
    std::printf("ACIS curve %d is %s goes from point %f to point %f", tag, getTypeString().c_str(),
                range[0], range[1]);
}

GEntity::GeomType ACISEdge::geomType() const
{
    // The kernel names its curve types with strings, matched exactly; any name not listed here
    // becomes Unknown.
    const std::string type = edge->curve_type();
    if (type == "circle")
        return Circle;
    if (type == "straight")
        return Line;
    if (type == "ellipse")
        return Ellipse;
    if (type == "bezier")
        return Bezier;
    return Unknown;
}

bool ACISEdge::degenerate(int) const
{
    // The comparison is exact: a very short edge with a nonzero length is not degenerate.
    return edge->length() == 0.0;
}

GPoint ACISEdge::point(double t) const
{
    if (!edge->has_curve()) {
        std::printf("Unable to evaluate a point on a curve");
        return GPoint(0.0, 0.0, 0.0, this, t);
    }
    const SPAposition p = edge->eval(t);
    return GPoint(p.x, p.y, p.z, this, t);
}

SVector3 ACISEdge::firstDer(double t) const
{
    const SPAvector d = edge->eval_deriv(t);
    return SVector3(d.x, d.y, d.z);
}

GPoint ACISEdge::closestPoint(const SPoint3&, double&) const
{
    return failed_point();
}

bool ACISEdge::isSeam(const GFace* face) const
{
    // The native type must be checked before the cast below, since only an ACIS face hands back a
    // FACE pointer. The curve check protects the two evaluations that follow.
    if (!face || face->getNativeType() != AcisModel || !edge->has_curve())
        return false;
    const FACE* f = static_cast<const FACE*>(face->getNativePtr());
    const bool pu = f->periodic_u(), pv = f->periodic_v();
    if (!pu && !pv)
        return false;
    // Both ends of the edge are projected into the face's parameter plane. The edge is a seam when
    // both ends sit on a bound of a periodic direction. With u periodic over 0 to 6, ends at u = 0
    // and u = 0 qualify, while ends at u = 0 and u = 3 do not.
    const SPApar_pos a = f->param(edge->eval(range[0]));
    const SPApar_pos b = f->param(edge->eval(range[1]));
    // Bounds are compared exactly, without a tolerance, so this relies on the kernel returning the
    // bound itself for a point on the seam.
    auto on_ends = [](double x, const SPAinterval& r) { return x == r.low || x == r.high; };
    const SPAinterval ru = f->surface_range_u(), rv = f->surface_range_v();
    const bool uEnds = on_ends(a.u, ru) && on_ends(b.u, ru);
    const bool vEnds = on_ends(a.v, rv) && on_ends(b.v, rv);
    // A bound of a direction that is not periodic is an ordinary border, so only the periodic
    // direction counts; when both are, either is enough.
    if (pu && !pv)
        return uEnds;
    if (pv && !pu)
        return vEnds;
    return uEnds || vEnds;
}

ACISFace::ACISFace(GModel* model, FACE* f, int tag) : GFace(model, tag), face(f)
{
    edgeLoops.clear();
    faceEdges.clear();
    faceEdgeOrientations.clear();
    for (LOOP* loop = f->loop(); loop; loop = loop->next()) {
        std::vector<GEdge*> wire;
        COEDGE* first = loop->start();
        // The coedges normally form a ring, so the walk ends when the next one is the first again.
        // A null next ends it as well, which covers an open chain.
        for (COEDGE* c = first; c; c = c->next()) {
            // A kernel edge with no curve in the model is left out of the wire. For the others the
            // link is made both ways, so the curve also knows this face.
            if (GEdge* e = model->findACISEdge(c->edge())) {
                wire.push_back(e);
                e->addFace(this);
            }
            if (c->next() == first)
                break;
        }
        GEdgeLoop edgeLoop(wire);
        // Edges and signs are taken from the built loop rather than from the raw wire, and pushed
        // together so that index i in both lists means the same edge use.
        for (const GEdgeSigned& s : edgeLoop) {
            faceEdges.push_back(s.getEdge());
            faceEdgeOrientations.push_back(s.getSign());
        }
        edgeLoops.push_back(edgeLoop);
    }
    SPApar_box box;
    sg_get_face_par_box(f, box);
    umin = box.u.low;
    umax = box.u.high;
    vmin = box.v.low;
    vmax = box.v.high;
    periodicU = f->periodic_u();
    periodicV = f->periodic_v();
    if (periodicU || periodicV)
        std::printf("%d %g %g -- %g %g\n", tag, umin, umax, vmin, vmax);
    // Both margins are computed before any bound moves, so the two sides widen equally: u from 0
    // to 10 gives du = 0.1 and a box from -0.1 to 10.1. A direction of zero width gets no margin.
    // The line printed above shows the box before widening.
    const double du = std::fabs(umax - umin) / 100.0, dv = std::fabs(vmax - vmin) / 100.0;
    umin -= du;
    umax += du;
    vmin -= dv;
    vmax += dv;
}

GEntity::GeomType ACISFace::geomType() const
{
    const std::string type = face->surface_type();
    if (type == "plane")
        return Plane;
    if (type == "sphere")
        return Sphere;
    if (type == "cone")
        return Cone;
    if (type == "torus")
        return Torus;
    if (type == "cylinder")
        return Cylinder;
    return Unknown;
}

double ACISFace::period(int dir) const
{
    return dir == 0 ? face->period_u() : face->period_v();
}

GPoint ACISFace::point(double u, double v) const
{
    const SPAposition p = face->eval(u, v);
    return GPoint(p.x, p.y, p.z, this, u, v);
}

GPoint ACISFace::closestPoint(const SPoint3& p, const double[2]) const
{
    SPAposition foot;
    SPApar_pos uv;
    // The projection runs without the caller's starting guess. If the kernel finds no foot point,
    // the answer is marked unsuccessful, so callers must check that before using the coordinates.
    if (!face->point_perp(SPAposition{p.x(), p.y(), p.z()}, foot, uv))
        return failed_point();
    return GPoint(foot.x, foot.y, foot.z, this, uv.u, uv.v);
}

bool ACISFace::containsPoint(const SPoint3& p) const
{
    return face->test_point(SPAposition{p.x(), p.y(), p.z()});
}

SVector3 ACISFace::normal(const SPoint2& param) const
{
    const SPAvector n = face->eval_normal(param.x(), param.y());
    return SVector3(n.x, n.y, n.z);
}

Pair<SVector3, SVector3> ACISFace::firstDer(const SPoint2& param) const
{
    SPAvector du, dv;
    face->eval_deriv(param.x(), param.y(), du, dv);
    return Pair<SVector3, SVector3>(SVector3(du.x, du.y, du.z), SVector3(dv.x, dv.y, dv.z));
}

SPoint2 ACISFace::parFromPoint(const SPoint3& p, bool) const
{
    // The flag is ignored: a point on the surface and one off it go through the same kernel query.
    const SPApar_pos uv = face->param(SPAposition{p.x(), p.y(), p.z()});
    return SPoint2(uv.u, uv.v);
}

// The region takes over the cell here and deletes it in its destructor, so the caller must not
// delete it as well.
ACISRegion::ACISRegion(GModel* model, CELL* c, int tag) : GRegion(model, tag), cell(c)
{
    setup();
}

ACISRegion::~ACISRegion()
{
    api_del_entity(cell);
}

void ACISRegion::setup()
{
    boundaryFaces.clear();
    ENTITY_LIST cells, found;
    cells.add(cell);
    api_get_faces_from_all_entities(cells, found);
    for (int i = 0; i < found.count(); ++i) {
        // Faces are matched by kernel pointer, so they must have been imported already. A face
        // with no match is reported and skipped, leaving the region with fewer boundary surfaces
        // than the cell has.
        GFace* f = model()->getACISInternals() ? model()->findACISFace(static_cast<FACE*>(found[i]))
                                               : nullptr;
        if (!f) {
            std::printf("Unknown surface in volume %d", tag());
            continue;
        }
        boundaryFaces.push_back(f);
        // Back link that lets the surface list the volumes it bounds.
        f->addRegion(this);
    }
    std::printf("ACIS volume %d with %d surfaces", tag(), static_cast<int>(boundaryFaces.size()));
}

SBoundingBox3d ACISRegion::bounds(bool)
{
    ENTITY_LIST list;
    list.add(cell);
    SPAposition lo, hi;
    // A failed query gives a default-constructed box. The box is asked for anew on each call, and
    // the fast flag has no effect.
    if (!api_get_entity_box(list, lo, hi).ok())
        return SBoundingBox3d();
    return SBoundingBox3d(SPoint3(lo.x, lo.y, lo.z), SPoint3(hi.x, hi.y, hi.z));
}

} // namespace shapel
