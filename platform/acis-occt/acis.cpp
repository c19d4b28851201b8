/*
 * Answers an ACIS-style modelling interface from Open CASCADE shapes. A body wraps a whole shape
 * and hands out records for its vertices, edges and faces, keeping them in a map so that the same
 * sub-shape gives the same pointer again. Faces build their loops, and loops their coedges, on
 * first request, and own them. Geometry queries go from a record to its shape and on to the
 * kernel. The api functions report failure through a nonzero outcome, and the caller deletes the
 * bodies and cells.
 */
#include "acis_occ.h"

#include <BRepAdaptor_Curve.hxx>
#include <BRepAdaptor_Surface.hxx>
#include <BRepBndLib.hxx>
#include <BRepGProp.hxx>
#include <BRepTools.hxx>
#include <BRep_Tool.hxx>
#include <Bnd_Box.hxx>
#include <GProp_GProps.hxx>
#include <GeomAPI_ProjectPointOnSurf.hxx>
#include <Geom_RectangularTrimmedSurface.hxx>
#include <Geom_Surface.hxx>
#include <NCollection_DataMap.hxx>
#include <ShapeAnalysis_Surface.hxx>
#include <ShapeUpgrade_ShapeDivideClosed.hxx>
#include <Standard_Failure.hxx>
#include <TopExp.hxx>
#include <TopExp_Explorer.hxx>
#include <TopTools_IndexedMapOfShape.hxx>
#include <TopTools_ShapeMapHasher.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Edge.hxx>
#include <TopoDS_Face.hxx>
#include <TopoDS_Vertex.hxx>
#include <gp_Pnt.hxx>
#include <gp_Vec.hxx>

#include <algorithm>

namespace {
// Starts not yet matched by a stop; api_initialize_kernel succeeds only while this is above zero.
int modellerUsers = 0;

// Also used for derivatives and normals, so SPAvector must accept what this returns.
SPAposition to_position(const gp_XYZ& p)
{
    return SPAposition{p.X(), p.Y(), p.Z()};
}

// Refers to the shape inside the record, so a body's reference reads the new shape after
// replace_shape. The entity must not be null.
const TopoDS_Shape& occ(const ENTITY* e)
{
    return e->shape().shape;
}

// The surface equation of the face: a split face's trimmed surface is
// answered by its untrimmed basis, as the kernel's surfaces are.
Handle(Geom_Surface) surface_of(const FACE* f)
{
    Handle(Geom_Surface) s = BRep_Tool::Surface(TopoDS::Face(occ(f)));
    while (Handle(Geom_RectangularTrimmedSurface) t =
               Handle(Geom_RectangularTrimmedSurface)::DownCast(s))
        s = t->BasisSurface();
    return s;
}

// Every distinct sub-shape of the kind in the entity's shape, as records of its body.
template <class Record>
outcome collect(ENTITY* e, TopAbs_ShapeEnum kind, Record* (BODY::*record)(const acis_shape&),
                ENTITY_LIST& list)
{
    if (!e || !e->owner())
        return outcome(1);
    // The map ignores orientation, so a sub-shape shared by neighbours is listed once: a box gives
    // 12 edges, although its 6 faces use 24. Its indices start at 1.
    TopTools_IndexedMapOfShape map;
    TopExp::MapShapes(occ(e), kind, map);
    for (int i = 1; i <= map.Extent(); ++i)
        list.add((e->owner()->*record)(acis_shape{map(i)}));
    return outcome();
}
} // namespace

ENTITY::ENTITY(BODY* owner, const acis_shape& shape)
    : shape_(std::make_unique<acis_shape>(shape)), owner_(owner)
{
}

ENTITY::~ENTITY() = default;

// Skips null and pointers already present, keeping the order of first insertion. Comparing
// pointers is enough for sub-shapes because the body returns one record per shape.
void ENTITY_LIST::add(ENTITY* e)
{
    if (e && std::find(items_.begin(), items_.end(), e) == items_.end())
        items_.push_back(e);
}

SPAposition VERTEX::position() const
{
    return to_position(BRep_Tool::Pnt(TopoDS::Vertex(occ(this))).XYZ());
}

VERTEX* EDGE::start() const
{
    // The flag applies the edge's orientation: a reversed edge whose curve runs from A to B starts
    // at B. Ranges and evaluation follow the curve instead, so the low parameter then belongs to
    // end().
    const TopoDS_Vertex v = TopExp::FirstVertex(TopoDS::Edge(occ(this)), true);
    return v.IsNull() ? nullptr : owner_->vertex_of(acis_shape{v});
}

VERTEX* EDGE::end() const
{
    const TopoDS_Vertex v = TopExp::LastVertex(TopoDS::Edge(occ(this)), true);
    return v.IsNull() ? nullptr : owner_->vertex_of(acis_shape{v});
}

SPAinterval EDGE::param_range() const
{
    double lo = 0.0, hi = 0.0;
    BRep_Tool::Range(TopoDS::Edge(occ(this)), lo, hi);
    return SPAinterval{lo, hi};
}

// An edge without a 3D curve, such as the collapsed one at a cone's apex, has length 0.
double EDGE::length() const
{
    if (!has_curve())
        return 0.0;
    GProp_GProps props;
    BRepGProp::LinearProperties(occ(this), props);
    return props.Mass();
}

bool EDGE::has_curve() const
{
    // The call must have lo and hi to fill, but only the handle matters here.
    double lo, hi;
    return !BRep_Tool::Curve(TopoDS::Edge(occ(this)), lo, hi).IsNull();
}

std::string EDGE::curve_type() const
{
    if (!has_curve())
        return "curve";
    switch (BRepAdaptor_Curve(TopoDS::Edge(occ(this))).GetType()) {
    case GeomAbs_Line:
        return "straight";
    case GeomAbs_Circle:
        return "circle";
    case GeomAbs_Ellipse:
        return "ellipse";
    case GeomAbs_BezierCurve:
        return "bezier";
    case GeomAbs_BSplineCurve:
        return "bspline";
    default:
        return "curve";
    }
}

SPAposition EDGE::eval(double t) const
{
    return to_position(BRepAdaptor_Curve(TopoDS::Edge(occ(this))).Value(t).XYZ());
}

SPAvector EDGE::eval_deriv(double t) const
{
    gp_Pnt p;
    gp_Vec d;
    BRepAdaptor_Curve(TopoDS::Edge(occ(this))).D1(t, p, d);
    return to_position(d.XYZ());
}

// The coedge's shape keeps the orientation of this use, while the body's lookup ignores it, so
// both coedges of a shared edge return the same record.
EDGE* COEDGE::edge() const
{
    return owner_->edge_of(acis_shape{occ(this)});
}

// The chain ends in null and does not return to the first coedge: of four, the one at index 3
// looks for index 4 and gets null.
COEDGE* COEDGE::next() const
{
    const std::size_t i = static_cast<std::size_t>(index_) + 1;
    return i < loop_->coedges_.size() ? loop_->coedges_[i].get() : nullptr;
}

LOOP::~LOOP() = default;

void LOOP::build() const
{
    if (!coedges_.empty())
        return;
    int i = 0;
    // The explorer visits edges as stored, not necessarily head to tail, and does not merge
    // repeats. A full cylinder's side has two circles and a seam used twice, hence four coedges.
    for (TopExp_Explorer e(occ(this), TopAbs_EDGE); e.More(); e.Next(), ++i) {
        auto c = std::make_unique<COEDGE>(owner_, acis_shape{e.Current()});
        // A plain back pointer that next() follows; it holds because the loop owns its coedges.
        c->loop_ = const_cast<LOOP*>(this);
        c->index_ = i;
        coedges_.push_back(std::move(c));
    }
}

COEDGE* LOOP::start() const
{
    build();
    return coedges_.empty() ? nullptr : coedges_.front().get();
}

// Relies on the face's list, which is already filled because FACE::build creates the loops.
LOOP* LOOP::next() const
{
    const std::size_t i = static_cast<std::size_t>(index_) + 1;
    return i < face_->loops_.size() ? face_->loops_[i].get() : nullptr;
}

FACE::~FACE() = default;

void FACE::build() const
{
    if (!loops_.empty())
        return;
    int i = 0;
    for (TopExp_Explorer w(occ(this), TopAbs_WIRE); w.More(); w.Next(), ++i) {
        auto l = std::make_unique<LOOP>(owner_, acis_shape{w.Current()});
        l->face_ = const_cast<FACE*>(this);
        l->index_ = i;
        loops_.push_back(std::move(l));
    }
}

// The first stored wire, which need not be the outer boundary; null for a face without wires.
LOOP* FACE::loop() const
{
    build();
    return loops_.empty() ? nullptr : loops_.front().get();
}

std::string FACE::surface_type() const
{
    // With false the adaptor skips the face's own parameter bounds, which the type does not depend
    // on.
    switch (BRepAdaptor_Surface(TopoDS::Face(occ(this)), false).GetType()) {
    case GeomAbs_Plane:
        return "plane";
    case GeomAbs_Cylinder:
        return "cylinder";
    case GeomAbs_Cone:
        return "cone";
    case GeomAbs_Sphere:
        return "sphere";
    case GeomAbs_Torus:
        return "torus";
    default:
        return "spline";
    }
}

bool FACE::periodic_u() const
{
    return surface_of(this)->IsUPeriodic();
}
bool FACE::periodic_v() const
{
    return surface_of(this)->IsVPeriodic();
}
// The kernel throws when asked for the period of a non-periodic surface, so that is tested first
// and 0 stands for none. A cylinder gives about 6.283.
double FACE::period_u() const
{
    return periodic_u() ? surface_of(this)->UPeriod() : 0.0;
}
double FACE::period_v() const
{
    return periodic_v() ? surface_of(this)->VPeriod() : 0.0;
}

// Bounds of the untrimmed surface: half a cylinder still reports the full turn in u. For the
// extent of the face itself use sg_get_face_par_box.
SPAinterval FACE::surface_range_u() const
{
    double u1, u2, v1, v2;
    surface_of(this)->Bounds(u1, u2, v1, v2);
    return SPAinterval{u1, u2};
}

SPAinterval FACE::surface_range_v() const
{
    double u1, u2, v1, v2;
    surface_of(this)->Bounds(u1, u2, v1, v2);
    return SPAinterval{v1, v2};
}

SPAposition FACE::eval(double u, double v) const
{
    return to_position(surface_of(this)->Value(u, v).XYZ());
}

void FACE::eval_deriv(double u, double v, SPAvector& du, SPAvector& dv) const
{
    gp_Pnt p;
    gp_Vec a, b;
    surface_of(this)->D1(u, v, p, a, b);
    du = to_position(a.XYZ());
    dv = to_position(b.XYZ());
}

// The normal of the surface, without regard to the face being reversed. A zero cross product is
// returned as a zero vector.
SPAvector FACE::eval_normal(double u, double v) const
{
    gp_Pnt p;
    gp_Vec a, b;
    surface_of(this)->D1(u, v, p, a, b);
    gp_Vec n = a.Crossed(b);
    if (n.Magnitude() > 0.0)
        n.Normalize();
    return to_position(n.XYZ());
}

// Projects onto the untrimmed surface, so the foot may lie outside the face's boundary. Read foot
// and param only when this returns true.
bool FACE::point_perp(const SPAposition& p, SPAposition& foot, SPApar_pos& param) const
{
    try {
        GeomAPI_ProjectPointOnSurf proj(gp_Pnt(p.x, p.y, p.z), surface_of(this));
        if (!proj.NbPoints())
            return false;
        foot = to_position(proj.NearestPoint().XYZ());
        proj.LowerDistanceParameters(param.u, param.v);
        return true;
    } catch (const Standard_Failure&) {
        return false;
    }
}

SPApar_pos FACE::param(const SPAposition& p) const
{
    ShapeAnalysis_Surface analysis(surface_of(this));
    const gp_Pnt2d uv = analysis.ValueOfUV(gp_Pnt(p.x, p.y, p.z), 1e-7);
    return SPApar_pos{uv.X(), uv.Y()};
}

bool FACE::test_point(const SPAposition& p, double tolerance) const
{
    SPAposition foot;
    SPApar_pos param;
    if (!point_perp(p, foot, param))
        return false;
    const double dx = foot.x - p.x, dy = foot.y - p.y, dz = foot.z - p.z;
    return dx * dx + dy * dy + dz * dz <= tolerance * tolerance;
}

CELL::CELL(BODY* owner, const acis_shape& solid) : ENTITY(owner, solid) {}

// The body's records: byShape finds them and owned keeps them alive until the body is destroyed.
struct BODY::Records {
    NCollection_DataMap<TopoDS_Shape, ENTITY*, TopTools_ShapeMapHasher> byShape;
    std::vector<std::unique_ptr<ENTITY>> owned;

    template <class Record> Record* find_or_make(BODY* body, const acis_shape& s)
    {
        ENTITY* found = nullptr;
        // The cast holds because each kind of shape is requested as one record class only, a face
        // shape as FACE and so on.
        if (byShape.Find(s.shape, found))
            return static_cast<Record*>(found);
        auto* r = new Record(body, s);
        owned.emplace_back(r);
        byShape.Bind(s.shape, r);
        return r;
    }
};

BODY::BODY(const acis_shape& shape) : ENTITY(nullptr, shape), records_(std::make_unique<Records>())
{
    // The base was given a null owner; collect refuses entities without one and calls the record
    // makers through it.
    owner_ = this;
}

// Must follow the definition of Records, which the unique_ptr needs complete to delete. Pointers
// to the body's vertices, edges and faces end here.
BODY::~BODY() = default;

VERTEX* BODY::vertex_of(const acis_shape& s)
{
    return records_->find_or_make<VERTEX>(this, s);
}
EDGE* BODY::edge_of(const acis_shape& s)
{
    return records_->find_or_make<EDGE>(this, s);
}
FACE* BODY::face_of(const acis_shape& s)
{
    return records_->find_or_make<FACE>(this, s);
}

// Records made earlier keep their old shapes, so list faces and edges again afterwards.
void BODY::replace_shape(const acis_shape& s)
{
    shape_->shape = s.shape;
}

BODY* acis_make_body(const TopoDS_Shape& shape)
{
    return new BODY(acis_shape{shape});
}

bool is_BODY(const ENTITY* e)
{
    return dynamic_cast<const BODY*>(e) != nullptr;
}
bool is_VERTEX(const ENTITY* e)
{
    return dynamic_cast<const VERTEX*>(e) != nullptr;
}
bool is_EDGE(const ENTITY* e)
{
    return dynamic_cast<const EDGE*>(e) != nullptr;
}
bool is_FACE(const ENTITY* e)
{
    return dynamic_cast<const FACE*>(e) != nullptr;
}
bool is_CELL3D(const ENTITY* e)
{
    return dynamic_cast<const CELL*>(e) != nullptr;
}

// True when there is at least one shell and none is open; a closed shell outside any solid passes
// too.
bool is_closed_solid_body(const ENTITY* e)
{
    if (!is_BODY(e))
        return false;
    bool any = false;
    for (TopExp_Explorer s(occ(e), TopAbs_SHELL); s.More(); s.Next()) {
        if (!BRep_Tool::IsClosed(s.Current()))
            return false;
        any = true;
    }
    return any;
}

outcome api_start_modeller(int)
{
    ++modellerUsers;
    return outcome();
}

outcome api_stop_modeller()
{
    // A stop without a start fails and leaves the count at 0, so it never goes negative.
    if (modellerUsers == 0)
        return outcome(1);
    --modellerUsers;
    return outcome();
}

outcome api_initialize_kernel()
{
    return outcome(modellerUsers > 0 ? 0 : 1);
}

outcome api_terminate_kernel()
{
    return outcome();
}

int acis_modeller_users()
{
    return modellerUsers;
}

outcome api_restore_entity_list(FILE*, bool, ENTITY_LIST&)
{
    return outcome(1);
}

outcome api_get_vertices(ENTITY* e, ENTITY_LIST& list)
{
    return collect(e, TopAbs_VERTEX, &BODY::vertex_of, list);
}
outcome api_get_edges(ENTITY* e, ENTITY_LIST& list)
{
    return collect(e, TopAbs_EDGE, &BODY::edge_of, list);
}
outcome api_get_faces(ENTITY* e, ENTITY_LIST& list)
{
    return collect(e, TopAbs_FACE, &BODY::face_of, list);
}

// Stops at the first failure; faces found before it stay in the list.
outcome api_get_faces_from_all_entities(ENTITY_LIST& entities, ENTITY_LIST& faces)
{
    for (int i = 0; i < entities.count(); ++i)
        if (!api_get_faces(entities[i], faces).ok())
            return outcome(1);
    return outcome();
}

outcome api_split_periodic_faces(ENTITY* body)
{
    if (!is_BODY(body))
        return outcome(1);
    try {
        ShapeUpgrade_ShapeDivideClosed divide(occ(body));
        // One split point cuts a closed face in two, so a full cylinder side becomes two halves.
        divide.SetNbSplitPoints(1);
        if (!divide.Perform())
            return outcome(); // nothing closed to split
        static_cast<BODY*>(body)->replace_shape(acis_shape{divide.Result()});
    } catch (const Standard_Failure&) {
        return outcome(2);
    }
    return outcome();
}

outcome api_set_int_option(const char*, int)
{
    return outcome();
}

outcome api_ct_attach(ENTITY_LIST& bodies)
{
    for (int i = 0; i < bodies.count(); ++i)
        if (!is_BODY(bodies[i]))
            return outcome(1);
    return outcome();
}

// Makes new cells on each call, outside the body's map, so two calls give different pointers for
// one solid. The caller deletes them with api_del_entity.
outcome api_ct_get_all_cells(ENTITY_LIST& bodies, ENTITY_LIST& cells)
{
    for (int i = 0; i < bodies.count(); ++i) {
        if (!is_BODY(bodies[i]))
            return outcome(1);
        auto* body = static_cast<BODY*>(bodies[i]);
        for (TopExp_Explorer s(occ(body), TopAbs_SOLID); s.More(); s.Next())
            cells.add(new CELL(body, acis_shape{s.Current()}));
    }
    return outcome();
}

outcome api_get_entity_box(ENTITY_LIST& entities, SPAposition& low, SPAposition& high)
{
    Bnd_Box box;
    // With false the box comes from the geometry, not from a stored triangulation.
    for (int i = 0; i < entities.count(); ++i)
        BRepBndLib::Add(occ(entities[i]), box, false);
    // An empty list leaves the box void, and Get would throw on it.
    if (box.IsVoid())
        return outcome(1);
    box.Get(low.x, low.y, low.z, high.x, high.y, high.z);
    return outcome();
}

// Null and sub-shape records are left alone and still count as success.
outcome api_del_entity(ENTITY* e)
{
    // Sub-shape records belong to their body; bodies and cells are the caller's.
    if (is_BODY(e) || is_CELL3D(e))
        delete e;
    return outcome();
}

outcome sg_get_face_par_box(FACE* face, SPApar_box& box)
{
    if (!face)
        return outcome(1);
    BRepTools::UVBounds(TopoDS::Face(occ(face)), box.u.low, box.u.high, box.v.low, box.v.high);
    return outcome();
}
