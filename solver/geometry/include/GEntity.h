// Base of the four kinds of geometry entity (vertex, curve, surface,
// volume): owner model, tag, display marks, physical groups, the mesh master
// of periodic meshing and the mesh points classified on the entity. The
// virtual operations keep their declared order; the kernel classes derive
// from the four kinds. The entity never owns the mesh objects it lists.
#pragma once

#include "SBoundingBox3d.h"
#include "yRange.h"

#include <cstddef>
#include <list>
#include <string>
#include <utility>
#include <vector>

class mesh_Entity;
class mesh_Point;

inline namespace shapel {

class GModel;
class GVertex;
class GEdge;
class GFace;
class GRegion;

class GEntity {
public:
    enum GeomType {
        Unknown,
        Point,
        BoundaryLayerPoint,
        Line,
        Circle,
        Ellipse,
        Conic,
        Parabola,
        Hyperbola,
        TrimmedCurve,
        OffsetCurve,
        BSpline,
        Bezier,
        ParametricCurve,
        BoundaryLayerCurve,
        DiscreteCurve,
        Plane,
        Nurb,
        Cylinder,
        Sphere,
        Cone,
        Torus,
        RuledSurface,
        ParametricSurface,
        BSplineSurface,
        BezierSurface,
        SurfaceOfRevolution,
        BoundaryLayerSurface,
        DiscreteSurface,
        DiscreteDiskSurface,
        Volume,
        DiscreteVolume,
        PartitionVertex,
        PartitionCurve,
        PartitionSurface,
        PartitionVolume,
        GhostCurve,
        GhostSurface,
        GhostVolume
    };
    // Kernel behind an entity (getNativeType).
    enum ModelType { UnknownModel = 0, OpenCascadeModel = 2, AcisModel = 3 };

    GModel* _model;
    int _tag;
    std::pair<GModel*, int> _glink{nullptr, -1};
    GEntity* meshMaster;
    char _visible = 1;
    char _selection = 0;
    unsigned int _color = 0;
    int boundaryIndex = -1;
    int boundaryCount = 0;
    std::vector<int> physicalEntities;
    std::vector<mesh_Point*> meshVertices; // not owned
    bool transfiniteFlag = false;
    double transfiniteSize = 0.0;
    std::vector<double> periodicTransform; // 16 numbers as given

    GEntity(GModel* model, int tag);
    // Copies every field; a source that was its own mesh master gives a copy
    // that is its own mesh master.
    GEntity(const GEntity& other);
    GEntity& operator=(const GEntity& other);

    virtual std::string getTypeString();
    virtual ~GEntity();
    virtual int dim() const { return -1; }
    virtual GEntity* getParentEntity() { return nullptr; }
    virtual std::list<GRegion*> regions() const { return {}; }
    virtual std::vector<GFace*> faces() const { return {}; }
    // The entity's own list (empty for the base); valid until the next call
    // on the same entity.
    virtual std::vector<GEdge*>& edges();
    virtual std::vector<GVertex*> vertices() const { return {}; }
    virtual GeomType geomType() const { return Unknown; }
    virtual bool haveParametrization() { return true; }
    virtual bool periodic(int /*dir*/) const { return false; }
    virtual double period(int /*dir*/) const { return 0.0; }
    virtual bool degenerate(int /*dir*/) const { return false; }
    virtual bool continuous(int /*dir*/) const { return true; }
    virtual yRange<double> parBounds(int /*dir*/) const { return yRange<double>(0.0, 0.0); }
    virtual double tolerance() const { return 1e-14; }
    virtual ModelType getNativeType() const { return UnknownModel; }
    virtual void* getNativePtr() const { return nullptr; }
    virtual int getNativeInt() const { return 0; }
    virtual std::string getTopName();
    virtual void addPhysicalEntity(int physicalTag) { physicalEntities.push_back(physicalTag); }
    virtual std::vector<int> getPhysicalEntities() { return physicalEntities; }
    virtual SBoundingBox3d bounds(bool /*fast*/ = false) { return SBoundingBox3d(); }
    virtual char getVisibility() { return _visible; }
    virtual void setVisibility(char val, bool /*recursive*/ = false) { _visible = val; }
    virtual char getSelection() { return _selection; }
    virtual void setSelection(char val, bool /*recursive*/ = false) { _selection = val; }
    virtual unsigned int getColor() { return _color; }
    virtual void setColor(unsigned int color, bool /*recursive*/ = false) { _color = color; }
    virtual std::string getAdditionalInfoString(bool /*multline*/ = false) { return std::string(); }
    virtual bool reorder(const int /*elementType*/, const std::vector<std::size_t>& /*ordering*/)
    {
        return false;
    }
    virtual std::size_t getNumMeshElements() const { return 0; }
    virtual mesh_Entity* getMeshElement(std::size_t /*index*/) const { return nullptr; }
    // Moves the entity's mesh nodes; 0 when moved, 1 when the kind has none to move.
    virtual int meshTranslate(double /*dx*/, double /*dy*/, double /*dz*/) { return 1; }

    int tag() const { return _tag; }
    void setTag(int tag) { _tag = tag; }
    GModel* model() const { return _model; }
    std::pair<GModel*, int> glink() const { return _glink; }
    void setGLink(std::pair<GModel*, int> link) { _glink = link; }
    GEntity* getMeshMaster() const { return meshMaster; }
    std::size_t getNumMeshVertices() const { return meshVertices.size(); }

    // A master of another dimension prints a message and changes nothing.
    void setMeshMaster(GEntity* master);
    // transform: empty (as above) or 16 numbers; other sizes print and change nothing.
    void setMeshMaster(GEntity* master, const std::vector<double>& transform, bool unused = true);

    GVertex* cast2Vertex();
    GEdge* cast2Edge();
    GFace* cast2Face();
    GRegion* cast2Region();

    std::vector<GRegion*> bindingsGetRegions();
    std::vector<GFace*> bindingsGetFaces();
    std::vector<GEdge*> bindingsGetEdges();
    std::vector<GVertex*> bindingsGetVertices();

private:
    // Backs edges(): each entity answers its own list.
    std::vector<GEdge*> edgeList_;

protected:
    std::vector<GEdge*>& ownEdgeList() { return edgeList_; }
};

// Orders entity pointers by tag; entities of equal tag are equivalent. A
// tag alone is a key too, so a set is searched by tag in logarithmic time.
struct GEntityPtrLessThan {
    using is_transparent = void;
    // Templates, so that a set of a kind declared but not yet defined can be declared.
    template <class A, class B> bool operator()(const A* a, const B* b) const
    {
        return a->tag() < b->tag();
    }
    template <class A> bool operator()(const A* a, int tag) const { return a->tag() < tag; }
    template <class B> bool operator()(int tag, const B* b) const { return tag < b->tag(); }
};

} // namespace shapel
