// Synchronising the geometry model with the OpenCASCADE back end.
#include "occ/OCC_Internals.h"

#include "GModel.h"
#include "occ/OCCEdge.h"
#include "occ/OCCFace.h"
#include "occ/OCCRegion.h"
#include "occ/OCCVertex.h"

#include <TopExp.hxx>
#include <TopoDS.hxx>

#include <algorithm>

inline namespace shapel {

void OCC_Internals::synchronize(GModel* model)
{
    // Removals, highest dimension first.
    std::vector<std::pair<int, int>> removed(_removedDimTags.begin(), _removedDimTags.end());
    std::stable_sort(removed.begin(), removed.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    // An entity the model lets go is deleted here (nothing else owns it);
    // its shape is unbound already, so its destructor must not unbind the
    // tag again, which may name another shape by now.
    _synchronizing = true;
    for (const auto& [dim, tag] : removed) {
        GEntity* e = model->getEntityByTag(dim, tag);
        model->remove(dim, tag, false);
        if (e && model->getEntityByTag(dim, tag) != e)
            delete e;
    }
    _synchronizing = false;
    _removedDimTags.clear();

    for (ShapeIndex* m :
         {&_vertexIndex, &_edgeIndex, &_wireIndex, &_faceIndex, &_shellIndex, &_solidIndex})
        m->Clear();
    for (const TagToShape* map : {&_tagToVertex, &_tagToEdge, &_tagToFace, &_tagToSolid})
        for (TagToShape::Iterator it(*map); it.More(); it.Next())
            _addShapeToMaps(it.Value());

    int counter[4];
    for (int dim = 0; dim <= 3; ++dim)
        counter[dim] = std::max(getMaxTag(dim), model->getMaxElementaryNumber(dim));
    // The tag of a map entry: its bound tag, else the next number of its
    // kind; 0 when the model has the bound entity already.
    auto tag_for = [&](int dim, const TopoDS_Shape& s, GEntity* (*existing)(GModel*, int)) {
        if (_isBound(dim, s)) {
            const int tag = _find(dim, s);
            return existing(model, tag) ? 0 : tag;
        }
        return ++counter[dim];
    };

    for (int i = 1; i <= _vertexIndex.Extent(); ++i) {
        const TopoDS_Vertex v = TopoDS::Vertex(_vertexIndex(i));
        const int tag =
            tag_for(0, v, [](GModel* m, int t) -> GEntity* { return m->getVertexByTag(t); });
        if (tag)
            model->add(new OCCVertex(model, tag, v, 1e22));
    }
    for (int i = 1; i <= _edgeIndex.Extent(); ++i) {
        const TopoDS_Edge e = TopoDS::Edge(_edgeIndex(i));
        const int tag =
            tag_for(1, e, [](GModel* m, int t) -> GEntity* { return m->getEdgeByTag(t); });
        if (!tag)
            continue;
        GVertex* v0 = getVertexForOCCShape(model, TopExp::FirstVertex(e));
        GVertex* v1 = getVertexForOCCShape(model, TopExp::LastVertex(e));
        model->add(new OCCEdge(model, e, tag, v0, v1));
    }
    for (int i = 1; i <= _faceIndex.Extent(); ++i) {
        const TopoDS_Face f = TopoDS::Face(_faceIndex(i));
        const int tag =
            tag_for(2, f, [](GModel* m, int t) -> GEntity* { return m->getFaceByTag(t); });
        if (tag)
            model->add(new OCCFace(model, f, tag));
    }
    for (int i = 1; i <= _solidIndex.Extent(); ++i) {
        const TopoDS_Solid s = TopoDS::Solid(_solidIndex(i));
        const int tag =
            tag_for(3, s, [](GModel* m, int t) -> GEntity* { return m->getRegionByTag(t); });
        if (tag)
            model->add(new OCCRegion(model, s, tag));
    }
    _changedFlag = false;
}

GVertex* OCC_Internals::getVertexForOCCShape(GModel* model, const TopoDS_Vertex& toFind) const
{
    return _vertexToTag.IsBound(toFind) ? model->getVertexByTag(_vertexToTag.Find(toFind))
                                        : nullptr;
}

GEdge* OCC_Internals::getEdgeForOCCShape(GModel* model, const TopoDS_Edge& toFind) const
{
    return _edgeToTag.IsBound(toFind) ? model->getEdgeByTag(_edgeToTag.Find(toFind)) : nullptr;
}

GFace* OCC_Internals::getFaceForOCCShape(GModel* model, const TopoDS_Face& toFind) const
{
    return _faceToTag.IsBound(toFind) ? model->getFaceByTag(_faceToTag.Find(toFind)) : nullptr;
}

GRegion* OCC_Internals::getRegionForOCCShape(GModel* model, const TopoDS_Solid& toFind) const
{
    return _solidToTag.IsBound(toFind) ? model->getRegionByTag(_solidToTag.Find(toFind)) : nullptr;
}

} // namespace shapel
