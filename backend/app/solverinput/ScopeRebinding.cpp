// Rebinding authored mesh scopes when a simulation switches to a newer
// generated mesh of the same geometry: each member's old physical tag is
// traced to its CAD source tag through the old binding and back to the new
// physical tag through the new binding. A scope that cannot be translated
// whole stays as it was.
#include "AuthoringCapabilities.h"

#include "JsonDecode.h"
#include "JsonText.h"

namespace kor::solverinput {

namespace {

using json::Value;

// The scope slots of an item, in the order they are visited.
constexpr const char* kSlotOrder[] = {"scope",  "master",   "slave",   "positive", "negative",
                                      "domain", "boundary", "panel_0", "panel_1"};

// The list name is tested before the slot name, so a slot of a "boundaries" item is boundary level
// whatever it is called. Elsewhere the slot decides: "panel_0" gives "boundary", while "positive"
// falls through to "domain".
std::string defaultLevel(const std::string& list, const std::string& slot, const Value& item)
{
    if (list == "boundaries")
        return "boundary";
    if (slot == "master" || slot == "slave" || slot == "boundary" || slot == "panel_0" ||
        slot == "panel_1")
        return "boundary";
    // The level of a source's own scope depends on its feature. A missing or non-string feature is
    // passed on as empty text, so sourceEntityLevel still decides.
    if (list == "sources" && slot == "scope") {
        const Value* feature = item.find("feature");
        return sourceEntityLevel(feature && feature->is_string() ? feature->text() : "");
    }
    return "domain";
}

std::string textOf(const Value* v)
{
    return v && v->is_string() ? v->text() : std::string();
}

// The one entry of a level matching a predicate, or nullptr when there is
// none or more than one.
template <class Match>
const MeshBindingEntry* uniqueEntry(const MeshBinding& b, const std::string& level, Match match)
{
    // The scan goes on after the first match, because a second match makes the translation
    // ambiguous and must give nullptr.
    const MeshBindingEntry* found = nullptr;
    for (const MeshBindingEntry& e : b.Entries) {
        if (e.EntityLevel != level || !match(e))
            continue;
        if (found)
            return nullptr;
        found = &e;
    }
    return found;
}

// Rebinds one scope value in place; `changed` tells whether it did.
Error rebindScope(Value& scope, const std::string& defaultLevelName,
                  const MeshBindingLookup& lookup, const MeshBinding& next, bool& changed)
{
    // Cleared first, so an early return with an empty Error means "left as it was". A non-empty
    // Error is different: it ends the whole rebinding in the caller.
    changed = false;
    if (!scope.is_object() || textOf(scope.find("kind")) != "direct")
        return Error();
    const std::string generation = textOf(scope.find("mesh_generation_id"));
    // A scope already on the new mesh is left alone before the lookup callback is called for its
    // generation.
    if (generation == next.MeshGenerationID)
        return Error();
    const BindingLookupResult old = lookup(generation);
    if (old.err)
        return old.err;
    if (!old.found)
        return Error();
    const MeshBinding& prev = old.binding;
    // Source tags are comparable only between two CAD-bound meshes of one geometry and dimension.
    // The empty check keeps two bindings without a geometry id from passing as the same geometry.
    if (prev.Mode != kModeCADBound || next.Mode != kModeCADBound ||
        prev.GeometryGenerationID.empty() ||
        prev.GeometryGenerationID != next.GeometryGenerationID ||
        prev.ModelDimension != next.ModelDimension)
        return Error();
    // A level written in the scope wins over the default that the caller derived from the slot.
    const std::string own = textOf(scope.find("entity_level"));
    const std::string level = own.empty() ? defaultLevelName : own;
    const Value* members = scope.find("members");
    if (!members || !members->is_array() || members->items().empty())
        return Error();
    // Translated members gather in a separate array, and the scope is written only after the loop.
    // If the third of four members has no counterpart, the return leaves the first two untouched
    // as well.
    Value rebound = Value::array();
    for (const Value& member : members->items()) {
        if (!member.is_object())
            return Error();
        const Value* tag = member.find("region_tag");
        // An absent or null tag counts as 0 and is looked up like any other tag.
        std::int64_t region = 0;
        if (tag && !tag->is_null()) {
            const auto n = tag->as_int64();
            // A tag that is present but holds no int64 is reported as an error, unlike a tag that
            // merely has no match, which leaves the scope alone.
            if (!tag->is_number() || !n)
                return Error::make(
                    "json: cannot unmarshal " + std::string(json::kind_name(*tag)) +
                    " into Go struct field MeshRegionMember.region_tag of type int64");
            region = *n;
        }
        const MeshBindingEntry* was = uniqueEntry(
            prev, level, [&](const MeshBindingEntry& e) { return e.PhysicalTag == region; });
        // Source tags below 1 are not traced. Worked example: old physical tag 7 has source tag 3,
        // and the new binding lists source tag 3 under physical tag 12, so region_tag 7 becomes
        // 12.
        if (!was || was->SourceTag < 1)
            return Error();
        const MeshBindingEntry* now = uniqueEntry(
            next, level, [&](const MeshBindingEntry& e) { return e.SourceTag == was->SourceTag; });
        if (!now)
            return Error();
        // Starting from a copy keeps the member's other keys; just region_tag is replaced.
        Value copy = member;
        copy.set("region_tag", now->PhysicalTag);
        rebound.push_back(std::move(copy));
    }
    // Members and generation id must change together: the tags have meaning only in the mesh that
    // the id names, and the id is what makes a repeated call skip this scope.
    scope.set("members", std::move(rebound));
    scope.set("mesh_generation_id", next.MeshGenerationID);
    changed = true;
    return Error();
}

} // namespace

// Edits params in place but hands the result control back as text. The assignments are done before
// resultControl is parsed, so after an error params may already hold rebound scopes.
Result<std::string> RebindAuthoringMeshScopes(json::Value& params, const std::string& resultControl,
                                              const MeshBindingLookup& lookup,
                                              const MeshBinding& newBinding)
{
    if (Value* assignments = params.is_object() ? params.find("assignments") : nullptr;
        assignments && assignments->is_object()) {
        for (Value::Member& list : assignments->members()) {
            // Initial values are passed over, as are lists that are not arrays.
            if (list.first == "initial_values" || !list.second.is_array())
                continue;
            for (Value& item : list.second.items()) {
                if (!item.is_object())
                    continue;
                for (const char* slot : kSlotOrder) {
                    Value* scope = item.find(slot);
                    if (!scope)
                        continue;
                    bool changed = false;
                    if (Error e = rebindScope(*scope, defaultLevel(list.first, slot, item), lookup,
                                              newBinding, changed))
                        return {{}, e};
                }
            }
        }
    }
    auto decoded = json::parse(resultControl);
    if (decoded.err)
        return {{}, decoded.err};
    bool anyChanged = false;
    if (Value* requests = decoded.value.is_object() ? decoded.value.find("requests") : nullptr;
        requests && requests->is_array()) {
        for (Value& request : requests->items()) {
            Value* target = request.is_object() ? request.find("target") : nullptr;
            if (!target || !target->is_object() || textOf(target->find("kind")) != "scope")
                continue;
            Value* scope = target->find("scope");
            if (!scope)
                continue;
            bool changed = false;
            // A result target has no slot or feature to derive a level from, so "domain" is the
            // default.
            if (Error e = rebindScope(*scope, "domain", lookup, newBinding, changed))
                return {{}, e};
            anyChanged = anyChanged || changed;
        }
    }
    // With nothing rebound, the caller gets its own text back byte for byte, free of formatting
    // changes from a parse and rewrite.
    if (!anyChanged)
        return {resultControl, Error()};
    std::string out;
    if (Error e = json::write(decoded.value, out))
        return {{}, e};
    return {std::move(out), Error()};
}

} // namespace kor::solverinput
