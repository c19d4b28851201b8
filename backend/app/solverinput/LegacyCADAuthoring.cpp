// Legacy CAD authoring migration: the updates are collected first and
// applied only when every scope has migrated.
#include "LegacyCADAuthoring.h"

#include "AuthoringCapabilities.h"
#include "JsonText.h"

#include <utility>
#include <vector>

namespace kor::solverinput {

namespace {

using json::Value;

// Rewrites CAD scopes as mesh region tags by looking up the source tag of each member in the mesh
// binding. migrateScope() turns one scope into a member list and queues it, and apply() writes the
// queues after assignments and results have both passed. A scope that cannot be migrated therefore
// leaves params as it was. The queued pointers lead into params and the parsed result control, so
// neither tree may be restructured in between. Setting the mode at the end makes a repeated call
// return at once.
struct Update {
    Value* scope;
    Value members;
};

// A value in its default printed form ("<nil>" when absent).
std::string printed(const Value* v)
{
    if (v == nullptr || v->is_null())
        return "<nil>";
    if (v->is_string() || v->is_number())
        return v->text();
    return json::to_string(*v);
}

Result<std::int64_t> sourceTag(const Value& member)
{
    // A null member or a missing tag reads as 0 without an error here; migrateScope() then refuses
    // it, because a tag must be positive.
    if (member.is_null())
        return {0, Error()};
    if (!member.is_object())
        return {0, Error::make("legacy CAD member is not an object")};
    const Value* tag = member.find("source_tag");
    if (tag == nullptr || tag->is_null())
        return {0, Error()};
    const auto n = tag->is_number() ? tag->as_int64() : std::nullopt;
    if (!n)
        return {0, Error::make("legacy CAD member source_tag is not an integer")};
    return {*n, Error()};
}

Error migrateScope(Value* scope, const std::string& defaultLevel, const MeshBinding& binding,
                   std::vector<Update>& updates)
{
    // An element need not have each slot, so an absent scope is passed over without an update.
    if (scope == nullptr || !scope->is_object())
        return Error();
    const Value* kind = scope->find("kind");
    const bool text = kind && kind->is_string();
    // Such a scope lists no single entities, so there is nothing to translate. Kinds other than
    // all and direct end the migration with an error, since they cannot be mapped by tag.
    if (text && kind->text() == "all")
        return Error();
    if (!text || kind->text() != "direct")
        return Error::make("legacy CAD scope " + printed(kind) + " requires explicit reselection");
    const Value* level = scope->find("entity_level");
    const std::string entityLevel =
        level && level->is_string() && !level->text().empty() ? level->text() : defaultLevel;
    // Tested only once a direct scope is met, so a document whose scopes are all of kind all
    // migrates without a CAD binding.
    if (binding.Mode != kModeCADBound || binding.MeshGenerationID.empty())
        return Error::make("legacy CAD scope requires its active CAD mesh binding");
    Value members = Value::array();
    // With no members array the scope is still queued, with an empty list.
    const Value* authored = scope->find("members");
    if (authored && authored->is_array())
        for (const Value& member : authored->items()) {
            const auto tag = sourceTag(member);
            if (tag.err)
                return tag.err;
            const MeshBindingEntry* found = nullptr;
            int count = 0;
            // The scan goes on after a match to count duplicates. A boundary tag 7 with one entry
            // whose PhysicalTag is 12 becomes region_tag 12; with no entry or two, the region
            // would be ambiguous and the migration fails.
            for (const MeshBindingEntry& e : binding.Entries)
                if (e.EntityLevel == entityLevel && e.SourceTag == tag.value) {
                    found = &e;
                    ++count;
                }
            if (tag.value <= 0 || count != 1)
                return Error::make("legacy CAD " + entityLevel + " " + std::to_string(tag.value) +
                                   " has no unique active mesh region");
            Value region = Value::map();
            region.set("region_tag", static_cast<long long>(found->PhysicalTag));
            members.push_back(std::move(region));
        }
    updates.push_back({scope, std::move(members)});
    return Error();
}

// Gives the entity level used when a scope names none itself. In the boundaries list it is
// boundary for each slot, and for the scope of a source it depends on the feature, with an empty
// feature passed when none is given.
std::string slotLevel(const std::string& list, const std::string& slot, const Value& element)
{
    if (list == "boundaries" || slot == "master" || slot == "slave" || slot == "boundary" ||
        slot == "panel_0" || slot == "panel_1")
        return "boundary";
    if (slot == "scope" && list == "sources") {
        const Value* feature = element.find("feature");
        return sourceEntityLevel(feature && feature->is_string() ? feature->text() : "");
    }
    return "domain";
}

void apply(std::vector<Update>& updates, const MeshBinding& binding)
{
    for (Update& u : updates) {
        // The queued scopes are not nested in each other, so setting members in one does not
        // invalidate the pointers to the rest.
        u.scope->set("members", std::move(u.members));
        u.scope->set("mesh_generation_id", binding.MeshGenerationID);
    }
}

} // namespace

Result<std::string> MigrateLegacyCADAuthoring(json::Value& params, const std::string& resultControl,
                                              const MeshBinding& binding)
{
    const Value* mode = params.is_object() ? params.find("mode") : nullptr;
    if (mode == nullptr || !mode->is_string() || mode->text() != "cad_bound")
        return {resultControl, Error()};
    static const char* const slots[] = {"scope",  "master",   "slave",   "positive", "negative",
                                        "domain", "boundary", "panel_0", "panel_1"};
    std::vector<Update> updates;
    // The lists are found by shape and not by name: whatever array stands under assignments is
    // searched, and elements that are not objects are skipped.
    if (Value* assignments = params.find("assignments"); assignments && assignments->is_object())
        for (auto& [key, list] : assignments->members()) {
            if (!list.is_array())
                continue;
            for (Value& element : list.items()) {
                if (!element.is_object())
                    continue;
                for (const char* slot : slots)
                    if (Error e = migrateScope(element.find(slot), slotLevel(key, slot, element),
                                               binding, updates))
                        return {"", Error::chain(key + "/" + printed(element.find("id")) + "/" +
                                                     slot + ": " + e.text(),
                                                 e)};
            }
        }
    auto results = json::parse(resultControl);
    if (results.err)
        return {"", results.err};
    if (!results.value.is_object())
        return {"", Error::make("result control is not a JSON object")};
    // Kept apart from the first queue, as it also tells whether the result control has to be
    // written anew.
    std::vector<Update> resultUpdates;
    if (Value* requests = results.value.find("requests"); requests && requests->is_array())
        for (Value& request : requests->items()) {
            Value* target = request.is_object() ? request.find("target") : nullptr;
            const Value* kind = target && target->is_object() ? target->find("kind") : nullptr;
            // Other kinds of target are left alone. A result scope that names no level is looked
            // up as a domain.
            if (kind && kind->is_string() && kind->text() == "scope")
                if (Error e = migrateScope(target->find("scope"), "domain", binding, resultUpdates))
                    return {"", e};
        }
    // From here on no scope can fail, so the changes to params begin only now.
    apply(updates, binding);
    apply(resultUpdates, binding);
    params.set("mode", "mesh_bound");
    // With no result scope changed, the caller gets its own text back, byte for byte, instead of a
    // rewritten form.
    if (resultUpdates.empty())
        return {resultControl, Error()};
    std::string text;
    if (Error e = json::write(results.value, text))
        return {"", e};
    return {std::move(text), Error()};
}

} // namespace kor::solverinput
