// Prepare: the next CAD edit document from a stored one and one edit
// request, with the normalization of operation lists, the planar rule of 2-D
// models and the topology rule of face and edge picks.
#include "CadEditDocument.h"

#include "JsonDecode.h"
#include "JsonText.h"

#include <cmath>
#include <map>
#include <set>

namespace kor::cadedit {

namespace {

// Prepare also returns this error for a request with too many operations, not just for a stored
// document with a bad cursor or schema version.
const Error kInvalidHistory = Error::make("invalid CAD document history");
// One object with static lifetime, which is what lets ErrDocumentChanged return a reference.
const Error kDocumentChanged = Error::make("CAD document changed; reload before editing");

// Used here only to test for blank text; ids and names are stored as they came. The ids "a" and "
// a" therefore count as two different ids.
std::string trimmed(const std::string& s)
{
    const auto first = s.find_first_not_of(" \t\r\n\v\f");
    if (first == std::string::npos)
        return {};
    const auto last = s.find_last_not_of(" \t\r\n\v\f");
    return s.substr(first, last - first + 1);
}

// Every number of v passed through a double (objects already come back
// from the reader with sorted keys); false for a number no double holds.
bool numbersThroughDouble(json::Value& v)
{
    // Storing every number as a double makes spellings such as 1 and 1.0 the same value, so a
    // respelled operation does not count as changed. The price is precision in large integers:
    // 9007199254740993 becomes 9007199254740992.
    switch (v.kind()) {
    case json::Value::Kind::Number: {
        const auto x = v.as_double();
        // Covers both ways an oversized literal such as 1e400 can show up, as no value or as an
        // infinity.
        if (!x || !std::isfinite(*x))
            return false;
        v = json::Value(*x);
        return true;
    }
    case json::Value::Kind::Array:
        for (json::Value& item : v.items())
            if (!numbersThroughDouble(item))
                return false;
        return true;
    case json::Value::Kind::Object:
        for (auto& m : v.members())
            if (!numbersThroughDouble(m.second))
                return false;
        return true;
    default:
        return true;
    }
}

// One operation decoded in the normalized form; nullopt when it is not a
// JSON object.
std::optional<json::Value> decodeOperation(const std::string& text)
{
    auto parsed = json::parse(text);
    // Broken JSON, a non-object and an unusable number all end in nullopt. A false return may
    // leave the value half converted, which does no harm because it is dropped here.
    if (parsed.err || !parsed.value.is_object() || !numbersThroughDouble(parsed.value))
        return std::nullopt;
    return std::move(parsed.value);
}

// A missing member and one of another type both read as empty text. That is how normalize refuses
// an operation with "id": 7, since its id then looks blank.
std::string textMember(const json::Value& op, std::string_view key)
{
    const json::Value* v = op.find(key);
    return v && v->is_string() ? v->text() : std::string();
}

// The planar rule's typed read of one operation's members.
struct PlanarFields {
    // Lists stay empty and count stays 0 when the operation lacks them. The planar checks want
    // exactly three numbers and a count of at least 2, so a missing member fails where its kind
    // needs it.
    std::string kind;
    bool hasProfile = false;
    std::vector<double> profileOrigin, profileNormal, profileXAxis;
    std::vector<double> offset, origin, axis;
    std::int64_t count = 0;
};

Error typeError(const std::string& path, const json::Value& v, const char* want)
{
    return Error::make("json: cannot unmarshal " + std::string(json::kind_name(v)) +
                       " into planar operation field \"" + path + "\" of type " + want);
}

// An absent or null list is no error and leaves out as it was. A null item counts as 0, so [5,
// null, null] reads as 5, 0, 0 and would pass as an offset in the plane.
Error readNumbers(const json::Value& obj, const char* key, const std::string& path,
                  std::vector<double>& out)
{
    const json::Value* v = obj.find(key);
    if (!v || v->is_null())
        return Error();
    if (!v->is_array())
        return typeError(path, *v, "[]float64");
    for (const json::Value& item : v->items()) {
        if (item.is_null()) {
            out.push_back(0);
            continue;
        }
        const auto x = item.as_double();
        if (!item.is_number() || !x)
            return typeError(path, item, "float64");
        out.push_back(*x);
    }
    return Error();
}

// Every field is type-checked whatever the kind is, so a "union" with a text offset is refused
// although union does not use one. The first mismatch in reading order is the one reported.
Result<PlanarFields> readPlanarFields(const json::Value& op)
{
    PlanarFields p;
    p.kind = textMember(op, "kind");
    // textMember has already turned a non-string kind into empty text; this check reports it as a
    // type error instead of an unavailable operation.
    if (const json::Value* k = op.find("kind"); k && !k->is_null() && !k->is_string())
        return {{}, typeError("kind", *k, "string")};
    if (const json::Value* profile = op.find("profile"); profile && !profile->is_null()) {
        if (!profile->is_object())
            return {{}, typeError("profile", *profile, "object")};
        p.hasProfile = true;
        if (Error e = readNumbers(*profile, "origin", "profile.origin", p.profileOrigin))
            return {{}, e};
        if (Error e = readNumbers(*profile, "normal", "profile.normal", p.profileNormal))
            return {{}, e};
        if (Error e = readNumbers(*profile, "x_axis", "profile.x_axis", p.profileXAxis))
            return {{}, e};
    }
    if (Error e = readNumbers(op, "offset", "offset", p.offset))
        return {{}, e};
    if (Error e = readNumbers(op, "origin", "origin", p.origin))
        return {{}, e};
    if (Error e = readNumbers(op, "axis", "axis", p.axis))
        return {{}, e};
    if (const json::Value* c = op.find("count"); c && !c->is_null()) {
        const auto n = c->as_int64();
        if (!c->is_number() || !n)
            return {{}, typeError("count", *c, "int")};
        p.count = *n;
    }
    return {std::move(p), Error()};
}

// The length is part of the rule: [3, 4, 0] passes, while [3, 4] and an absent list do not.
bool thirdIsZero(const std::vector<double>& v)
{
    return v.size() == 3 && v[2] == 0;
}

// Compares without tolerance or scaling, so an axis of [0, 0, 2] or [0, 0, -1] does not match 0,
// 0, 1.
bool exactly(const std::vector<double>& v, double x, double y, double z)
{
    return v.size() == 3 && v[0] == x && v[1] == y && v[2] == z;
}

// Kinds that may not keep their id once something they build on has changed, because their face
// and edge picks were made on the earlier geometry. Other kinds are accepted in that case and only
// pass the change on.
const std::set<std::string, std::less<>> kTopologyEdits = {
    "fillet",       "chamfer",      "push_face",   "remove_hole",
    "remove_blend", "remove_faces", "fill_opening"};

Error validateRegions(const std::vector<Region>& regions)
{
    std::set<std::string> seen;
    for (const Region& r : regions) {
        // The id is inserted as part of the test, so a second region with the same id fails. An
        // empty member list is allowed, which is the state Prepare leaves regions in when they
        // need a new selection.
        if (r.ID.empty() || trimmed(r.Name).empty() || !seen.insert(r.ID).second ||
            (r.Kind != "body" && r.Kind != "face"))
            return Error::make("invalid CAD region");
        for (const RegionMember& m : r.Members)
            if (m.BodyID.empty() || (r.Kind == "face" && m.EntityID < 1))
                return Error::make("invalid CAD region member");
    }
    return Error();
}

} // namespace

const Error& ErrDocumentChanged()
{
    return kDocumentChanged;
}

// Order counts: the same operations in another sequence are not equal. Text that cannot be
// compacted is compared as it stands instead of failing, so the function always has an answer.
bool Equal(const Draft& a, const Draft& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto ca = json::compact(a[i]);
        auto cb = json::compact(b[i]);
        if ((ca.err ? a[i] : ca.value) != (cb.err ? b[i] : cb.value))
            return false;
    }
    return true;
}

Result<Draft> normalize(const Draft& draft)
{
    Draft out;
    std::set<std::string> ids;
    for (const std::string& text : draft) {
        auto op = decodeOperation(text);
        if (!op)
            return {{}, Error::make("invalid CAD operation")};
        const std::string id = textMember(*op, "id");
        const std::string kind = textMember(*op, "kind");
        // The prefix test looks at position 0 only: "source_1" is refused and "my_source_1" is
        // fine. Blank ids are caught before the insert, and a repeated id fails because the insert
        // reports it.
        if (trimmed(id).empty() || trimmed(kind).empty() || id.rfind("source_", 0) == 0 ||
            !ids.insert(id).second)
            return {{}, Error::make("CAD operations need unique non-source ids and kinds")};
        // What goes out is the rewritten form, not the caller's text. Prepare compares and stores
        // this form.
        out.push_back(json::to_string(*op));
    }
    return {std::move(out), Error()};
}

Error validatePlanarOperations(const Draft& draft)
{
    for (const std::string& text : draft) {
        // A plain parse is enough here, since Prepare passes in the output of normalize, where
        // each entry is known to be an object.
        auto op = json::parse(text);
        if (op.err)
            return op.err;
        auto fields = readPlanarFields(op.value);
        if (fields.err)
            return fields.err;
        const PlanarFields& p = fields.value;
        const std::string& k = p.kind;
        // These kinds are accepted without a look at any coordinates.
        if (k == "union" || k == "subtract" || k == "subtract_keep_tool" || k == "intersect" ||
            k == "delete_body" || k == "offset_region")
            continue;
        // An offset of [10, 5, 0] stays in the plane; [10, 5, 1] would lift the body out of it and
        // is refused.
        if (k == "translate" || k == "duplicate" || k == "linear_pattern") {
            if (!thirdIsZero(p.offset))
                return Error::make("2D translation must stay on the XY plane");
        } else if (k == "mirror" || k == "circular_pattern") {
            if (!thirdIsZero(p.origin))
                return Error::make("2D mirror or pattern center must stay on the XY plane");
        } else if (k == "rotate") {
            if (!thirdIsZero(p.origin) || !exactly(p.axis, 0, 0, 1))
                return Error::make("2D rotation must use the Z axis");
        } else if (k == "planar_face") {
            if (!p.hasProfile || !thirdIsZero(p.profileOrigin) ||
                !exactly(p.profileNormal, 0, 0, 1) || !exactly(p.profileXAxis, 1, 0, 0))
                return Error::make("2D sketch must lie on the XY plane at Z=0");
        } else {
            // Everything not listed above ends here, including fillets and other topology edits,
            // so a new kind has to be added to a branch before 2-D models can use it.
            return Error::make(k + " is unavailable for a 2D model");
        }
        // Runs after the geometric check of the same operation. A pattern without a count has 0
        // and fails.
        if ((k == "linear_pattern" || k == "circular_pattern") && (p.count < 2 || p.count > 100))
            return Error::make("2D pattern count must be between 2 and 100");
    }
    return Error();
}

Error validateTopologyEdits(const Draft& previous, const Draft& next)
{
    std::map<std::string, json::Value> before;
    // Entries that cannot be decoded are skipped, so an operation with that id counts as new. The
    // id is read before the value is moved, because std::move is only a cast and the move happens
    // inside emplace.
    for (const std::string& text : previous)
        if (auto op = decodeOperation(text))
            before.emplace(textMember(*op, "id"), std::move(*op));
    // Filled while walking next in order, so an operation sees changes only in those listed before
    // it.
    std::map<std::string, bool> changed;
    auto isChanged = [&](const std::string& id) {
        // An id not seen so far, such as one that names no operation of this list, counts as
        // unchanged.
        auto it = changed.find(id);
        return it != changed.end() && it->second;
    };
    auto listDepends = [&](const json::Value& op, std::string_view key) {
        const json::Value* list = op.find(key);
        if (!list || !list->is_array())
            return false;
        for (const json::Value& item : list->items())
            if (isChanged(item.is_string() ? item.text() : std::string()))
                return true;
        return false;
    };
    for (const std::string& text : next) {
        auto op = decodeOperation(text);
        if (!op)
            return Error::make("invalid CAD operation");
        const std::string id = textMember(*op, "id");
        const std::string kind = textMember(*op, "kind");
        const auto prior = before.find(id);
        const bool existed = prior != before.end();
        const bool depends = isChanged(textMember(*op, "target")) ||
                             isChanged(textMember(*op, "tool")) || listDepends(*op, "voids") ||
                             listDepends(*op, "tools");
        // Say box A has fillet F on it. If A changes and F keeps its id, F existed and depends on
        // a change, so the edit is refused. The same fillet under a new id did not exist before
        // and passes.
        if (existed && depends && kTopologyEdits.count(kind))
            return Error::make(
                "operation " + id +
                ": upstream geometry changed; reselect faces/edges as a new operation");
        // Dependence is passed on even if the operation's own members are equal, so a change
        // reaches operations several steps further down. A new operation that depends on nothing
        // changed is not marked, as nothing earlier was built on it.
        changed[id] = depends || (existed && !(prior->second == *op));
    }
    return Error();
}

Result<Document> Prepare(const Document& document, const Request& request)
{
    if (document.SchemaVersion != 1 || document.Cursor < 0 ||
        static_cast<std::size_t>(document.Cursor) >= document.History.size())
        return {{}, kInvalidHistory};
    // The request must name the version it was made against. Every successful call raises the
    // version, so a second request based on the same stored state fails here instead of
    // overwriting the first.
    if (request.Version != document.Version || request.GeometryID != document.GeometryID)
        return {{}, kDocumentChanged};

    // All edits go to a copy. The stored document stays as it was, whether the call succeeds or
    // returns an error halfway.
    Document next = document;
    // Gives each history step a region slot, since the stored region history can be shorter than
    // the history and the steps below index both lists with the same cursor.
    while (next.RegionHistory.size() < next.History.size())
        next.RegionHistory.emplace_back();
    std::size_t cursor = static_cast<std::size_t>(next.Cursor);
    // Regions holds the state at the cursor, so it is saved into its slot before the cursor moves.
    // Otherwise undo followed by redo could bring back an older list.
    next.RegionHistory[cursor] = next.Regions;

    const std::string& action = request.Action;
    if (action == "redo") {
        if (cursor + 1 >= next.History.size())
            return {{}, Error::make("nothing to redo")};
        ++cursor;
        next.Regions = next.RegionHistory[cursor];
    } else if (action == "undo") {
        if (cursor == 0)
            return {{}, Error::make("nothing to undo")};
        --cursor;
        next.Regions = next.RegionHistory[cursor];
    } else if (action == "commit" || action == "preview" || action == "inspect") {
        // All three actions append a step to the returned document; they differ only in this
        // threshold check. Written as !(x >= 0), it refuses NaN as well as negative values.
        if (action == "inspect" && (!request.Inspection || !(request.Inspection->ShortEdge >= 0) ||
                                    !(request.Inspection->SmallFace >= 0)))
            return {{}, Error::make("geometry inspection requires nonnegative thresholds")};
        if (request.Operations.size() > kMaxDraftOperations)
            return {{}, kInvalidHistory};
        auto normalized = normalize(request.Operations);
        if (normalized.err)
            return {{}, normalized.err};
        if (next.ModelDimension == 2)
            if (Error e = validatePlanarOperations(normalized.value))
                return {{}, e};
        // Taken from document, not from next, because resizing and growing next.History below
        // could invalidate a reference into it.
        const Draft& previous = document.History[cursor];
        if (Error e = validateTopologyEdits(previous, normalized.value))
            return {{}, e};
        // Must be computed before the move into the history, which leaves normalized.value without
        // its contents.
        const bool same = Equal(previous, normalized.value);
        // Cuts off the redo steps. With five steps and the cursor at 2, three remain, the new one
        // becomes index 3 and the cursor follows it. A step is added even if the operations did
        // not change.
        next.History.resize(cursor + 1);
        next.History.push_back(std::move(normalized.value));
        ++cursor;
        if (!request.Regions) {
            // Without regions in the request, changed operations make the old members unreliable.
            // Each region keeps its id, name and kind, but loses its members and is flagged; with
            // unchanged operations it stays whole.
            if (!same)
                for (Region& r : next.Regions) {
                    r.Members.clear();
                    r.NeedsReselection = true;
                }
        } else {
            // Regions sent along replace the stored ones as they are, even if the operations
            // changed, so this check is the only one they get.
            if (Error e = validateRegions(*request.Regions))
                return {{}, e};
            next.Regions = *request.Regions;
        }
        // The cursor has already moved, so this keeps the slots before the new step and the push
        // fills the new one. In the example above that is slots 0 to 2, then index 3, in line with
        // History.
        next.RegionHistory.resize(cursor);
        next.RegionHistory.push_back(next.Regions);
    } else {
        return {{}, Error::make("unknown CAD edit action")};
    }
    next.Cursor = static_cast<std::int64_t>(cursor);
    // Undo and redo count as changes too, so the next request has to carry the raised version
    // after them as well.
    ++next.Version;
    return {std::move(next), Error()};
}

} // namespace kor::cadedit
