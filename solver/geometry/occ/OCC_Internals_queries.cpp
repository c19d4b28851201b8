// Similar-shape lookup, mesh sizes and mass properties of bound shapes.
#include "occ/OCC_Internals.h"

#include "GModel.h"
#include "occ/OCCAttributesRTree.h"

#include <BRepGProp.hxx>
#include <BRep_Tool.hxx>
#include <GProp_GProps.hxx>
#include <TopoDS.hxx>
#include <gp_Mat.hxx>

inline namespace shapel {

namespace {
void measure(int dim, const TopoDS_Shape& shape, GProp_GProps& props, bool gaussKronrod)
{
    if (dim == 1)
        BRepGProp::LinearProperties(shape, props);
    else if (dim == 2)
        BRepGProp::SurfaceProperties(shape, props);
    else if (dim == 3) {
        if (gaussKronrod)
            BRepGProp::VolumePropertiesGK(shape, props, 0.001, false, false, false, false);
        else
            BRepGProp::VolumeProperties(shape, props);
    }
}
} // namespace

int OCC_Internals::getoneSimilarShapeTag(int dim, const TopoDS_Shape& shape)
{
    if (_isBound(dim, shape))
        return _find(dim, shape);
    if (dim < 0 || dim > 3)
        return -1;
    std::vector<TopoDS_Shape> similar;
    _attributeTree->getSimilarShapes(dim, shape, similar);
    for (const TopoDS_Shape& s : similar)
        if (_isBound(dim, s))
            return _find(dim, s);
    return -1;
}

std::vector<int> OCC_Internals::getShapeTagsInShapeBounds(int dim, const TopoDS_Shape& shape)
{
    return boundTagsNear(dim, shape, &OCCAttributesRTree::getSimilarShapes);
}

std::vector<int> OCC_Internals::getShapeTagsInShapeBounds_rough(int dim, const TopoDS_Shape& shape)
{
    return boundTagsNear(dim, shape, &OCCAttributesRTree::getSimilarShapes_inbox);
}

std::vector<int> OCC_Internals::boundTagsNear(int dim, const TopoDS_Shape& shape,
                                              SimilarSearch search)
{
    if (_isBound(dim, shape))
        return {_find(dim, shape)};
    std::vector<int> tags;
    std::vector<TopoDS_Shape> similar;
    (_attributeTree->*search)(dim, shape, similar);
    for (const TopoDS_Shape& s : similar)
        if (_isBound(dim, s))
            tags.push_back(_find(dim, s));
    return tags;
}

void OCC_Internals::synchronizeTagsFrom(GModel* other)
{
    OCC_Internals* theirs = other ? other->getOCCInternals() : nullptr;
    if (!theirs)
        return; // nothing to carry the tags from
    for (int i = 1; i <= _vertexIndex.Extent(); ++i) {
        const TopoDS_Shape& v = _vertexIndex(i);
        const int their = theirs->getoneSimilarShapeTag(0, v);
        const int own = _find(0, v);
        if (own > 0 && their > 0)
            _vertexTagsFrom[own] = their;
    }
}

void OCC_Internals::setMeshSize(int dim, int tag, double size)
{
    if (dim != 0 || _tagToVertex.IsEmpty() || !_tagToVertex.IsBound(tag))
        return;
    auto* record = new OCCAttributes(0, _tagToVertex.Find(tag), size);
    _attributeTree->remove(record);
    _attributeTree->insert(record);
}

bool OCC_Internals::getVertex(int tag, double& x, double& y, double& z) const
{
    if (!_tagToVertex.IsBound(tag))
        return false;
    const gp_Pnt p = BRep_Tool::Pnt(TopoDS::Vertex(_tagToVertex.Find(tag)));
    x = p.X();
    y = p.Y();
    z = p.Z();
    return true;
}

bool OCC_Internals::getMass(int dim, int tag, double& mass) const
{
    if (!_isBound(dim, tag))
        return false;
    GProp_GProps props;
    measure(dim, _find(dim, tag), props, false);
    mass = props.Mass();
    return true;
}

bool OCC_Internals::getMass(int dim, TopoDS_Shape shape, double& mass)
{
    GProp_GProps props;
    measure(dim, shape, props, true);
    mass = props.Mass();
    return true;
}

bool OCC_Internals::getCenterOfMass(int dim, int tag, double& x, double& y, double& z) const
{
    if (!_isBound(dim, tag))
        return false;
    GProp_GProps props;
    measure(dim, _find(dim, tag), props, false);
    const gp_Pnt c = props.CentreOfMass();
    x = c.X();
    y = c.Y();
    z = c.Z();
    return true;
}

bool OCC_Internals::getCenterOfMass(int dim, TopoDS_Shape shape, double& x, double& y, double& z)
{
    GProp_GProps props;
    measure(dim, shape, props, true);
    const gp_Pnt c = props.CentreOfMass();
    x = c.X();
    y = c.Y();
    z = c.Z();
    return true;
}

bool OCC_Internals::getMatrixOfInertia(int dim, int tag, std::vector<double>& mat) const
{
    if (!_isBound(dim, tag))
        return false;
    GProp_GProps props;
    measure(dim, _find(dim, tag), props, false);
    const gp_Mat m = props.MatrixOfInertia();
    mat.clear();
    for (int i = 1; i <= 3; ++i)
        for (int j = 1; j <= 3; ++j)
            mat.push_back(m(i, j));
    return true;
}

} // namespace shapel
