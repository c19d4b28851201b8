// Geometry expansion and bounds of a published assembly: the occurrence
// tree walked from the root with composed transforms, every occurrence
// expanded on its own. Transforms are applied term by term in a fixed order
// without fused multiply-add (the build does not contract), so boxes and
// centroids are the same on every machine.
#include "NodeIDs.h"
#include "detail/module_state.h"

#include "JsonText.h"

#include <cmath>
#include <limits>
#include <set>
#include <unordered_map>

namespace kor::cadassembly {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// Grows the box by one point: places 0 to 2 hold the minimum and 3 to 5 the maximum. Once a
// coordinate is NaN it stays NaN, where a plain std::min would quietly drop it.
void addPoint(Box& b, const std::array<double, 3>& p)
{
    for (int k = 0; k < 3; ++k) {
        // NaN propagates: a comparison with NaN is false, so assign NaN explicitly.
        b[k] = (std::isnan(p[k]) || std::isnan(b[k])) ? std::nan("") : std::min(b[k], p[k]);
        b[k + 3] =
            (std::isnan(p[k]) || std::isnan(b[k + 3])) ? std::nan("") : std::max(b[k + 3], p[k]);
    }
}

// Two opposite corners are enough because both boxes lie along the same axes. b must hold at least
// one point: the infinite corners of an empty box would stretch into to infinity.
void addBox(Box& into, const Box& b)
{
    addPoint(into, {b[0], b[1], b[2]});
    addPoint(into, {b[3], b[4], b[5]});
}

// The caller has checked that v holds six values.
Box boxOf(const std::vector<double>& v)
{
    return {v[0], v[1], v[2], v[3], v[4], v[5]};
}

// The caller has checked that v holds twelve values; the copy itself has no bound.
Transform transformOf(const std::vector<double>& v)
{
    Transform t{};
    std::copy(v.begin(), v.end(), t.begin());
    return t;
}

// Walks the tree depth first and appends entities to g. It holds references only, so the manifest
// and the geometry must outlive it.
struct geometryWalk {
    const detail::assemblyManifest& m;
    cadassembly::Geometry& g;

    // Expands one placed definition. Points, curves, faces and bodies are added in that order,
    // because add looks up the children of an entity among those of the dimension below. t maps
    // the definition's coordinates to the root's.
    Error visit(const std::string& definitionID, const std::vector<std::string>& path,
                const Transform& t)
    {
        const auto def = m.definitions.find(definitionID);
        if (def == m.definitions.end())
            return Error::make("missing CAD definition " + definitionID);
        const detail::manifestDefinition& d = def->second;
        // Maps manifest ids to entity ids, one map per dimension. It is new on each visit, so a
        // definition placed twice gives two separate sets of entities and adjacency never crosses
        // between them.
        std::array<std::unordered_map<std::uint64_t, std::int64_t>, 4> local;
        for (const detail::manifestPoint& p : d.points) {
            if (p.position.size() != 3)
                return Error::make("missing CAD point position");
            // A point is given a box of zero size, so add can treat it like the other kinds. Its
            // child list is empty, which keeps add from looking up a dimension below 0.
            const std::vector<double> box = {p.position[0], p.position[1], p.position[2],
                                             p.position[0], p.position[1], p.position[2]};
            if (Error e = add(0, p.pointId, box, p.position, 0, {}, definitionID, path, t, local))
                return e;
        }
        for (const detail::manifestCurve& c : d.curves)
            if (Error e = add(1, c.curveId, c.localBounds, c.centroidMm, c.lengthMm, c.pointIds,
                              definitionID, path, t, local))
                return e;
        for (const detail::manifestFace& f : d.faces)
            if (Error e = add(2, f.faceId, f.localBounds, f.centroidMm, f.areaMm2, f.curveIds,
                              definitionID, path, t, local))
                return e;
        for (const detail::manifestBody& b : d.bodies)
            if (Error e = addBody(b, definitionID, path, t, local))
                return e;
        for (const detail::manifestOccurrence& o : d.children) {
            if (o.localMatrix3x4.size() != 12)
                return Error::make("missing CAD occurrence transform");
            // Each child gets its own copy of the path, so siblings do not see each other's
            // occurrence ids.
            std::vector<std::string> childPath = path;
            childPath.push_back(o.occurrenceId);
            if (Error e =
                    visit(o.definitionId, childPath, compose(t, transformOf(o.localMatrix3x4))))
                return e;
        }
        return Error();
    }

    // Appends one entity of dimension dim with world bounds and centroid. The measure is taken
    // over as it stands; the transform does not scale it.
    Error add(int dim, std::uint64_t id, const std::vector<double>& box,
              const std::vector<double>& centroid, double measure,
              const std::vector<std::uint64_t>& children, const std::string& definitionID,
              const std::vector<std::string>& path, const Transform& t,
              std::array<std::unordered_map<std::uint64_t, std::int64_t>, 4>& local)
    {
        if (box.size() != 6 || centroid.size() != 3)
            return Error::make("missing CAD entity properties " + definitionID + " " +
                               std::to_string(dim) + ":" + std::to_string(id));
        Entity e;
        // Ids start at 1 and follow the position within the dimension: with three curves stored,
        // the next gets id 4 and sits at index 3. markOwner relies on this when it subtracts 1, so
        // entities must not be reordered or removed.
        e.ID = static_cast<std::int64_t>(g.Entities[dim].size()) + 1;
        e.Ref = {path, definitionID, dim, id};
        e.Bounds = cadBounds(boxOf(box), t);
        e.Centroid = transformPoint({centroid[0], centroid[1], centroid[2]}, t);
        e.Measure = measure;
        for (const std::uint64_t child : children) {
            const auto it = local[dim - 1].find(child);
            // A child must have been added earlier in the same visit, otherwise the whole
            // expansion fails.
            if (it == local[dim - 1].end())
                return Error::make("missing CAD adjacency " + definitionID + " " +
                                   std::to_string(dim - 1) + ":" + std::to_string(child));
            e.Children.push_back(it->second);
        }
        local[dim][id] = e.ID;
        g.Entities[dim].push_back(std::move(e));
        return Error();
    }

    // Owners of a body: its faces, their curves and the curves' points, each once.
    void markOwner(const detail::manifestBody& b, const std::string& owner,
                   const std::array<std::unordered_map<std::uint64_t, std::int64_t>, 4>& local)
    {
        // Faces share curves and curves share points, so the same entity is reached several times.
        // The sets let only the first visit add the owner: an edge between two faces of a body
        // gets that body once.
        std::array<std::set<std::int64_t>, 3> marked;
        const auto mark = [&](int dim, std::int64_t id) {
            if (marked[dim].insert(id).second)
                g.Entities[dim][static_cast<std::size_t>(id - 1)].Owners.push_back(owner);
            return g.Entities[dim][static_cast<std::size_t>(id - 1)].Children;
        };
        for (const std::uint64_t faceID : b.faceIds) {
            const auto face = local[2].find(faceID);
            // add has already refused a solid with an unknown face, so this skip matters for the
            // other body kinds, whose face ids are not checked before.
            if (face == local[2].end())
                continue;
            for (const std::int64_t curve : mark(2, face->second))
                for (const std::int64_t point : mark(1, curve))
                    mark(0, point);
        }
    }

    // Only a solid becomes an entity of dimension 3. A body of another kind still marks its faces,
    // curves and points as owned and still widens the overall bounds.
    Error addBody(const detail::manifestBody& b, const std::string& definitionID,
                  const std::vector<std::string>& path, const Transform& t,
                  std::array<std::unordered_map<std::uint64_t, std::int64_t>, 4>& local)
    {
        const bool solid = b.kind == "solid";
        if (solid)
            if (Error e = add(3, b.bodyId, b.localBounds, b.centroidMm, b.volumeMm3, b.faceIds,
                              definitionID, path, t, local))
                return e;
        const std::string owner = bodyInstanceID(path, definitionID, b.bodyId);
        markOwner(b, owner, local);
        // A solid without six values has already failed in add; another body without them just
        // adds nothing to the bounds.
        if (b.localBounds.size() == 6)
            addBox(g.Bounds, cadBounds(boxOf(b.localBounds), t));
        // The last entity is this solid, since add has just appended it and markOwner appends
        // none.
        if (solid)
            g.Entities[3].back().Owners = {owner};
        return Error();
    }
};

// The world box of every body under the root, for Bounds.
Error boundsOf(const detail::assemblyManifest& m, const std::string& definitionID,
               const Transform& t, Box& box)
{
    const auto def = m.definitions.find(definitionID);
    if (def == m.definitions.end())
        return Error::make("CAD assembly definition " + definitionID + " is missing");
    for (const detail::manifestBody& b : def->second.bodies) {
        // Stricter than the walk above: here a body of any kind without a box is an error, as the
        // result would otherwise be too small without a sign of it.
        if (b.localBounds.size() != 6)
            return Error::make("CAD body bounds are missing");
        addBox(box, cadBounds(boxOf(b.localBounds), t));
    }
    for (const detail::manifestOccurrence& o : def->second.children) {
        if (o.localMatrix3x4.size() != 12)
            return Error::make("CAD occurrence transform is missing");
        if (Error e = boundsOf(m, o.definitionId, compose(t, transformOf(o.localMatrix3x4)), box))
            return e;
    }
    return Error();
}

// A failed import that formwright itself reported a stage of: it read the
// source and gave no assembly. A worker that never started reports none.
bool sourceRefused(const taskRecord& record)
{
    return record.Status == detail::kFailed && record.ReasonCode == "assembly_unavailable" &&
           !record.Stage.empty();
}

} // namespace

// The starting value for addPoint: the first point replaces both ends, for it is below plus
// infinity and above minus infinity. A first place still at kInf therefore means that nothing was
// added.
Box emptyBox()
{
    return {kInf, kInf, kInf, -kInf, -kInf, -kInf};
}

// The matrix is stored by rows, four values each, with the translation at places 3, 7 and 11. An
// identity with 10 at place 3 moves (1, 2, 3) to (11, 2, 3). The named partial sums fix the order
// of the additions; regrouping them could change the last bits.
std::array<double, 3> transformPoint(const std::array<double, 3>& p, const Transform& t)
{
    std::array<double, 3> out{};
    for (int j = 0; j < 3; ++j) {
        const double* row = &t[static_cast<std::size_t>(4 * j)];
        const double xy = p[0] * row[0] + p[1] * row[1];
        const double xyz = xy + p[2] * row[2];
        out[j] = xyz + row[3];
    }
    return out;
}

// Transforms all eight corners, because after a rotation the old minimum and maximum corners need
// not be the extremes. The bits of i choose the corner: 5 takes the maximum in x and z and the
// minimum in y. The result encloses the turned box, so it can be larger than the shape itself.
Box cadBounds(const Box& local, const Transform& t)
{
    Box out = emptyBox();
    for (int i = 0; i < 8; ++i) {
        const std::array<double, 3> corner = {(i & 1) ? local[3] : local[0],
                                              (i & 2) ? local[4] : local[1],
                                              (i & 4) ? local[5] : local[2]};
        addPoint(out, transformPoint(corner, t));
    }
    return out;
}

// The result applies local first and parent second. The missing fourth row counts as 0 0 0 1, so
// the parent's translation goes into the last column only: a shift of 10 in x over a local shift
// of 5 gives 15. Swapping the arguments gives a different placement.
Transform compose(const Transform& parent, const Transform& local)
{
    Transform c{};
    for (int j = 0; j < 3; ++j)
        for (int k = 0; k < 4; ++k) {
            const double ab = parent[4 * j + 0] * local[0 + k] + parent[4 * j + 1] * local[4 + k];
            c[4 * j + k] = ab + parent[4 * j + 2] * local[8 + k];
        }
    for (int j = 0; j < 3; ++j)
        c[4 * j + 3] += parent[4 * j + 3];
    return c;
}

Result<Geometry> ExpandGeometry(std::string_view manifest)
{
    const auto parsed = json::parse(manifest);
    if (parsed.err)
        return {{}, parsed.err};
    const auto m = detail::decodeManifest(parsed.value);
    if (m.err)
        return {{}, m.err};
    Geometry g;
    g.Assembly = std::string(json::first_value_text(manifest));
    geometryWalk walk{m.value, g};
    if (Error e = walk.visit(m.value.rootDefinitionId, {}, kIdentity))
        return {{}, e};
    // Only bodies with a box widen Bounds, so loose faces or curves alone still end in this error.
    if (g.Bounds[0] == kInf)
        return {{}, Error::make("CAD geometry has no surfaces")};
    return {std::move(g), Error()};
}

// Ensures the import, waits for a run in progress, then settles on the first that applies: a
// recorded failure, the published assembly, the message of the latest task, or a general error.
Result<Geometry> Module::Geometry(const Context& ctx, const GenerationRef& ref)
{
    if (const auto ensured = Ensure(ctx, ref); ensured.err)
        return {{}, ensured.err};
    const auto source = sources_->Resolve(ctx, ref);
    if (source.err)
        return {{}, source.err};
    const std::string key = detail::runKey(source.value);
    // An error from wait is the caller's context ending, not the outcome of the run. How the run
    // went is read from the checks that follow.
    if (const auto run = activeRunOf(key))
        if (Error e = run->wait(ctx))
            return {{}, e};
    if (const Error failure = recordFailureOf(key))
        return {{}, Error::make("OCCT geometry: " + failure.text())};
    if (detail::assemblyReady(config_, source.value)) {
        const auto read =
            FdReader::open(detail::baseDir(config_, source.value) + "/" + detail::kAssemblyFile);
        if (read.err)
            return {{}, read.err};
        const auto bytes = readAll(*read.value);
        if (bytes.err)
            return {{}, bytes.err};
        if (const auto parsed = json::parse(bytes.value); parsed.err)
            return {{}, parsed.err};
        return ExpandGeometry(bytes.value);
    }
    if (const auto record = latestTask(source.value)) {
        const std::string text = "OCCT geometry: " + record->Message;
        // Only a refused source is chained to errImportFailed, so callers can tell it from other
        // failures while the message stays the same in form.
        return {{},
                sourceRefused(*record) ? Error::chain(text, errImportFailed()) : Error::make(text)};
    }
    return {{}, Error::make("OCCT geometry is unavailable")};
}

const Error& errImportFailed()
{
    static const Error e = Error::make("CAD import failed");
    return e;
}

// Returns a copy made under the lock, so the caller holds nothing that points into the map.
Error Module::recordFailureOf(const std::string& key)
{
    std::lock_guard lock(mu_);
    const auto it = recordFailures_.find(key);
    return it == recordFailures_.end() ? Error() : it->second;
}

// Has three outcomes: a box, an error, or neither. An assembly not yet published, one in a unit
// other than mm and one without bodies all give no box and no error, so callers must test the
// optional as well.
Result<std::optional<Box>> Module::Bounds(const Context& ctx, const GenerationRef& ref)
{
    const auto source = resolveValid(ctx, ref);
    if (source.err)
        return {std::nullopt, source.err};
    const auto read =
        detail::readJSON(detail::baseDir(config_, source.value) + "/" + detail::kAssemblyFile);
    if (read.err)
        return {std::nullopt, read.err.is(errNoSuchFile()) ? Error() : read.err};
    const auto m = detail::decodeManifest(read.value);
    if (m.err)
        return {std::nullopt, m.err};
    if (m.value.lengthUnit != "mm")
        return {std::nullopt, Error()};
    Box box = emptyBox();
    if (Error e = boundsOf(m.value, m.value.rootDefinitionId, kIdentity, box))
        return {std::nullopt, e};
    if (box[0] == kInf)
        return {std::nullopt, Error()};
    return {box, Error()};
}

} // namespace kor::cadassembly
