// Base behaviour of every geometry entity: type strings, names, the mesh
// master of periodic meshing and the checked casts to the four kinds.
#include "GEntity.h"

#include "GEdge.h"
#include "GFace.h"
#include "GRegion.h"
#include "GVertex.h"

#include <cstdio>

// Holds what all geometry entities have in common and the fallbacks that the concrete kinds
// refine. Names and type strings are derived on demand from the virtual dim() and geomType(). The
// mesh master links an entity to the one its periodic mesh follows, and an entity that is its own
// master has no other; copying and the two setters keep to that convention. The casts and the
// bindings accessors give callers holding a base pointer typed or by-value results.
inline namespace shapel {

namespace {
// Indexed by the value of geomType(), from 0 "Unknown" to 38 "Ghost volume", so the order must
// follow that enumeration: an entry inserted in the middle shifts the names of all later types.
constexpr const char* kTypeStrings[] = {"Unknown",
                                        "Point",
                                        "Boundary layer point",
                                        "Line",
                                        "Circle",
                                        "Ellipse",
                                        "Conic",
                                        "Parabola",
                                        "Hyperbola",
                                        "TrimmedCurve",
                                        "OffsetCurve",
                                        "BSpline",
                                        "Bezier",
                                        "Parametric curve",
                                        "Boundary layer curve",
                                        "Discrete curve",
                                        "Plane",
                                        "Nurb",
                                        "Cylinder",
                                        "Sphere",
                                        "Cone",
                                        "Torus",
                                        "Surface",
                                        "Parametric surface",
                                        "BSpline surface",
                                        "Bezier surface",
                                        "Surface of Revolution",
                                        "Boundary layer surface",
                                        "Discrete surface",
                                        "Discrete surface (parametrizable, isomorphic to a disk)",
                                        "Volume",
                                        "Discrete volume",
                                        "Partition vertex",
                                        "Partition curve",
                                        "Partition surface",
                                        "Partition volume",
                                        "Ghost curve",
                                        "Ghost surface",
                                        "Ghost volume"};
constexpr unsigned kNumTypeStrings = sizeof(kTypeStrings) / sizeof(kTypeStrings[0]);

constexpr const char* kMasterDimension =
    "Model entity %d of dimension %d cannotbe the mesh master of entity %d of dimension %d";
constexpr const char* kTransformSize = "Periodicity transformation from entity %d to %d (dim %d) "
                                       "has %d components, while 16 are required";
} // namespace

GEntity::GEntity(GModel* model, int tag) : _model(model), _tag(tag), meshMaster(this) {}

// A source that is its own master yields a copy that is its own master too, instead of one that
// points back at the source. The node list is copied as pointers, so both entities then list the
// same mesh nodes, and deleting them through one leaves the other with dangling entries. The copy
// keeps the tag and model pointer but is not registered anywhere here.
GEntity::GEntity(const GEntity& other)
    : _model(other._model), _tag(other._tag), _glink(other._glink),
      meshMaster(other.meshMaster == &other ? this : other.meshMaster), _visible(other._visible),
      _selection(other._selection), _color(other._color), boundaryIndex(other.boundaryIndex),
      boundaryCount(other.boundaryCount), physicalEntities(other.physicalEntities),
      meshVertices(other.meshVertices), transfiniteFlag(other.transfiniteFlag),
      transfiniteSize(other.transfiniteSize), periodicTransform(other.periodicTransform)
{
}

// Follows the same rule for the master as the copy constructor. Fields are listed by hand in both,
// so a new field has to be added in both places to be copied.
GEntity& GEntity::operator=(const GEntity& other)
{
    if (this == &other)
        return *this;
    _model = other._model;
    _tag = other._tag;
    _glink = other._glink;
    meshMaster = other.meshMaster == &other ? this : other.meshMaster;
    _visible = other._visible;
    _selection = other._selection;
    _color = other._color;
    boundaryIndex = other.boundaryIndex;
    boundaryCount = other.boundaryCount;
    physicalEntities = other.physicalEntities;
    meshVertices = other.meshVertices;
    transfiniteFlag = other.transfiniteFlag;
    transfiniteSize = other.transfiniteSize;
    periodicTransform = other.periodicTransform;
    return *this;
}

GEntity::~GEntity() = default;

std::string GEntity::getTypeString()
{
    // The unsigned cast turns a negative type into a very large number, so one comparison catches
    // values on both sides of the table.
    const unsigned type = static_cast<unsigned>(geomType());
    return type < kNumTypeStrings ? kTypeStrings[type] : "Undefined";
}

// The fallback for kinds without curves of their own. It returns a reference to a member, so the
// list lives as long as the entity, and whatever a caller put into it is gone after the next call.
std::vector<GEdge*>& GEntity::edges()
{
    edgeList_.clear();
    return edgeList_;
}

// Dimensions 1 to 3 give names such as "Edge7" or "Solid2"; a point gets the empty string.
std::string GEntity::getTopName()
{
    switch (dim()) {
    case 1:
        return "Edge" + std::to_string(tag());
    case 2:
        return "Face" + std::to_string(tag());
    case 3:
        return "Solid" + std::to_string(tag());
    default:
        return std::string();
    }
}

// The master must not be null, as its dimension is read first. On a mismatch a message is printed
// and the earlier master stays.
void GEntity::setMeshMaster(GEntity* master)
{
    if (master->dim() != dim()) {
        std::printf(kMasterDimension, master->tag(), master->dim(), tag(), dim());
        return;
    }
    meshMaster = master;
}

void GEntity::setMeshMaster(GEntity* master, const std::vector<double>& transform, bool)
{
    if (master->dim() != dim()) {
        std::printf(kMasterDimension, master->tag(), master->dim(), tag(), dim());
        return;
    }
    // An empty transform means a master without one: the plain overload sets the link, and a
    // transform stored by an earlier call stays in place.
    if (transform.empty()) {
        setMeshMaster(master);
        return;
    }
    // Sixteen values make a 4 x 4 matrix. Link and transform are assigned only after both checks,
    // so a rejected call changes neither.
    if (transform.size() != 16) {
        std::printf(kTransformSize, master->tag(), tag(), master->dim(),
                    static_cast<int>(transform.size()));
        return;
    }
    periodicTransform = transform;
    meshMaster = master;
}

// Like the three casts below, this gives null when the entity is of another kind, so the result
// has to be tested.
GVertex* GEntity::cast2Vertex()
{
    return dynamic_cast<GVertex*>(this);
}
GEdge* GEntity::cast2Edge()
{
    return dynamic_cast<GEdge*>(this);
}
GFace* GEntity::cast2Face()
{
    return dynamic_cast<GFace*>(this);
}
GRegion* GEntity::cast2Region()
{
    return dynamic_cast<GRegion*>(this);
}

// regions() returns a std::list, which is copied here into the vector that the other bindings
// accessors also use.
std::vector<GRegion*> GEntity::bindingsGetRegions()
{
    const std::list<GRegion*> r = regions();
    return std::vector<GRegion*>(r.begin(), r.end());
}
std::vector<GFace*> GEntity::bindingsGetFaces()
{
    return faces();
}
// Returns a copy of the list that edges() refers to, so a later edges() call cannot change what
// the caller holds.
std::vector<GEdge*> GEntity::bindingsGetEdges()
{
    return edges();
}
std::vector<GVertex*> GEntity::bindingsGetVertices()
{
    return vertices();
}

} // namespace shapel
