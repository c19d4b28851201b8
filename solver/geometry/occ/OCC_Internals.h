// The OpenCASCADE back end of one geometry model: an integer tag per bound
// shape, one numbering per kind (dimension codes -2 shell, -1 wire, 0 vertex,
// 1 edge, 2 face, 3 solid), the largest tag per kind, the bindings removed
// since the last synchronisation, an attribute record per bound vertex,
// edge, face and solid, and the indexed maps of all sub-shapes that
// synchronize fills. Not copyable: it owns its attribute index.
#pragma once

#include <NCollection_DataMap.hxx>
#include <NCollection_IndexedMap.hxx>
#include <TopTools_ShapeMapHasher.hxx>
#include <TopoDS_Edge.hxx>
#include <TopoDS_Face.hxx>
#include <TopoDS_Shape.hxx>
#include <TopoDS_Shell.hxx>
#include <TopoDS_Solid.hxx>
#include <TopoDS_Vertex.hxx>
#include <TopoDS_Wire.hxx>

#include <map>
#include <set>
#include <utility>
#include <vector>

inline namespace shapel {

class GEdge;
class GFace;
class GModel;
class GRegion;
class GVertex;
class OCCAttributesRTree;

class OCC_Internals {
public:
    using ShapeIndex = NCollection_IndexedMap<TopoDS_Shape, TopTools_ShapeMapHasher>;
    using ShapeToTag = NCollection_DataMap<TopoDS_Shape, int, TopTools_ShapeMapHasher>;
    using TagToShape = NCollection_DataMap<int, TopoDS_Shape>;
    using DimTags = std::vector<std::pair<int, int>>;

    OCC_Internals();
    ~OCC_Internals();
    OCC_Internals(const OCC_Internals&) = delete;
    OCC_Internals& operator=(const OCC_Internals&) = delete;

    void reset();
    bool getChanged() const { return _changedFlag; }
    // True while synchronize deletes the entities it removed from the model.
    bool isSynchronizing() const { return _synchronizing; }
    void setMaxTag(int dim, int val);
    int getMaxTag(int dim) const;
    void _recomputeMaxTag(int dim);

    void bind(const TopoDS_Vertex& vertex, int tag, bool recursive = false,
              bool withAttributes = false);
    void bind(const TopoDS_Edge& edge, int tag, bool recursive = false,
              bool withAttributes = false);
    void bind(const TopoDS_Wire& wire, int tag, bool recursive = false,
              bool withAttributes = false);
    void bind(const TopoDS_Face& face, int tag, bool recursive = false,
              bool withAttributes = false);
    void bind(const TopoDS_Shell& shell, int tag, bool recursive = false,
              bool withAttributes = false);
    void bind(const TopoDS_Solid& solid, int tag, bool recursive = false,
              bool withAttributes = false);
    void bind(TopoDS_Shape shape, int dim, int tag, bool recursive = false,
              bool withAttributes = false);
    void unbind(const TopoDS_Vertex& vertex, int tag, bool recursive = false);
    void unbind(const TopoDS_Edge& edge, int tag, bool recursive = false);
    void unbind(const TopoDS_Wire& wire, int tag, bool recursive = false);
    void unbind(const TopoDS_Face& face, int tag, bool recursive = false);
    void unbind(const TopoDS_Shell& shell, int tag, bool recursive = false);
    void unbind(const TopoDS_Solid& solid, int tag, bool recursive = false);
    void unbind(TopoDS_Shape shape, int dim, int tag, bool recursive = false);

    bool _isBound(int dim, int tag) const;
    bool _isBound(int dim, const TopoDS_Shape& shape) const;
    // Raise Standard_NoSuchObject for a kind's unbound tag or shape.
    TopoDS_Shape _find(int dim, int tag) const;
    int _find(int dim, const TopoDS_Shape& shape) const;
    int _getMaxDim() const;
    void _getAllDimTags(DimTags& dimTags, int dim = 99) const;

    // Shape import (sub-shape maps fill the six indexed maps).
    void _multiBind(const TopoDS_Shape& shape, int tag, DimTags& outDimTags,
                    bool onlyHighestDimension, bool recursive = false, bool onlyNew = false,
                    bool withAttributes = false);
    bool importShapes(const TopoDS_Shape* shape, bool onlyHighestDimension, DimTags& outDimTags,
                      bool withAttributes = true);
    void _addShapeToMaps(const TopoDS_Shape& shape);

    // Synchronisation with the model.
    void synchronize(GModel* model);
    GVertex* getVertexForOCCShape(GModel* model, const TopoDS_Vertex& toFind) const;
    GEdge* getEdgeForOCCShape(GModel* model, const TopoDS_Edge& toFind) const;
    GFace* getFaceForOCCShape(GModel* model, const TopoDS_Face& toFind) const;
    GRegion* getRegionForOCCShape(GModel* model, const TopoDS_Solid& toFind) const;

    // Similar shapes, mesh sizes and mass properties.
    int getoneSimilarShapeTag(int dim, const TopoDS_Shape& shape);
    int _getFuzzyTag(int dim, const TopoDS_Shape& shape)
    {
        return getoneSimilarShapeTag(dim, shape);
    }
    std::vector<int> getShapeTagsInShapeBounds(int dim, const TopoDS_Shape& shape);
    std::vector<int> getShapeTagsInShapeBounds_rough(int dim, const TopoDS_Shape& shape);
    void synchronizeTagsFrom(GModel* other);
    void setMeshSize(int dim, int tag, double size);
    bool getVertex(int tag, double& x, double& y, double& z) const;
    bool getMass(int dim, int tag, double& mass) const;
    static bool getMass(int dim, TopoDS_Shape shape, double& mass);
    bool getCenterOfMass(int dim, int tag, double& x, double& y, double& z) const;
    static bool getCenterOfMass(int dim, TopoDS_Shape shape, double& x, double& y, double& z);
    bool getMatrixOfInertia(int dim, int tag, std::vector<double>& mat) const;

    // Read access for the entities and the model.
    OCCAttributesRTree* attributes() const { return _attributeTree; }
    const std::map<int, int>& vertexTagsFrom() const { return _vertexTagsFrom; }
    const std::set<std::pair<int, int>>& removedDimTags() const { return _removedDimTags; }
    const ShapeIndex& vertexIndex() const { return _vertexIndex; }
    const ShapeIndex& edgeIndex() const { return _edgeIndex; }
    const ShapeIndex& faceIndex() const { return _faceIndex; }
    const ShapeIndex& solidIndex() const { return _solidIndex; }

private:
    bool _changedFlag = true;
    int _maxTags[6] = {0, 0, 0, 0, 0, 0};
    ShapeIndex _vertexIndex, _edgeIndex, _wireIndex, _faceIndex, _shellIndex, _solidIndex;
    ShapeToTag _vertexToTag, _edgeToTag, _faceToTag, _solidToTag;
    TagToShape _tagToVertex, _tagToEdge, _tagToFace, _tagToSolid;
    ShapeToTag _wireToTag, _shellToTag;
    TagToShape _tagToWire, _tagToShell;
    std::set<std::pair<int, int>> _removedDimTags;
    OCCAttributesRTree* _attributeTree;
    std::map<int, int> _vertexTagsFrom;
    bool _synchronizing = false;

    ShapeToTag* shapeToTag(int dim);
    TagToShape* tagToShape(int dim);
    const ShapeToTag* shapeToTag(int dim) const;
    const TagToShape* tagToShape(int dim) const;
    void bindShape(int dim, const TopoDS_Shape& shape, int tag, bool recursive,
                   bool withAttributes);
    void unbindShape(int dim, const TopoDS_Shape& shape, int tag, bool recursive);
    using SimilarSearch = void (OCCAttributesRTree::*)(int, const TopoDS_Shape&,
                                                       std::vector<TopoDS_Shape>&);
    // The shape's own tag when bound, else the bound tags the search finds.
    std::vector<int> boundTagsNear(int dim, const TopoDS_Shape& shape, SimilarSearch search);
};

} // namespace shapel
