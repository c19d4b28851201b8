// Binding of shapes to tags, and the shape import and sub-shape maps of the
// OpenCASCADE back end.
#include "occ/OCC_Internals.h"

#include "occ/OCCAttributesRTree.h"

#include <TopExp_Explorer.hxx>
#include <TopoDS.hxx>

#include <algorithm>

inline namespace shapel {

namespace {
bool valid_dim(int dim)
{
    return dim >= -2 && dim <= 3;
}

TopAbs_ShapeEnum shape_type(int dim)
{
    static constexpr TopAbs_ShapeEnum kTypes[6] = {TopAbs_SHELL, TopAbs_WIRE, TopAbs_VERTEX,
                                                   TopAbs_EDGE,  TopAbs_FACE, TopAbs_SOLID};
    return kTypes[dim + 2];
}

// Sub-kinds a recursive binding or unbinding visits, in order.
std::vector<int> child_dims(int dim)
{
    switch (dim) {
    case 1:
        return {0};
    case -1:
        return {1};
    case 2:
        return {-1, 1};
    case -2:
        return {2};
    case 3:
        return {-2, 2};
    default:
        return {};
    }
}

// The kind whose bound shapes keep a shape of this kind bound; 4 for none.
int parent_dim(int dim)
{
    switch (dim) {
    case 0:
        return 1;
    case 1:
        return 2;
    case -1:
        return 2;
    case 2:
        return 3;
    case -2:
        return 3;
    default:
        return 4;
    }
}
} // namespace

OCC_Internals::OCC_Internals() : _attributeTree(new OCCAttributesRTree(1e-8)) {}

OCC_Internals::~OCC_Internals()
{
    delete _attributeTree;
}

void OCC_Internals::reset()
{
    std::fill(std::begin(_maxTags), std::end(_maxTags), 0);
    _attributeTree->clear();
    for (ShapeIndex* m :
         {&_vertexIndex, &_edgeIndex, &_wireIndex, &_faceIndex, &_shellIndex, &_solidIndex})
        m->Clear();
    for (int dim = -2; dim <= 3; ++dim) {
        shapeToTag(dim)->Clear();
        tagToShape(dim)->Clear();
    }
    _changedFlag = true;
}

OCC_Internals::ShapeToTag* OCC_Internals::shapeToTag(int dim)
{
    return const_cast<ShapeToTag*>(static_cast<const OCC_Internals*>(this)->shapeToTag(dim));
}

OCC_Internals::TagToShape* OCC_Internals::tagToShape(int dim)
{
    return const_cast<TagToShape*>(static_cast<const OCC_Internals*>(this)->tagToShape(dim));
}

const OCC_Internals::ShapeToTag* OCC_Internals::shapeToTag(int dim) const
{
    switch (dim) {
    case -2:
        return &_shellToTag;
    case -1:
        return &_wireToTag;
    case 0:
        return &_vertexToTag;
    case 1:
        return &_edgeToTag;
    case 2:
        return &_faceToTag;
    case 3:
        return &_solidToTag;
    default:
        return nullptr;
    }
}

const OCC_Internals::TagToShape* OCC_Internals::tagToShape(int dim) const
{
    switch (dim) {
    case -2:
        return &_tagToShell;
    case -1:
        return &_tagToWire;
    case 0:
        return &_tagToVertex;
    case 1:
        return &_tagToEdge;
    case 2:
        return &_tagToFace;
    case 3:
        return &_tagToSolid;
    default:
        return nullptr;
    }
}

void OCC_Internals::setMaxTag(int dim, int val)
{
    if (valid_dim(dim))
        _maxTags[dim + 2] = std::max(_maxTags[dim + 2], val);
}

int OCC_Internals::getMaxTag(int dim) const
{
    return valid_dim(dim) ? _maxTags[dim + 2] : 0;
}

void OCC_Internals::_recomputeMaxTag(int dim)
{
    if (!valid_dim(dim))
        return;
    int largest = 0;
    for (TagToShape::Iterator it(*tagToShape(dim)); it.More(); it.Next())
        largest = std::max(largest, it.Key());
    _maxTags[dim + 2] = largest;
}

void OCC_Internals::bindShape(int dim, const TopoDS_Shape& shape, int tag, bool recursive,
                              bool withAttributes)
{
    if (shape.IsNull())
        return;
    ShapeToTag& toTag = *shapeToTag(dim);
    if (toTag.IsBound(shape)) {
        if (dim == 0)
            return;
    } else {
        toTag.Bind(shape, tag);
        tagToShape(dim)->Bind(tag, shape);
        setMaxTag(dim, tag);
        _changedFlag = true;
        if (withAttributes && dim >= 0)
            _attributeTree->insert(new OCCAttributes(dim, shape));
    }
    if (!recursive)
        return;
    for (int sub : child_dims(dim))
        for (TopExp_Explorer exp(shape, shape_type(sub)); exp.More(); exp.Next())
            if (!_isBound(sub, exp.Current()))
                bindShape(sub, exp.Current(), getMaxTag(sub) + 1, recursive, withAttributes);
}

void OCC_Internals::unbindShape(int dim, const TopoDS_Shape& shape, int tag, bool recursive)
{
    const int parent = parent_dim(dim);
    if (valid_dim(parent))
        for (ShapeToTag::Iterator it(*shapeToTag(parent)); it.More(); it.Next())
            for (TopExp_Explorer exp(it.Key(), shape_type(dim)); exp.More(); exp.Next())
                if (exp.Current().IsSame(shape))
                    return;
    ShapeToTag& toTag = *shapeToTag(dim);
    if (toTag.IsBound(shape))
        toTag.UnBind(shape);
    TagToShape& toShape = *tagToShape(dim);
    if (toShape.IsBound(tag))
        toShape.UnBind(tag);
    _removedDimTags.insert({dim, tag});
    _recomputeMaxTag(dim);
    if (recursive)
        for (int sub : child_dims(dim))
            for (TopExp_Explorer exp(shape, shape_type(sub)); exp.More(); exp.Next())
                if (_isBound(sub, exp.Current()))
                    unbindShape(sub, exp.Current(), _find(sub, exp.Current()), recursive);
    _changedFlag = true;
}

void OCC_Internals::bind(const TopoDS_Vertex& s, int tag, bool recursive, bool attr)
{
    bindShape(0, s, tag, recursive, attr);
}
void OCC_Internals::bind(const TopoDS_Edge& s, int tag, bool recursive, bool attr)
{
    bindShape(1, s, tag, recursive, attr);
}
void OCC_Internals::bind(const TopoDS_Wire& s, int tag, bool recursive, bool attr)
{
    bindShape(-1, s, tag, recursive, attr);
}
void OCC_Internals::bind(const TopoDS_Face& s, int tag, bool recursive, bool attr)
{
    bindShape(2, s, tag, recursive, attr);
}
void OCC_Internals::bind(const TopoDS_Shell& s, int tag, bool recursive, bool attr)
{
    bindShape(-2, s, tag, recursive, attr);
}
void OCC_Internals::bind(const TopoDS_Solid& s, int tag, bool recursive, bool attr)
{
    bindShape(3, s, tag, recursive, attr);
}

void OCC_Internals::bind(TopoDS_Shape shape, int dim, int tag, bool recursive, bool withAttributes)
{
    switch (dim) {
    case 0:
        bind(TopoDS::Vertex(shape), tag, recursive, withAttributes);
        break;
    case 1:
        bind(TopoDS::Edge(shape), tag, recursive, withAttributes);
        break;
    case -1:
        bind(TopoDS::Wire(shape), tag, recursive, withAttributes);
        break;
    case 2:
        bind(TopoDS::Face(shape), tag, recursive, withAttributes);
        break;
    case -2:
        bind(TopoDS::Shell(shape), tag, recursive, withAttributes);
        break;
    case 3:
        bind(TopoDS::Solid(shape), tag, recursive, withAttributes);
        break;
    default:
        break;
    }
}

void OCC_Internals::unbind(const TopoDS_Vertex& s, int tag, bool recursive)
{
    unbindShape(0, s, tag, recursive);
}
void OCC_Internals::unbind(const TopoDS_Edge& s, int tag, bool recursive)
{
    unbindShape(1, s, tag, recursive);
}
void OCC_Internals::unbind(const TopoDS_Wire& s, int tag, bool recursive)
{
    unbindShape(-1, s, tag, recursive);
}
void OCC_Internals::unbind(const TopoDS_Face& s, int tag, bool recursive)
{
    unbindShape(2, s, tag, recursive);
}
void OCC_Internals::unbind(const TopoDS_Shell& s, int tag, bool recursive)
{
    unbindShape(-2, s, tag, recursive);
}
void OCC_Internals::unbind(const TopoDS_Solid& s, int tag, bool recursive)
{
    unbindShape(3, s, tag, recursive);
}

void OCC_Internals::unbind(TopoDS_Shape shape, int dim, int tag, bool recursive)
{
    switch (dim) {
    case 0:
        unbind(TopoDS::Vertex(shape), tag, recursive);
        break;
    case 1:
        unbind(TopoDS::Edge(shape), tag, recursive);
        break;
    case -1:
        unbind(TopoDS::Wire(shape), tag, recursive);
        break;
    case 2:
        unbind(TopoDS::Face(shape), tag, recursive);
        break;
    case -2:
        unbind(TopoDS::Shell(shape), tag, recursive);
        break;
    case 3:
        unbind(TopoDS::Solid(shape), tag, recursive);
        break;
    default:
        break;
    }
}

bool OCC_Internals::_isBound(int dim, int tag) const
{
    return valid_dim(dim) && tagToShape(dim)->IsBound(tag);
}

bool OCC_Internals::_isBound(int dim, const TopoDS_Shape& shape) const
{
    return valid_dim(dim) && shapeToTag(dim)->IsBound(shape);
}

TopoDS_Shape OCC_Internals::_find(int dim, int tag) const
{
    return valid_dim(dim) ? tagToShape(dim)->Find(tag) : TopoDS_Shape();
}

int OCC_Internals::_find(int dim, const TopoDS_Shape& shape) const
{
    return valid_dim(dim) ? shapeToTag(dim)->Find(shape) : -1;
}

int OCC_Internals::_getMaxDim() const
{
    for (int dim = 3; dim >= 1; --dim)
        if (!tagToShape(dim)->IsEmpty())
            return dim;
    return 0;
}

void OCC_Internals::_getAllDimTags(DimTags& dimTags, int dim) const
{
    for (int d = -2; d <= 3; ++d) {
        if (dim != 99 && dim != d)
            continue;
        for (TagToShape::Iterator it(*tagToShape(d)); it.More(); it.Next())
            dimTags.emplace_back(d, it.Key());
    }
}

void OCC_Internals::_multiBind(const TopoDS_Shape& shape, int tag, DimTags& outDimTags,
                               bool onlyHighestDimension, bool recursive, bool onlyNew,
                               bool withAttributes)
{
    int count = 0;
    for (int dim = 3; dim >= 0; --dim) {
        for (TopExp_Explorer exp(shape, shape_type(dim)); exp.More(); exp.Next()) {
            const TopoDS_Shape& s = exp.Current();
            if (tag > 0) {
                if (count > 0)
                    return; // one tag names one entity
                bindShape(dim, s, tag, recursive, withAttributes);
                outDimTags.emplace_back(dim, tag);
            } else if (_isBound(dim, s)) {
                if (!onlyNew)
                    outDimTags.emplace_back(dim, _find(dim, s));
            } else {
                const int t = getMaxTag(dim) + 1;
                bindShape(dim, s, t, recursive, withAttributes);
                outDimTags.emplace_back(dim, t);
            }
            ++count;
        }
        if (onlyHighestDimension && count > 0)
            return;
    }
}

bool OCC_Internals::importShapes(const TopoDS_Shape* shape, bool onlyHighestDimension,
                                 DimTags& outDimTags, bool withAttributes)
{
    if (!shape)
        return false;
    if (outDimTags.capacity() < 1000)
        outDimTags.reserve(1000);
    _multiBind(*shape, -1, outDimTags, onlyHighestDimension, false, false, withAttributes);
    return true;
}

void OCC_Internals::_addShapeToMaps(const TopoDS_Shape& shape)
{
    // Adds x and, unless it was known, its descent (solid, shell, face, wire,
    // edge, vertex). forwardFaces explores a face's wires on its forward copy.
    struct Descent {
        OCC_Internals& self;
        bool forwardFaces;
        ShapeIndex& index(TopAbs_ShapeEnum type)
        {
            switch (type) {
            case TopAbs_SOLID:
                return self._solidIndex;
            case TopAbs_SHELL:
                return self._shellIndex;
            case TopAbs_FACE:
                return self._faceIndex;
            case TopAbs_WIRE:
                return self._wireIndex;
            case TopAbs_EDGE:
                return self._edgeIndex;
            default:
                return self._vertexIndex;
            }
        }
        void add(const TopoDS_Shape& x)
        {
            const TopAbs_ShapeEnum type = x.ShapeType();
            ShapeIndex& map = index(type);
            if (map.Contains(x))
                return;
            map.Add(x);
            if (type == TopAbs_VERTEX)
                return;
            const TopAbs_ShapeEnum below = static_cast<TopAbs_ShapeEnum>(type + 1);
            const TopoDS_Shape parent =
                type == TopAbs_FACE && forwardFaces ? x.Oriented(TopAbs_FORWARD) : x;
            for (TopExp_Explorer exp(parent, below); exp.More(); exp.Next())
                add(exp.Current());
        }
    };
    Descent solids{*this, true};
    for (TopExp_Explorer exp(shape, TopAbs_SOLID); exp.More(); exp.Next())
        solids.add(exp.Current());
    Descent rest{*this, false};
    static constexpr std::pair<TopAbs_ShapeEnum, TopAbs_ShapeEnum> kLoose[] = {
        {TopAbs_SHELL, TopAbs_SOLID},
        {TopAbs_FACE, TopAbs_SHELL},
        {TopAbs_WIRE, TopAbs_FACE},
        {TopAbs_EDGE, TopAbs_WIRE},
        {TopAbs_VERTEX, TopAbs_EDGE}};
    for (const auto& [type, avoid] : kLoose)
        for (TopExp_Explorer exp(shape, type, avoid); exp.More(); exp.Next())
            rest.add(exp.Current());
}

} // namespace shapel
