// Import of a shape's tags and the matching of entities between models that
// hold the same geometry: vertex links, similar shapes by place, topology
// comparison and the topology text.
#include "GModel.h"

#include "GEdge.h"
#include "GFace.h"
#include "GRegion.h"
#include "GVertex.h"
#include "occ/OCC_Internals.h"
#include "yExceptionGeo.h"

#include <Standard_Failure.hxx>
#include <TopoDS_Shape.hxx>

#include <algorithm>
#include <cstdio>

// Matching between models rests on one number per vertex, the tag in its glink, which
// synchronizeTagsFrom sets to that of the vertex at the same place in another model, or to -1.
// isSimilarAsTopModelPart and getSimilarShapeTag compare these links, so the links must be set
// before either is called; importOCCShapeTagsFromModel sets them right after binding its shape.
// getSimilarShapeTag reads links on both sides, so both models must be linked to a common one. The
// rough search, the topology comparison and the text dump use no links.
inline namespace shapel {

namespace {
constexpr int kGeoType = 6;
constexpr int kOccFailureCode = 0;

// Reads only the tag and not the model stored beside it, so callers must know which model the
// links lead to.
int linked_tag(const GVertex* v)
{
    return v->glink().second;
}

template <class List> std::vector<int> tags_of(const List& list)
{
    std::vector<int> out;
    for (const auto* e : list)
        out.push_back(e->tag());
    return out;
}

const TopoDS_Shape* shape_of(const GEntity* e)
{
    return static_cast<const TopoDS_Shape*>(e->getNativePtr());
}
} // namespace

// Answers 1 whenever it returns, even if no link was made. A null shape binds nothing, but the
// vertices are still linked.
int GModel::importOCCShapeTagsFromModel(const TopoDS_Shape* shape, const std::string& modelName)
{
    // Created on demand, since synchronizeTagsFrom gives up when this model has no kernel data.
    if (!occInternals)
        occInternals = new OCC_Internals;
    try {
        if (shape) {
            std::vector<std::pair<int, int>> dimTags;
            occInternals->_multiBind(*shape, -1, dimTags, false, false, false, false);
        }
    } catch (const Standard_Failure& e) {
        throw yExceptionGeo(kGeoType, kOccFailureCode,
                            "GModel::importOCCShapeTagsFromModel: OpenCASCADE exception %s",
                            e.GetMessageString());
    }
    std::printf("imported a TopoDS_Shape to the model %s /n", name.c_str());
    synchronizeTagsFrom(findByName(modelName, ""));
    return 1;
}

// Answers 1 with the links untouched when either model lacks kernel data, else 0, even if some
// vertices found no counterpart.
int GModel::synchronizeTagsFrom(GModel* other)
{
    OCC_Internals* theirs = other ? other->getOCCInternals() : nullptr;
    if (!occInternals || !theirs)
        return 1;
    for (GVertex* v : vertices) {
        const TopoDS_Shape* s =
            v->getNativeType() == GEntity::OpenCascadeModel ? shape_of(v) : nullptr;
        int tag = -1;
        try {
            tag = s ? theirs->_getFuzzyTag(0, *s) : -1;
        } catch (const Standard_Failure&) {
            tag = -1;
        }
        // Written for every vertex, also with -1, so no link from an earlier call survives.
        v->setGLink({other, tag});
    }
    return 0;
}

// Compares this whole model with a single entity of top, hence the demand that the model's own
// dimension equals dim.
bool GModel::isSimilarAsTopModelPart(GModel* top, int dim, int tag)
{
    if (!top || getDim() != dim)
        return false;
    GEntity* e = top->getEntityByTag(dim, tag);
    if (!e)
        return false;
    std::vector<int> a = tags_of(e->vertices()), b;
    for (const GVertex* v : vertices)
        b.push_back(linked_tag(v));
    // Sorting makes the order of vertices irrelevant but keeps duplicates: 7, 3 equals 3, 7, while
    // 3, 3, 7 does not.
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    if (a != b)
        return false;
    // The pair keeps the curve's direction, so (3, 7) and (7, 3) count as different. A missing end
    // vertex gives -1.
    auto ends = [](const GEdge* c) {
        const GVertex* v0 = c->getBeginVertex();
        const GVertex* v1 = c->getEndVertex();
        return std::make_pair(v0 ? linked_tag(v0) : -1, v1 ? linked_tag(v1) : -1);
    };
    std::vector<std::pair<int, int>> p, q;
    for (const GEdge* c : e->edges())
        p.push_back(ends(c));
    for (const GEdge* c : edges)
        q.push_back(ends(c));
    std::sort(p.begin(), p.end());
    std::sort(q.begin(), q.end());
    return p == q;
}

// Narrows the shapes found within the source's bounds first by vertex links, then by bounding box.
// Answers a tag, -1 when nothing fits or the input is unusable, or -2 when several candidates fit
// by links and none of their boxes holds all source vertices.
int GModel::getSimilarShapeTag(GModel* other, int dim, int tag)
{
    if (dim < 0 || dim > 3 || !other || !occInternals)
        return -1;
    GEntity* source = other->getEntityByTag(dim, tag);
    if (!source || source->getNativeType() != GEntity::OpenCascadeModel || !shape_of(source))
        return -1;
    const std::vector<GVertex*> sourceVertices = source->vertices();
    std::vector<int> links;
    for (const GVertex* v : sourceVertices)
        links.push_back(linked_tag(v));
    std::vector<int> candidates;
    try {
        candidates = occInternals->getShapeTagsInShapeBounds(dim, *shape_of(source));
    } catch (const Standard_Failure&) {
        return -1;
    }
    std::vector<GEntity*> matching;
    for (int c : candidates) {
        GEntity* candidate = getEntityByTag(dim, c);
        if (!candidate)
            continue;
        const std::vector<GVertex*> own = candidate->vertices();
        // Without vertices there are no links to test, so the candidate stays possible if the
        // source has vertices. If the source has none either, the box test below would accept
        // anything, so the candidate is dropped.
        if (own.empty()) {
            if (!sourceVertices.empty())
                matching.push_back(candidate);
            continue;
        }
        if (own.size() > sourceVertices.size())
            continue;
        // A subset is enough: with source links 3, 7, 9 and 12, a candidate linked to 3, 7 and 9
        // passes and one linked to 3 and 5 fails.
        const bool linked = std::all_of(own.begin(), own.end(), [&](const GVertex* v) {
            return std::find(links.begin(), links.end(), linked_tag(v)) != links.end();
        });
        if (linked)
            matching.push_back(candidate);
    }
    if (matching.empty())
        return -1;
    // A lone match is accepted without the box test, which serves only to choose between several.
    if (matching.size() == 1)
        return matching[0]->tag();
    for (GEntity* candidate : matching) {
        // Limits are inclusive: with x from 0 to 1, a vertex at 1 is inside and one at 1.01
        // rejects the candidate. The first candidate that holds every source vertex wins.
        const SBoundingBox3d box = candidate->bounds(true);
        const bool holds =
            std::all_of(sourceVertices.begin(), sourceVertices.end(), [&](const GVertex* v) {
                const double p[3] = {v->x(), v->y(), v->z()};
                for (int i = 0; i < 3; ++i)
                    if (p[i] < box.min()[i] || p[i] > box.max()[i])
                        return false;
                return true;
            });
        if (holds)
            return candidate->tag();
    }
    return -2;
}

// Returns the kernel's candidates unfiltered. An empty list can mean no candidate, unusable input
// or an OpenCASCADE failure.
std::vector<int> GModel::getSimilarShapeTag_rough(GModel* other, int dim, int tag)
{
    if (dim < 0 || dim > 3 || !other || !occInternals)
        return {};
    GEntity* source = other->getEntityByTag(dim, tag);
    if (!source || source->getNativeType() != GEntity::OpenCascadeModel || !shape_of(source))
        return {};
    try {
        return occInternals->getShapeTagsInShapeBounds_rough(dim, *shape_of(source));
    } catch (const Standard_Failure&) {
        return {};
    }
}

// Compares tags and their order, never coordinates: faces 1, 2 against 2, 1 is a difference.
bool GModel::isSameTopology(GModel* other)
{
    if (!other)
        return false;
    auto same_tags = [](const auto& a, const auto& b) { return tags_of(a) == tags_of(b); };
    if (!same_tags(regions, other->regions))
        return false;
    // Both lists were just found equal in length, which keeps b in range while only a is tested
    // against its end. The later loops rely on the same check before them.
    for (auto a = regions.begin(), b = other->regions.begin(); a != regions.end(); ++a, ++b)
        if (!same_tags((*a)->faces(), (*b)->faces()))
            return false;
    if (!same_tags(faces, other->faces))
        return false;
    for (auto a = faces.begin(), b = other->faces.begin(); a != faces.end(); ++a, ++b)
        if (!same_tags((*a)->edges(), (*b)->edges()) ||
            !same_tags((*a)->regions(), (*b)->regions()))
            return false;
    if (!same_tags(edges, other->edges))
        return false;
    for (auto a = edges.begin(), b = other->edges.begin(); a != edges.end(); ++a, ++b)
        if (!same_tags((*a)->vertices(), (*b)->vertices()) ||
            !same_tags((*a)->faces(), (*b)->faces()))
            return false;
    if (!same_tags(vertices, other->vertices))
        return false;
    for (auto a = vertices.begin(), b = other->vertices.begin(); a != vertices.end(); ++a, ++b)
        if (!same_tags((*a)->edges(), (*b)->edges()))
            return false;
    return true;
}

// Replaces an existing file. If it cannot be opened, a message is printed and the caller gets no
// other sign.
void GModel::printTopology(const std::string& fileName)
{
    FILE* fp = std::fopen(fileName.c_str(), "w");
    if (!fp) {
        std::printf("Unable to open file '%s'", fileName.c_str());
        return;
    }
    std::fprintf(fp, "vertex { %d }\n", static_cast<int>(vertices.size()));
    for (const GVertex* v : vertices)
        std::fprintf(fp, "%8d %-10.6e %-10.6e %-10.6e\n", v->tag(), v->x(), v->y(), v->z());
    std::fprintf(fp, "\n\nedge { %d }\n", static_cast<int>(edges.size()));
    for (const GEdge* e : edges) {
        const GVertex* v0 = e->getBeginVertex();
        const GVertex* v1 = e->getEndVertex();
        // An absent end vertex is written as 0, which keeps three columns on every edge line.
        std::fprintf(fp, "%8d %8d %8d\n", e->tag(), v0 ? v0->tag() : 0, v1 ? v1->tag() : 0);
    }
    std::fprintf(fp, "\n\nface { %d }\n", static_cast<int>(faces.size()));
    for (GFace* f : faces) {
        const std::vector<GEdge*>& curves = f->edges();
        // The count comes before the tags so a reader knows how many follow: face 4 with curves 1,
        // 2 and 3 gives 4 3 1 2 3. Regions use the same layout.
        std::fprintf(fp, "%8d %8d ", f->tag(), static_cast<int>(curves.size()));
        for (const GEdge* e : curves)
            std::fprintf(fp, "%8d", e->tag());
        std::fprintf(fp, "\n");
    }
    std::fprintf(fp, "\n\nregion { %d }\n", static_cast<int>(regions.size()));
    for (const GRegion* r : regions) {
        const std::vector<GFace*> surfaces = r->faces();
        std::fprintf(fp, "%8d %8d ", r->tag(), static_cast<int>(surfaces.size()));
        for (const GFace* f : surfaces)
            std::fprintf(fp, "%8d", f->tag());
        std::fprintf(fp, "\n");
    }
    std::fprintf(fp, "\n\n");
    std::fclose(fp);
}

} // namespace shapel
