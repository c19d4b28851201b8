// Mesh generation request: JSON form in the declared member order, the
// lenient decoder (unknown members ignored, wrong types refused), the checks
// and the sizing resolution.
#include "MeshGenerationRequest.h"

#include "JsonDecode.h"
#include "QuotedText.h"

#include <cmath>
#include <functional>
#include <utility>

namespace kor::app {

namespace {

// Starts the message of both failures in parseMeshGenerationRequest, so malformed JSON and members
// of the wrong type reach the caller with the same opening words.
constexpr const char* kDecodeFailed = "decode mesh request failed: ";
constexpr const char* kInvalidGroupName = "invalid physical group name";

// Copies the text without ASCII whitespace at either end and returns an empty string when nothing
// else is in it. Both positions are inclusive, hence the + 1: for "  ab " first is 2 and last is
// 3, which gives a length of 2.
std::string trim(std::string_view s)
{
    const auto first = s.find_first_not_of(" \t\r\n\v\f");
    if (first == std::string_view::npos)
        return {};
    const auto last = s.find_last_not_of(" \t\r\n\v\f");
    return std::string(s.substr(first, last - first + 1));
}

// Keeps the order and any duplicates of the ids. The cast names one integer type, since
// std::int64_t is not long long on every platform.
json::Value intList(const std::vector<std::int64_t>& ids)
{
    json::Value a = json::Value::array();
    for (const std::int64_t id : ids)
        a.push_back(json::Value(static_cast<long long>(id)));
    return a;
}

// Writes three states: true, false, or null when unset. Members::boolean skips null, so an unset
// option reads back as unset and not as false.
json::Value optionalBool(const std::optional<bool>& b)
{
    return b ? json::Value(*b) : json::Value();
}

// An unset list becomes null and a set but empty one becomes [], which Members::list reads back as
// the same two states.
template <class T, class F>
json::Value optionalList(const std::optional<std::vector<T>>& list, F toJSON)
{
    if (!list)
        return json::Value();
    json::Value a = json::Value::array();
    for (const T& item : *list)
        a.push_back(toJSON(item));
    return a;
}

// Leaves the two CAD members out when they carry nothing. An empty cad_entities array is therefore
// dropped on writing, just like a null one.
void setCADReferences(json::Value& v, const std::string& generation, const json::Value& entities)
{
    if (!generation.empty())
        v.set("cad_generation", generation);
    if (entities.is_array() && !entities.items().empty())
        v.set("cad_entities", entities);
}

json::Value localSizeJSON(const meshLocalSize& s)
{
    json::Value v = json::Value::record();
    setCADReferences(v, s.CADGeneration, s.CADEntities);
    v.set("entity_dim", static_cast<long long>(s.EntityDim));
    v.set("entity_ids", intList(s.EntityIDs));
    v.set("size", s.Size);
    return v;
}

json::Value refinementJSON(const meshDistanceRefinement& r)
{
    json::Value v = json::Value::record();
    setCADReferences(v, r.CADGeneration, r.CADEntities);
    v.set("entity_dim", static_cast<long long>(r.EntityDim));
    v.set("entity_ids", intList(r.EntityIDs));
    v.set("size_min", r.SizeMin);
    v.set("size_max", r.SizeMax);
    v.set("dist_min", r.DistMin);
    v.set("dist_max", r.DistMax);
    v.set("sampling", static_cast<long long>(r.Sampling));
    return v;
}

// Boundary layers carry no CAD reference members, unlike local sizes and distance refinements, and
// readBoundaryLayer expects none.
json::Value boundaryLayerJSON(const meshBoundaryLayer& b)
{
    json::Value v = json::Value::record();
    v.set("curves_list", intList(b.CurvesList));
    v.set("edges_list", intList(b.EdgesList));
    v.set("hwall_n", b.HWallN);
    v.set("hfar", b.HFar);
    v.set("thickness", b.Thickness);
    v.set("ratio", b.Ratio);
    v.set("quads", b.Quads);
    return v;
}

json::Value physicalGroupJSON(const meshPhysicalGroup& g)
{
    json::Value v = json::Value::record();
    v.set("entity_dim", static_cast<long long>(g.EntityDim));
    v.set("entity_ids", intList(g.EntityIDs));
    v.set("name", g.Name);
    v.set("tag", static_cast<long long>(g.Tag));
    return v;
}

// Reads the members of one object; absent and null members leave the output
// unchanged, members of another type record the first error.
class Members {
public:
    // Null is accepted like an object without members, so each read on it leaves its default in
    // place. Any other non-object records an error straight away, and get then returns null for
    // each key. The value is held by reference and must outlive this reader.
    Members(const json::Value& v, std::string what) : v_(v), what_(std::move(what))
    {
        if (!v.is_object() && !v.is_null())
            fail("", "object");
    }
    void text(std::string_view key, std::string& out)
    {
        if (const json::Value* m = get(key))
            m->is_string() ? void(out = m->text()) : fail(key, "string");
    }
    // A failure is reported both for a value that is not a number and for a number that as_double
    // gives no value for. The output is written only on success.
    void number(std::string_view key, double& out)
    {
        const json::Value* m = get(key);
        if (!m)
            return;
        const auto d = m->is_number() ? m->as_double() : std::nullopt;
        d ? void(out = *d) : fail(key, "number");
    }
    // The number check comes first, then as_int64 decides whether the value can be taken as a
    // 64-bit integer. An empty result is an error and never a silently changed value.
    void integer(std::string_view key, std::int64_t& out)
    {
        const json::Value* m = get(key);
        if (!m)
            return;
        const auto n = m->is_number() ? m->as_int64() : std::nullopt;
        n ? void(out = *n) : fail(key, "integer");
    }
    void boolean(std::string_view key, bool& out)
    {
        if (const json::Value* m = get(key))
            m->is_bool() ? void(out = m->as_bool()) : fail(key, "boolean");
    }
    // Overload for options that may be unset. An explicit false sets the optional, while an absent
    // or null member leaves it without a value.
    void boolean(std::string_view key, std::optional<bool>& out)
    {
        if (const json::Value* m = get(key))
            m->is_bool() ? void(out = m->as_bool()) : fail(key, "boolean");
    }
    // Appends to the output without clearing it, so callers pass an empty vector. It stops at the
    // first bad item, with the earlier ids already added; null inside the array counts as bad,
    // unlike a null member.
    void integers(std::string_view key, std::vector<std::int64_t>& out)
    {
        const json::Value* m = get(key);
        if (!m)
            return;
        if (!m->is_array())
            return fail(key, "array");
        for (const json::Value& item : m->items()) {
            const auto n = item.is_number() ? item.as_int64() : std::nullopt;
            if (!n)
                return fail(key, "integer array");
            out.push_back(*n);
        }
    }
    // Gives the member without a type check, for callers that decode it themselves. Absent and
    // null both come back as a null pointer, and the result points into the value being read.
    const json::Value* raw(std::string_view key) { return get(key); }
    // Reads each item through its own Members, whose name is extended by the key, so errors in
    // nested members show where they were found. The callback fills one element at a time. A null
    // item passes the constructor check and adds an element with its defaults.
    template <class T>
    void list(std::string_view key, std::optional<std::vector<T>>& out,
              const std::function<void(const json::Value&, T&, Members&)>& read)
    {
        const json::Value* m = get(key);
        if (!m)
            return;
        if (!m->is_array())
            return fail(key, "array");
        // Sets the optional before the loop, so that [] gives a present, empty list and stays
        // distinct from an absent one.
        out.emplace();
        for (const json::Value& item : m->items()) {
            Members inner(item, what_ + "." + std::string(key));
            T element;
            read(item, element, inner);
            // Stops at the first item with an error and hands that error to the outer reader. The
            // items read so far remain in the list, so callers must check err before they use it.
            if (inner.err)
                return void(err = inner.err);
            out->push_back(std::move(element));
        }
    }
    // Records an error only if none is held yet. For a bad size inside local_sizes the text is
    // "cannot decode mesh request.local_sizes.size: expected number"; the index of the item is not
    // part of it. An empty key names the object itself.
    void fail(std::string_view key, const char* want)
    {
        if (!err)
            err = Error::make("cannot decode " +
                              (key.empty() ? what_ : what_ + "." + std::string(key)) +
                              ": expected " + want);
    }

    Error err;

private:
    // The one lookup behind all the readers. Treating null like an absent member here is what lets
    // the nulls written by toJSON be read back as unset.
    const json::Value* get(std::string_view key) const
    {
        if (!v_.is_object())
            return nullptr;
        const json::Value* m = v_.find(key);
        return m && !m->is_null() ? m : nullptr;
    }
    const json::Value& v_;
    std::string what_;
};

// Takes over the cad_entities array as it stands; its items are not examined here, only that it is
// an array.
void readCADReferences(Members& m, std::string& generation, json::Value& entities)
{
    m.text("cad_generation", generation);
    if (const json::Value* e = m.raw("cad_entities")) {
        if (e->is_array())
            entities = *e;
        else
            m.fail("cad_entities", "array");
    }
}

// The first parameter is unused because the fields are read through the Members reader; it is
// there to fit the callback signature of Members::list. The same holds for the three readers
// below.
void readLocalSize(const json::Value&, meshLocalSize& s, Members& m)
{
    readCADReferences(m, s.CADGeneration, s.CADEntities);
    m.integer("entity_dim", s.EntityDim);
    m.integers("entity_ids", s.EntityIDs);
    m.number("size", s.Size);
}

void readRefinement(const json::Value&, meshDistanceRefinement& r, Members& m)
{
    readCADReferences(m, r.CADGeneration, r.CADEntities);
    m.integer("entity_dim", r.EntityDim);
    m.integers("entity_ids", r.EntityIDs);
    m.number("size_min", r.SizeMin);
    m.number("size_max", r.SizeMax);
    m.number("dist_min", r.DistMin);
    m.number("dist_max", r.DistMax);
    m.integer("sampling", r.Sampling);
}

void readBoundaryLayer(const json::Value&, meshBoundaryLayer& b, Members& m)
{
    m.integers("curves_list", b.CurvesList);
    m.integers("edges_list", b.EdgesList);
    m.number("hwall_n", b.HWallN);
    m.number("hfar", b.HFar);
    m.number("thickness", b.Thickness);
    m.number("ratio", b.Ratio);
    m.boolean("quads", b.Quads);
}

void readPhysicalGroup(const json::Value&, meshPhysicalGroup& g, Members& m)
{
    m.integer("entity_dim", g.EntityDim);
    m.integers("entity_ids", g.EntityIDs);
    m.text("name", g.Name);
    m.integer("tag", g.Tag);
}

// The cast matters where char is signed: bytes of 0x80 and above, as in UTF-8 names, would
// otherwise be negative and count as below 0x20. 0x7f is DEL, the one ASCII control character
// outside the low range.
bool hasControlCharacter(std::string_view s)
{
    for (const char c : s)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            return true;
    return false;
}

} // namespace

// Omits the four leading strings when empty and the binding plan when unset. The remaining members
// are always written, with null for options and lists that are unset.
json::Value meshGenerationRequest::toJSON() const
{
    json::Value v = json::Value::record();
    const auto text_if = [&v](const char* key, const std::string& s) {
        if (!s.empty())
            v.set(key, s);
    };
    text_if("cad_generation", CADGeneration);
    text_if("sizing_mode", SizingMode);
    text_if("size_preset", SizePreset);
    text_if("binding_mode", BindingMode);
    if (BindingPlan)
        v.set("binding_plan", BindingPlan->toJSON());
    v.set("output_format", OutputFormat);
    v.set("mesh_dimension", static_cast<long long>(Dimension));
    v.set("global_size", GlobalSize);
    v.set("min_size", MinSize);
    v.set("max_size", MaxSize);
    v.set("mesh_algorithm_2d", static_cast<long long>(Algorithm2D));
    v.set("mesh_algorithm_3d", static_cast<long long>(Algorithm3D));
    v.set("element_order", static_cast<long long>(ElementOrder));
    v.set("smoothing", static_cast<long long>(Smoothing));
    v.set("curvature_elements", static_cast<long long>(CurvatureElements));
    v.set("extend_from_boundary", optionalBool(ExtendFromBoundary));
    v.set("recombine_all", optionalBool(RecombineAll));
    v.set("optimize", optionalBool(Optimize));
    v.set("optimize_netgen", optionalBool(OptimizeNetgen));
    v.set("save_all", optionalBool(SaveAll));
    v.set("local_sizes", optionalList(LocalSizes, localSizeJSON));
    v.set("distance_refinements", optionalList(DistanceRefinements, refinementJSON));
    v.set("boundary_layers", optionalList(BoundaryLayers, boundaryLayerJSON));
    v.set("physical_groups", optionalList(PhysicalGroups, physicalGroupJSON));
    return v;
}

json::Value meshSizeRange::toJSON() const
{
    json::Value v = json::Value::record();
    v.set("global_size", GlobalSize);
    v.set("min_size", MinSize);
    v.set("max_size", MaxSize);
    return v;
}

// Checks types only and leaves ranges and combinations to the validators. Reading continues after
// an error, and the single check at the end discards the partly filled request.
Result<meshGenerationRequest> decodeMeshGenerationRequest(const json::Value& v)
{
    meshGenerationRequest r;
    Members m(v, "mesh request");
    m.text("cad_generation", r.CADGeneration);
    m.text("sizing_mode", r.SizingMode);
    m.text("size_preset", r.SizePreset);
    m.text("binding_mode", r.BindingMode);
    // An absent or null plan leaves BindingPlan unset, which validateMeshGenerationRequest later
    // refuses.
    if (const json::Value* plan = m.raw("binding_plan")) {
        auto decoded = meshbinding::decodeTagPlan(*plan);
        // Keeps an error recorded by an earlier member. Storing the value after a failed decode
        // does no harm, as the whole request is dropped below when m.err is set.
        if (decoded.err && !m.err)
            m.err = decoded.err;
        r.BindingPlan = std::move(decoded.value);
    }
    m.text("output_format", r.OutputFormat);
    m.integer("mesh_dimension", r.Dimension);
    m.number("global_size", r.GlobalSize);
    m.number("min_size", r.MinSize);
    m.number("max_size", r.MaxSize);
    m.integer("mesh_algorithm_2d", r.Algorithm2D);
    m.integer("mesh_algorithm_3d", r.Algorithm3D);
    m.integer("element_order", r.ElementOrder);
    m.integer("smoothing", r.Smoothing);
    m.integer("curvature_elements", r.CurvatureElements);
    m.boolean("extend_from_boundary", r.ExtendFromBoundary);
    m.boolean("recombine_all", r.RecombineAll);
    m.boolean("optimize", r.Optimize);
    m.boolean("optimize_netgen", r.OptimizeNetgen);
    m.boolean("save_all", r.SaveAll);
    // The element type is spelled out because it cannot be deduced from a plain function passed
    // where a std::function is expected.
    m.list<meshLocalSize>("local_sizes", r.LocalSizes, readLocalSize);
    m.list<meshDistanceRefinement>("distance_refinements", r.DistanceRefinements, readRefinement);
    m.list<meshBoundaryLayer>("boundary_layers", r.BoundaryLayers, readBoundaryLayer);
    m.list<meshPhysicalGroup>("physical_groups", r.PhysicalGroups, readPhysicalGroup);
    if (m.err)
        return {{}, m.err};
    return {std::move(r), Error()};
}

// An empty or whitespace-only body yields a request with its defaults, not an error. The result
// has been decoded but not validated.
Result<meshGenerationRequest> parseMeshGenerationRequest(std::string_view raw)
{
    if (trim(raw).empty())
        return {meshGenerationRequest{}, Error()};
    auto value = json::decode_body(raw);
    if (value.err)
        return {{}, Error::make(kDecodeFailed + value.err.text())};
    auto request = decodeMeshGenerationRequest(value.value);
    if (request.err)
        return {{}, Error::make(kDecodeFailed + request.err.text())};
    return request;
}

// The caller supplies the effective tag, as g.Tag may be 0. A blank name with tag 3 becomes
// "group_3"; other names lose only their outer whitespace.
std::string physicalGroupName(const meshPhysicalGroup& group, std::int64_t tag)
{
    std::string name = trim(group.Name);
    return name.empty() ? "group_" + std::to_string(tag) : name;
}

// Checks that no two groups with entities share both effective tag and dimension. Equal tags in
// different dimensions are allowed, while a shared pair is refused even if the names match.
Error validatePhysicalGroupTags(const std::vector<meshPhysicalGroup>& groups)
{
    std::map<std::pair<std::int64_t, std::int64_t>, std::string> seen;
    std::int64_t position = 0;
    for (const meshPhysicalGroup& g : groups) {
        // Counted before the skip, so groups without entities still use up a position: an untagged
        // group after an empty one gets tag 2, not 1.
        ++position;
        if (g.EntityIDs.empty())
            continue;
        // Tests the name before trimming, so a tab or newline at either end is refused too,
        // although physicalGroupName would strip it.
        if (hasControlCharacter(g.Name))
            return Error::make(kInvalidGroupName);
        // Tag 0 means the 1-based position in the list. An explicit tag can collide with it: if
        // the first group has tag 2 and the second has none, both end up with 2.
        const std::int64_t tag = g.Tag != 0 ? g.Tag : position;
        const std::string name = physicalGroupName(g, tag);
        const auto [it, added] = seen.emplace(std::pair(tag, g.EntityDim), name);
        if (!added)
            return Error::make("physical group tag " + std::to_string(tag) + " (entity_dim " +
                               std::to_string(g.EntityDim) + ") is assigned to both " +
                               quoted(it->second) + " and " + quoted(name));
    }
    return Error();
}

// Returns the first problem found. The binding mode must match exactly, so an empty one is
// refused. Distance refinements and sizes are not examined here; they have their own functions
// below.
Error validateMeshGenerationRequest(const meshGenerationRequest& request)
{
    if (request.BindingMode != "cad_bound")
        return Error::make("unsupported binding_mode " + quoted(request.BindingMode));
    if (request.ElementOrder > 1)
        return Error::make("element_order " + std::to_string(request.ElementOrder) +
                           " unsupported: only first-order (1) elements are supported");
    if (!request.BindingPlan)
        return Error::make("cad_bound mesh request is missing its server binding plan");
    // An unset list is checked as an empty one, which passes.
    return validatePhysicalGroupTags(
        request.PhysicalGroups.value_or(std::vector<meshPhysicalGroup>{}));
}

// The index in the messages starts at 0. Entity ids must already be filled in, since CAD entities
// alone do not satisfy the check.
Error validateDistanceRefinements(const std::vector<meshDistanceRefinement>& refinements)
{
    for (std::size_t i = 0; i < refinements.size(); ++i) {
        const meshDistanceRefinement& r = refinements[i];
        const std::string at = "distance_refinements[" + std::to_string(i) + "]: ";
        if (r.EntityDim < 0 || r.EntityDim > 2 || r.EntityIDs.empty())
            return Error::make(at + "select points, curves or surfaces");
        for (const std::int64_t id : r.EntityIDs)
            if (id < 1)
                return Error::make(at + "entity_ids must be positive");
        // Written as conditions that must hold, so a NaN makes them false and is refused. Equal
        // sizes are allowed, but equal distances are not, because the range between them would
        // have no width.
        const bool sizes = r.SizeMin > 0 && r.SizeMin <= r.SizeMax;
        const bool distances = r.DistMin >= 0 && r.DistMin < r.DistMax;
        if (!sizes || !distances || r.Sampling < 0)
            return Error::make(
                at + "require 0 < size_min <= size_max, 0 <= dist_min < dist_max and sampling >= 0 "
                     "(0 = default)");
    }
    return Error();
}

// Derives sizes from the diagonal of the bounding box. A 3 x 4 x 12 box has diagonal 13, so coarse
// is about 1.08, standard 0.65 and fine about 0.41. The minimum of 0 sets no lower limit.
std::optional<std::map<std::string, meshSizeRange>>
modelMeshSizePresets(double xmin, double ymin, double zmin, double xmax, double ymax, double zmax)
{
    const double dx = xmax - xmin, dy = ymax - ymin, dz = zmax - zmin;
    const double d = std::hypot(std::hypot(dx, dy), dz);
    // One or two extents may be zero, as for a flat or straight model, but not all three. !(d > 0)
    // also catches NaN, which d <= 0 would let through.
    if (dx < 0 || dy < 0 || dz < 0 || !(d > 0) || std::isinf(d))
        return std::nullopt;
    return std::map<std::string, meshSizeRange>{
        {"coarse", {d / 12, 0, d / 12}},
        {"standard", {d / 20, 0, d / 20}},
        {"fine", {d / 32, 0, d / 32}},
    };
}

// Works on its own copy of the request and returns it with the sizes filled in. The bounds are the
// three minima followed by the three maxima.
Result<meshGenerationRequest> resolveModelMeshSizing(meshGenerationRequest request,
                                                     const double bounds[6])
{
    // A preset alone names automatic sizing; with a global size beside it the
    // mode is manual, as the mesh settings fill in a missing mode.
    if (request.SizingMode.empty() && !request.SizePreset.empty())
        request.SizingMode = request.GlobalSize > 0 ? "manual" : "auto";
    // With neither a mode nor a preset the request goes back unchanged, without the minimum and
    // maximum check at the end.
    if (request.SizingMode.empty())
        return {std::move(request), Error()};
    // Manual mode keeps the given sizes and ignores any preset, even an unknown name.
    if (request.SizingMode == "manual") {
        if (!(request.GlobalSize > 0))
            return {{}, Error::make("manual mesh sizing requires global_size > 0")};
    } else if (request.SizingMode == "auto") {
        if (request.SizePreset.empty())
            request.SizePreset = "standard";
        const auto presets =
            modelMeshSizePresets(bounds[0], bounds[1], bounds[2], bounds[3], bounds[4], bounds[5]);
        if (!presets)
            return {{}, Error::make("automatic mesh sizing requires non-empty geometry bounds")};
        const auto preset = presets->find(request.SizePreset);
        if (preset == presets->end())
            return {{}, Error::make("unsupported mesh size_preset " + quoted(request.SizePreset))};
        // Automatic mode replaces any global size that was sent along.
        request.GlobalSize = preset->second.GlobalSize;
        // A maximum of 0 counts as unset. It is raised to the minimum where needed, so the check
        // below does not fail on a derived value: with a preset maximum of 0.65 and a minimum of 1
        // it becomes 1. A maximum that was given is kept.
        if (request.MaxSize == 0)
            request.MaxSize = std::max(preset->second.MaxSize, request.MinSize);
    } else {
        return {{}, Error::make("unsupported mesh sizing_mode " + quoted(request.SizingMode))};
    }
    // Applies to both modes. A maximum of 0 means no upper limit here, so a manual request with
    // minimum 0.5 and maximum 0 passes.
    if (request.MinSize < 0 || request.MaxSize < 0 ||
        (request.MaxSize > 0 && request.MinSize > request.MaxSize))
        return {{}, Error::make("mesh sizing requires 0 <= min_size <= max_size")};
    return {std::move(request), Error()};
}

} // namespace kor::app
