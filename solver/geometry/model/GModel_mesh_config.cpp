// Reading a mesh configuration onto the model: the global size limits, the
// per-vertex sizes (vertexMeshSizes, indexed by vertex tag, grown for tags
// above the vertex count), and the entities' periodic copies and
// transfinite marks. Every setting is rebuilt on each call.
#include "GModel.h"

#include "GEdge.h"
#include "GFace.h"
#include "GRegion.h"
#include "GVertex.h"
#include "detail/vertex_sizes.h"
#include "yExceptionGeo.h"

#include "yMeshConfiguration.h"

#include <utility>
#include <vector>

// Turns a configuration object into settings stored on the model and its entities, in one pass
// over the item list. readMeshConfig first replaces the global values and clears earlier copies
// and marks, then decodes the items in order and hands copies to the chain and surface matching
// methods. A copy that cannot be matched, or a region of the wrong shape, ends the call with an
// exception, and what the items before it set stays in place.
inline namespace shapel {

namespace {
constexpr int kGeoTypeMeshConfig = 6;
constexpr int kBadCurveCopy = 1010002;
constexpr int kBadSurfaceCopy = 1010005;
constexpr int kBadTransfinite = 1010006;
constexpr const char* kBadCurveCopyText = "Invalid mesh copyedge configuration.";
constexpr const char* kBadSurfaceCopyText = "Invalid mesh copyface configuration.";
constexpr const char* kBadTransfiniteText =
    "Invalid transfinite mesh configuration. Only support the region with 6 faces and 8 vertices.";
constexpr double kNoSizeMeshConfig = 1e22;

enum ItemKind { kSize = 0, kCurveCopy = 1, kSurfaceCopy = 2, kTransfinite = 4, kIgnored = -1 };

// The type is a one-character string whose character code is the kind itself, not a digit: code 1
// is a curve copy, while the text "1" has code 49 and is ignored.
ItemKind kind_of(const KOR::yMeshConfigurationItem& item)
{
    if (item.type.size() != 1)
        return kIgnored;
    switch (item.type.front().unicode()) {
    case kSize:
        return kSize;
    case kCurveCopy:
        return kCurveCopy;
    case kSurfaceCopy:
        return kSurfaceCopy;
    case kTransfinite:
        return kTransfinite;
    default:
        return kIgnored;
    }
}

std::vector<int> to_vector(const QList<int>& tags)
{
    return std::vector<int>(tags.begin(), tags.end());
}

void reset_entities(GModel& m)
{
    for (GEdge* e : m.getEdges()) {
        // An entity that is its own master copies nothing, so this undoes the pairs of an earlier
        // configuration.
        e->setMeshMaster(e, 1);
        e->transfiniteFlag = false;
    }
    for (GFace* f : m.getFaces()) {
        f->setMeshMaster(f, {});
        f->transfiniteFlag = false;
    }
    for (GRegion* r : m.getRegions()) {
        r->transfiniteFlag = false;
        r->transfiniteCorners.clear();
    }
}
} // namespace

int GModel::readMeshConfig(KOR::yMeshConfiguration* configuration)
{
    if (!configuration)
        return 1;
    meshDirectory = configuration->directory.toStdString();
    meshName = configuration->name.toStdString();
    meshSizeMax = configuration->maxSize.toDouble();
    // A maximum of 0 means no limit and becomes 1e22; a minimum of 0 can stay as it is.
    if (meshSizeMax == 0.0)
        meshSizeMax = kNoSizeMeshConfig;
    meshSizeMin = configuration->minSize.toDouble();
    // One slot more than the count lets tags serve as indices: 5 vertices give slots 0 to 5.
    vertexMeshSizes.assign(getNumVertices() + 1, 0.0);
    reset_entities(*this);

    const QList<KOR::yMeshConfigurationItem> items = configuration->items;
    for (const KOR::yMeshConfigurationItem& item : items) {
        const std::vector<int> first = to_vector(item.firstTags),
                               second = to_vector(item.secondTags);
        const ItemKind kind = kind_of(item);
        if (kind == kSize) {
            std::vector<std::pair<int, int>> pairs, points;
            // Item dimensions are one above the geometric ones: with dimension 3, tag 7 becomes
            // the pair (2, 7), a surface.
            for (int tag : first)
                pairs.emplace_back(item.dimension - 1, tag);
            getBoundaryTags(pairs, points, false, false, true);
            shapel_detail::set_smaller_sizes(vertexMeshSizes, points, item.value.toDouble());
        } else if (kind == kCurveCopy && item.dimension == 2 && !first.empty() && !second.empty()) {
            std::vector<std::pair<int, int>> pairs;
            // The first tags end up as slaves here, because setMeshEdgeCopy reads each pair as
            // slave, master; in the surface branch below the first tags are the masters.
            if (MatchingTwoBoundaryEdgeChains(first, second, pairs) != 0)
                throw yExceptionGeo(kGeoTypeMeshConfig, kBadCurveCopy, "%s", kBadCurveCopyText);
            setMeshEdgeCopy(pairs);
        } else if (kind == kSurfaceCopy && item.dimension == 3 && !first.empty() &&
                   !second.empty()) {
            std::vector<std::pair<int, int>> pairs;
            std::vector<double> transform;
            if (MatchingMasterSlaveFaces(first, second, pairs, transform) != 0)
                throw yExceptionGeo(kGeoTypeMeshConfig, kBadSurfaceCopy, "%s", kBadSurfaceCopyText);
            setMeshFaceCopy(pairs, transform);
        } else if (kind == kTransfinite && item.dimension == 4) {
            for (int tag : first) {
                GRegion* r = getRegionByTag(tag);
                // Regions are checked one at a time, so those earlier in the list are already
                // marked when a later one throws.
                if (!r || r->faces().size() != 6 || r->vertices().size() != 8)
                    throw yExceptionGeo(kGeoTypeMeshConfig, kBadTransfinite, "%s",
                                        kBadTransfiniteText);
                r->transfiniteFlag = true;
                r->transfiniteSize = item.value.toDouble();
            }
        } else if (kind == kTransfinite && item.dimension == 3) {
            // An unknown surface tag is skipped, whereas an unknown region tag throws.
            for (int tag : first)
                if (GFace* f = getFaceByTag(tag)) {
                    f->transfiniteFlag = true;
                    f->transfiniteSize = item.value.toDouble();
                }
        }
    }
    return 0;
}

} // namespace shapel
