// Read-mostly queries of the model: entities by dimension and box, oriented
// boundaries and their closure, the numbering of a 2-D model's outer
// boundary chain, dimension, extent, largest tag, names and selections.
#include "GModel.h"

#include "GEdge.h"
#include "GFace.h"
#include "GRegion.h"
#include "GVertex.h"

#include <cstdio>
#include <cstdlib>
#include <set>

// Answers questions from the model's four entity sets and its name table. getEntities gathers
// entities into one list, which the box filter, the largest tag, the selection and the extent then
// loop over. Boundary queries work on (dimension, tag) pairs instead: getBoundaryTags goes one
// dimension down per call, or straight to vertices, and getBoundaryAndInnerTags chains three such
// calls. Entity state is written by assignBoundaryEdgeIndex_2d and setSelection, the name table by
// removeElementaryName.
inline namespace shapel {

namespace {
constexpr const char* kUnknownRegion = "Unknown model region with tag %d";
constexpr const char* kUnknownFace = "Unknown model face with tag %d";
constexpr const char* kUnknownCurve = "Unknown model curve with tag %d";
constexpr const char* kNoBounds = "Does not support to get bounds for this type of entities.";

using DimTags = std::vector<std::pair<int, int>>;

template <class Set> void append_all(std::vector<GEntity*>& out, const Set& set)
{
    out.insert(out.end(), set.begin(), set.end());
}

// Appends (dim, tag of each entity), signed by the matching orientation.
template <class T>
void append_signed(DimTags& out, int dim, const std::vector<T*>& list,
                   const std::vector<int>& signs, bool oriented)
{
    for (std::size_t k = 0; k < list.size(); ++k) {
        int t = list[k]->tag();
        // A sign list shorter than the entity list leaves the remaining tags positive: tags 4, 7,
        // 9 with signs 1, -1 give 4, -7, 9.
        if (oriented && k < signs.size())
            t *= signs[k];
        out.emplace_back(dim, t);
    }
}

void append_vertices(DimTags& out, const std::vector<GVertex*>& vertices)
{
    for (const GVertex* v : vertices)
        out.emplace_back(0, v->tag());
}

// Makes 5 and -5 the same key, so a curve met from its two sides is found again whatever its sign.
struct AbsLess {
    bool operator()(int a, int b) const { return std::abs(a) < std::abs(b); }
};

// Keeps the entries of odd multiplicity (by absolute tag), each with the
// sign of its first occurrence, in dimension then absolute-tag order.
void combine(DimTags& out)
{
    std::set<int, AbsLess> kept[3];
    for (const auto& [dim, tag] : out) {
        if (dim < 0 || dim > 2)
            continue;
        // A repeated tag toggles its entry. For two surfaces with curves 4, 7 and -4, 9, the
        // second 4 erases the first and 7 and 9 stay, the outline of the pair.
        const auto it = kept[dim].find(tag);
        if (it == kept[dim].end())
            kept[dim].insert(tag);
        else
            kept[dim].erase(it);
    }
    out.clear();
    for (int dim = 0; dim < 3; ++dim)
        for (int tag : kept[dim])
            out.emplace_back(dim, tag);
}

// The comparisons are strict, so an entity that touches the box from within still counts, while
// one that is only partly inside does not.
bool inside(const SBoundingBox3d& e, const SBoundingBox3d& box)
{
    for (int i = 0; i < 3; ++i)
        if (e.MinPt[i] < box.MinPt[i] || e.MaxPt[i] > box.MaxPt[i])
            return false;
    return true;
}
} // namespace

// A dimension outside 0 to 3 selects everything, in order of rising dimension; the previous
// content of the list is dropped.
void GModel::getEntities(std::vector<GEntity*>& entities, int dim) const
{
    entities.clear();
    if (dim == 0 || dim < 0 || dim > 3)
        append_all(entities, vertices);
    if (dim == 1 || dim < 0 || dim > 3)
        append_all(entities, edges);
    if (dim == 2 || dim < 0 || dim > 3)
        append_all(entities, faces);
    if (dim == 3 || dim < 0 || dim > 3)
        append_all(entities, regions);
    entities.shrink_to_fit();
}

void GModel::getEntitiesInBox(std::vector<GEntity*>& entities, const SBoundingBox3d& box,
                              int dim) const
{
    std::vector<GEntity*> all;
    getEntities(all, dim);
    entities.clear();
    for (GEntity* e : all)
        if (inside(e->bounds(false), box))
            entities.push_back(e);
}

// Results are appended to outDimTags, which is not cleared, so with combined set the earlier
// entries take part in the cancelling too. An unknown region, surface or curve is reported and
// makes the result false, but the remaining input is still processed.
bool GModel::getBoundaryTags(const DimTags& inDimTags, DimTags& outDimTags, bool combined,
                             bool oriented, bool recursive)
{
    bool result = true;
    for (const auto& [dim, t] : inDimTags) {
        const int tag = std::abs(t);
        if (dim == 3) {
            GRegion* r = getRegionByTag(tag);
            if (!r) {
                std::printf(kUnknownRegion, tag);
                result = false;
            } else if (recursive) {
                append_vertices(outDimTags, r->vertices());
            } else {
                append_signed(outDimTags, 2, r->faces(), r->faceOrientations(), oriented);
            }
        } else if (dim == 2) {
            GFace* f = getFaceByTag(tag);
            if (!f) {
                std::printf(kUnknownFace, tag);
                result = false;
            } else if (recursive) {
                append_vertices(outDimTags, f->vertices());
            } else {
                append_signed(outDimTags, 1, f->edges(), f->edgeOrientations(), oriented);
            }
        } else if (dim == 1) {
            GEdge* e = getEdgeByTag(tag);
            if (!e) {
                std::printf(kUnknownCurve, tag);
                result = false;
                continue;
            }
            // A negative curve tag means the curve is run backwards: -3 lists the end vertex
            // before the begin vertex. A closed curve lists its one vertex twice, and combining
            // then removes it.
            GVertex* first = t > 0 ? e->getBeginVertex() : e->getEndVertex();
            GVertex* second = t > 0 ? e->getEndVertex() : e->getBeginVertex();
            for (GVertex* v : {first, second})
                if (v)
                    outDimTags.emplace_back(0, v->tag());
        } else if (dim == 0) {
            // A point has no boundary; it stands for itself in a recursive query and adds nothing
            // otherwise.
            if (getVertexByTag(tag) && recursive)
                outDimTags.emplace_back(0, tag);
        }
    }
    if (combined)
        combine(outDimTags);
    return result;
}

bool GModel::getBoundaryAndInnerTags(const DimTags& inDimTags, DimTags& outDimTags, bool oriented)
{
    // Three steps take a region down to its vertices. Combining stays off, since it would cancel
    // the curves shared by neighbouring surfaces, which belong to the closure.
    DimTags b1, b2, b3;
    getBoundaryTags(inDimTags, b1, false, oriented, false);
    getBoundaryTags(b1, b2, false, oriented, false);
    getBoundaryTags(b2, b3, false, oriented, false);
    // The set removes duplicates and sorts by dimension, then signed tag, so with oriented set a
    // curve used both ways stays as 5 and -5.
    std::set<std::pair<int, int>> all(inDimTags.begin(), inDimTags.end());
    for (const DimTags* part : {&b1, &b2, &b3})
        all.insert(part->begin(), part->end());
    outDimTags.assign(all.begin(), all.end());
    return true;
}

// Returns 0 for a closed chain, 1 when the model has regions or no surfaces, 2 without boundary
// curves, 3 when the walk has no usable start vertex and 4 when it breaks off.
int GModel::assignBoundaryEdgeIndex_2d()
{
    if (!regions.empty() || faces.empty())
        return 1;
    std::vector<GEdge*> boundary;
    for (GEdge* e : edges) {
        e->boundaryIndex = -1;
        e->boundaryCount = 0;
        // A curve with exactly one surface is on the boundary. A count of -1 marks it as not yet
        // walked, 0 as not on the boundary; curves of other chains, such as holes, keep -1.
        if (e->faces().size() == 1) {
            boundary.push_back(e);
            e->boundaryIndex = -1;
            e->boundaryCount = -1;
        }
    }
    const int n = static_cast<int>(boundary.size());
    if (n == 0)
        return 2;
    // Walk the chain through the first boundary curve; its members are
    // marked with n while walking and get the chain's length at the end.
    GEdge* first = boundary.front();
    first->boundaryIndex = 0;
    first->boundaryCount = n;
    std::vector<GEdge*> chain{first};
    GVertex* s = first->getBeginVertex();
    GVertex* e = first->getEndVertex();
    if (!s || s->edges().size() == 1)
        return 3;
    int status = 0;
    // The walk leaves from the begin vertex and closes at the end vertex. For a square with curves
    // 1 (A to B), 2 (B to C), 3 (C to D) and 4 (D to A), it starts at A and numbers 1, 4, 3, 2 as
    // 0 to 3. Each step marks a curve as walked, so the loop ends.
    while (s != e) {
        GEdge* next = nullptr;
        for (GEdge* c : s->edges())
            if (c->boundaryCount < 0) {
                next = c;
                break;
            }
        if (!next) {
            status = 4; // the chain ends or branches here
            break;
        }
        next->boundaryIndex = static_cast<int>(chain.size());
        next->boundaryCount = n;
        chain.push_back(next);
        // Takes the far end of the curve, whichever way the curve itself points.
        s = next->getBeginVertex() == s ? next->getEndVertex() : next->getBeginVertex();
        if (!s) {
            status = 4;
            break;
        }
    }
    for (GEdge* c : chain)
        c->boundaryCount = static_cast<int>(chain.size());
    return status;
}

int GModel::getMaxElementaryNumber(int dim) const
{
    std::vector<GEntity*> all;
    getEntities(all, dim < 0 ? -1 : dim);
    int largest = 0;
    for (const GEntity* e : all)
        largest = std::max(largest, std::abs(e->tag()));
    return largest;
}

int GModel::getDim() const
{
    if (!regions.empty())
        return 3;
    if (!faces.empty())
        return 2;
    if (!edges.empty())
        return 1;
    if (!vertices.empty())
        return 0;
    return -1;
}

// A model with only curves and vertices counts as empty here, although getDim returns 1 for it.
bool GModel::empty() const
{
    return faces.empty() && regions.empty();
}

std::string GModel::getElementaryName(int dim, int tag) const
{
    const auto it = elementaryNames.find({dim, tag});
    return it == elementaryNames.end() ? std::string() : it->second;
}

void GModel::removeElementaryName(const std::string& n)
{
    // Goes on from the iterator that erase returns, as the erased one is invalid; each entry with
    // this name goes, whatever its dimension and tag.
    for (auto it = elementaryNames.begin(); it != elementaryNames.end();)
        it = it->second == n ? elementaryNames.erase(it) : std::next(it);
}

void GModel::setSelection(int val)
{
    std::vector<GEntity*> all;
    getEntities(all);
    for (GEntity* e : all)
        e->setSelection(static_cast<char>(val), false);
}

SBoundingBox3d GModel::bounds(bool aroundVisible)
{
    SBoundingBox3d box;
    std::vector<GEntity*> all;
    getEntities(all);
    for (GEntity* e : all) {
        if (aroundVisible && !e->getVisibility())
            continue;
        // Other native types add only their vertices' positions; their higher entities print the
        // message and leave the box unchanged.
        if (e->getNativeType() == GEntity::OpenCascadeModel) {
            box += e->bounds(false);
        } else if (e->dim() == 0) {
            box += static_cast<GVertex*>(e)->xyz();
        } else {
            std::printf("%s", kNoBounds);
        }
    }
    return box;
}

int GModel::buildMesh(int)
{
    return acisInternals && acisBody ? 100 : 1;
}

} // namespace shapel
