// The attribute index of the OpenCASCADE back end: it owns every record
// inserted and finds records again by place. A record is keyed by a cube of
// half-side `tolerance` around the centre of its shape's bounding box, in
// the R-tree of its dimension (0 to 3); other dimensions are owned only.
// Not copyable: it owns its trees and records.
#pragma once

#include "occ/OCCAttributes.h"
#include "occ/RTree.h"

#include <string>
#include <vector>

inline namespace shapel {

class OCCAttributesRTree {
public:
    using Tree = RTree<OCCAttributes*, double, 3, 8, 4>;

    explicit OCCAttributesRTree(double tolerance = 1e-8);
    ~OCCAttributesRTree();
    OCCAttributesRTree(const OCCAttributesRTree&) = delete;
    OCCAttributesRTree& operator=(const OCCAttributesRTree&) = delete;

    void clear();
    // Takes ownership of the record, whatever follows.
    void insert(OCCAttributes* v);
    // Takes out of the index every record at the record's place; all stay owned.
    void remove(OCCAttributes* v);
    double getMeshSize(int dim, const TopoDS_Shape& shape);
    void getLabels(int dim, const TopoDS_Shape& shape, std::vector<std::string>& labels);
    bool getColor(int dim, const TopoDS_Shape& shape, unsigned int& color, unsigned int& boundary);
    // Append the shapes of the records near the shape, in search order.
    void getSimilarShapes(int dim, const TopoDS_Shape& shape, std::vector<TopoDS_Shape>& other);
    void getSimilarShapes_inbox(int dim, const TopoDS_Shape& shape,
                                std::vector<TopoDS_Shape>& other);
    // Writes the point mesh sizes as a text view; standard output for an empty name.
    void print(const std::string& fileName = "");

    static bool rtree_callback(OCCAttributes* v, void* ctx);

    std::size_t size() const { return allAttributes.size(); }

private:
    Tree* dimTrees[4];
    std::vector<OCCAttributes*> allAttributes;
    double tolerance;

    void _find(int dim, const TopoDS_Shape& shape, std::vector<OCCAttributes*>& attr,
               bool requireMeshSize, bool requireLabel, bool requireColor, bool allMatches);
    void _find_inbox(int dim, const TopoDS_Shape& shape, std::vector<OCCAttributes*>& attr,
                     bool requireMeshSize, bool requireLabel, bool requireColor, bool allMatches);
};

} // namespace shapel
