/*
 * Stores attribute records by where their shapes lie and looks them up for a query shape.
 * Insertion and removal both reduce a shape to a tiny cube at its box centre, while a search takes
 * the query's whole box, so a hit means that a record's centre lies in or next to that box. The
 * getters pass through _find, which filters by the attribute wanted and prefers the identical
 * shape, or through _find_inbox, which also tests the record's full box. The trees hold plain
 * pointers into the records kept in allAttributes, so a record must leave the trees before it is
 * freed.
 */
#include "occ/OCCAttributesRTree.h"

#include <BRepBndLib.hxx>
#include <BRep_Tool.hxx>
#include <Bnd_Box.hxx>
#include <Standard_Failure.hxx>
#include <TopoDS.hxx>
#include <gp_Pnt.hxx>

#include <algorithm>
#include <cstdio>

inline namespace shapel {

namespace {
constexpr const char* kOccException = "OpenCASCADE exception %s";

// The shape's box, triangulations used or not; false (after printing
// voidMessage or the failure) when there is none.
bool shape_box(const TopoDS_Shape& shape, bool useTriangulation, const char* voidMessage,
               double lo[3], double hi[3])
{
    Bnd_Box box;
    try {
        // A null shape or one without geometry adds nothing and leaves the box void; OpenCASCADE
        // failures are caught below, so callers see just false.
        BRepBndLib::Add(shape, box, useTriangulation);
        if (box.IsVoid()) {
            std::printf("%s", voidMessage);
            return false;
        }
        box.Get(lo[0], lo[1], lo[2], hi[0], hi[1], hi[2]);
    } catch (const Standard_Failure& e) {
        std::printf(kOccException, e.GetMessageString());
        return false;
    }
    return true;
}

// Shrinks the shape's box to its centre: a box from 0 to 10 along an axis becomes 5 - tolerance to
// 5 + tolerance. Insert and remove must share this key, or a record could not be found again for
// removal.
bool centre_cube(const TopoDS_Shape& shape, double tolerance, const char* voidMessage, double lo[3],
                 double hi[3])
{
    if (!shape_box(shape, true, voidMessage, lo, hi))
        return false;
    for (int i = 0; i < 3; ++i) {
        const double c = 0.5 * (lo[i] + hi[i]);
        lo[i] = c - tolerance;
        hi[i] = c + tolerance;
    }
    return true;
}

bool indexed_dim(int dim)
{
    return dim >= 0 && dim <= 3;
}
} // namespace

OCCAttributesRTree::OCCAttributesRTree(double tol) : tolerance(tol)
{
    for (Tree*& t : dimTrees)
        t = new Tree;
    allAttributes.reserve(1024);
}

OCCAttributesRTree::~OCCAttributesRTree()
{
    // Frees the records first; deleting the trees alone would leave them allocated.
    clear();
    for (Tree* t : dimTrees)
        delete t;
}

void OCCAttributesRTree::clear()
{
    // The trees are emptied before the records are deleted, so that no tree keeps a dangling
    // pointer. They stay allocated and can be filled again.
    for (Tree* t : dimTrees)
        t->RemoveAll();
    for (OCCAttributes* a : allAttributes)
        delete a;
    allAttributes.clear();
}

// Gathers hits in the vector behind ctx. Returning true lets the search go on; false would end it
// at the first hit.
bool OCCAttributesRTree::rtree_callback(OCCAttributes* v, void* ctx)
{
    static_cast<std::vector<OCCAttributes*>*>(ctx)->push_back(v);
    return true;
}

// The record must come from new and be inserted once, since clear deletes each entry of the list.
// It is listed before the early returns, so a record with an unindexed dimension or a void box is
// still freed, though searches do not find it.
void OCCAttributesRTree::insert(OCCAttributes* v)
{
    allAttributes.push_back(v);
    if (!indexed_dim(v->getDim()))
        return;
    double lo[3], hi[3];
    if (!centre_cube(v->getShape(), tolerance,
                     "Inserting (null or degenerate) shape with void bounding box", lo, hi))
        return;
    dimTrees[v->getDim()]->Insert(lo, hi, v);
}

// The place is worked out afresh from v's shape, so the shape must still have the box centre it
// had at insertion.
void OCCAttributesRTree::remove(OCCAttributes* v)
{
    if (!indexed_dim(v->getDim()))
        return;
    double lo[3], hi[3];
    if (!centre_cube(v->getShape(), tolerance,
                     "Removing (null or degenerate) shape with void bounding box", lo, hi))
        return;
    Tree* tree = dimTrees[v->getDim()];
    // The hits are collected first because removing entries during the search would change the
    // tree being walked.
    std::vector<OCCAttributes*> found;
    tree->Search(lo, hi, [&](OCCAttributes* a) { return rtree_callback(a, &found); });
    for (OCCAttributes* a : found)
        tree->Remove(lo, hi, a);
}

// Replaces attr with the records whose centre cube meets the query's box widened by the tolerance.
// For a query box from 0 to 10, a record reaching from -100 to 110 is a hit, since its centre is
// 5. Without allMatches, a passing record of the same shape is returned alone; if there is none,
// the passing neighbours are all returned.
void OCCAttributesRTree::_find(int dim, const TopoDS_Shape& shape,
                               std::vector<OCCAttributes*>& attr, bool requireMeshSize,
                               bool requireLabel, bool requireColor, bool allMatches)
{
    attr.clear();
    if (!indexed_dim(dim))
        return;
    double lo[3], hi[3];
    if (!shape_box(shape, true, "Searching for (null or degenerate) shape with void bounding box",
                   lo, hi))
        return;
    for (int i = 0; i < 3; ++i) {
        lo[i] -= tolerance;
        hi[i] += tolerance;
    }
    std::vector<OCCAttributes*> candidates;
    dimTrees[dim]->Search(lo, hi, [&](OCCAttributes* a) { return rtree_callback(a, &candidates); });
    std::vector<OCCAttributes*> passing;
    for (OCCAttributes* a : candidates) {
        if (requireMeshSize && a->getMeshSize() == OCCAttributes::kNoMeshSize)
            continue;
        if (requireLabel && a->getLabel().empty())
            continue;
        if (requireColor && a->getColor().empty())
            continue;
        passing.push_back(a);
    }
    // The filters have run by now, so an identical shape that lacks the wanted attribute does not
    // hide a neighbour that has it. IsSame ignores orientation, so a reversed shape still matches.
    if (!allMatches)
        for (OCCAttributes* a : passing)
            if (a->getShape().IsSame(shape)) {
                attr.push_back(a);
                return;
            }
    attr = std::move(passing);
}

// Narrows the hits of _find to records whose whole box, not just its centre, lies within the
// query's box widened by the tolerance.
void OCCAttributesRTree::_find_inbox(int dim, const TopoDS_Shape& shape,
                                     std::vector<OCCAttributes*>& attr, bool requireMeshSize,
                                     bool requireLabel, bool requireColor, bool allMatches)
{
    std::vector<OCCAttributes*> found;
    _find(dim, shape, found, requireMeshSize, requireLabel, requireColor, allMatches);
    attr.clear();
    if (found.empty())
        return;
    // A lone identical shape needs no box test.
    if (!allMatches && found.size() == 1 && found[0]->getShape().IsSame(shape)) {
        attr = found;
        return;
    }
    double qlo[3], qhi[3];
    // The query's box was taken by _find already: it cannot fail here.
    if (!shape_box(shape, true, "", qlo, qhi))
        return;
    for (OCCAttributes* a : found) {
        double lo[3], hi[3];
        // The record's box is taken without triangulations, while the query's box may use them. A
        // record without a box is skipped silently, as the message is empty.
        if (!shape_box(a->getShape(), false, "", lo, hi))
            continue;
        bool inside = true;
        // With a query from 0 to 10, a record from 2 to 12 has its centre 7 inside and was found,
        // but is dropped here because 12 exceeds 10 + tolerance.
        for (int i = 0; i < 3 && inside; ++i)
            inside = lo[i] > qlo[i] - tolerance && hi[i] < qhi[i] + tolerance;
        if (inside)
            attr.push_back(a);
    }
}

// Takes the first usable size in search order, not the smallest, when no identical shape carries
// one. The result kNoMeshSize means none was found.
double OCCAttributesRTree::getMeshSize(int dim, const TopoDS_Shape& shape)
{
    std::vector<OCCAttributes*> attr;
    _find(dim, shape, attr, true, false, false, false);
    for (OCCAttributes* a : attr)
        if (a->getMeshSize() < OCCAttributes::kNoMeshSize)
            return a->getMeshSize();
    return OCCAttributes::kNoMeshSize;
}

// An identical labelled shape gives its label alone; otherwise the labels of the neighbours are
// listed, with repeats kept.
void OCCAttributesRTree::getLabels(int dim, const TopoDS_Shape& shape,
                                   std::vector<std::string>& labels)
{
    labels.clear();
    std::vector<OCCAttributes*> attr;
    _find(dim, shape, attr, false, true, false, false);
    for (OCCAttributes* a : attr)
        if (!a->getLabel().empty())
            labels.push_back(a->getLabel());
}

// On false, color and boundary keep their former values.
bool OCCAttributesRTree::getColor(int dim, const TopoDS_Shape& shape, unsigned int& color,
                                  unsigned int& boundary)
{
    std::vector<OCCAttributes*> attr;
    _find(dim, shape, attr, false, false, true, false);
    for (OCCAttributes* a : attr) {
        const std::vector<double>& c = a->getColor();
        if (c.size() < 3)
            continue;
        unsigned int rgb[3];
        for (int i = 0; i < 3; ++i) {
            // Truncate toward zero, then clamp (a double outside int range
            // is clamped before the conversion).
            const double scaled = std::clamp(c[i] * 255.0, -1.0, 256.0);
            rgb[i] = static_cast<unsigned int>(std::clamp(static_cast<int>(scaled), 0, 255));
        }
        // Packs red, green, blue and a fixed alpha of 255 from the high byte down; the record's
        // own alpha is not used. The colour (1, 0.5, 0) gives 255, 127, 0 and so 0xFF7F00FF.
        color = (rgb[0] << 24) | (rgb[1] << 16) | (rgb[2] << 8) | 255u;
        // A fifth component exists only if the record was built with a nonzero extra value, so 0
        // stands for none.
        boundary = c.size() == 5 ? static_cast<unsigned int>(static_cast<int>(c[4])) : 0u;
        return true;
    }
    return false;
}

// Appends without clearing other, and the query shape itself is among the results if it is
// indexed.
void OCCAttributesRTree::getSimilarShapes(int dim, const TopoDS_Shape& shape,
                                          std::vector<TopoDS_Shape>& other)
{
    std::vector<OCCAttributes*> attr;
    _find(dim, shape, attr, false, false, false, true);
    for (OCCAttributes* a : attr)
        if (!a->getShape().IsNull())
            other.push_back(a->getShape());
}

void OCCAttributesRTree::getSimilarShapes_inbox(int dim, const TopoDS_Shape& shape,
                                                std::vector<TopoDS_Shape>& other)
{
    std::vector<OCCAttributes*> attr;
    _find_inbox(dim, shape, attr, false, false, false, true);
    for (OCCAttributes* a : attr)
        if (!a->getShape().IsNull())
            other.push_back(a->getShape());
}

void OCCAttributesRTree::print(const std::string& fileName)
{
    FILE* fp = stdout;
    if (!fileName.empty()) {
        fp = std::fopen(fileName.c_str(), "w");
        if (!fp) {
            std::printf("Could not open file '%s'", fileName.c_str());
            return;
        }
    }
    std::fprintf(fp, "View(\"rtree mesh sizes\"){\n");
    // Walks the owned records rather than the trees, so records taken out by remove are still
    // written.
    for (OCCAttributes* a : allAttributes) {
        if (a->getDim() != 0 || a->getMeshSize() == OCCAttributes::kNoMeshSize)
            continue;
        const TopoDS_Shape s = a->getShape();
        if (s.IsNull() || s.ShapeType() != TopAbs_VERTEX)
            continue;
        const gp_Pnt p = BRep_Tool::Pnt(TopoDS::Vertex(s));
        std::fprintf(fp, "SP(%g,%g,%g){%g};\n", p.X(), p.Y(), p.Z(), a->getMeshSize());
    }
    std::fprintf(fp, "};\n");
    // Standard output is not this method's to close.
    if (fp != stdout)
        std::fclose(fp);
}

} // namespace shapel
