// The CAD edit document, its regions and the edit request as JSON.
#include "CadEditDocument.h"

#include "JsonFields.h"
#include "JsonText.h"

namespace kor::cadedit {

namespace {

// Both reads run before the error is looked at, and the member is returned together with that
// error. Callers must test err before they use the value, as the lambda in regionFromJSON does.
Result<RegionMember> memberFromJSON(const json::Value& v, const std::string& path)
{
    RegionMember m;
    json::Fields f(v, path);
    f.text("body_id", m.BodyID);
    f.integer("entity_id", m.EntityID);
    return {m, f.error()};
}

Result<Region> regionFromJSON(const json::Value& v, const std::string& path)
{
    Region r;
    json::Fields f(v, path);
    f.text("id", r.ID);
    f.text("name", r.Name);
    f.text("kind", r.Kind);
    // The path handed to memberFromJSON comes from the list walk, so a bad member is reported at
    // its own position. A member that failed to read is never added to the region.
    f.each("members", [&](const json::Value& item, const std::string& at) {
        auto m = memberFromJSON(item, at);
        if (!m.err)
            r.Members.push_back(std::move(m.value));
        return m.err;
    });
    // The object test is needed because an error held by f is not looked at until the return, so v
    // may still be something other than an object here. A missing or null flag leaves the member's
    // default in place.
    if (const json::Value* flag = v.is_object() ? v.find("needs_reselection") : nullptr;
        flag && !flag->is_null()) {
        // This type error returns at once and so takes precedence over an error that f already
        // holds.
        if (!flag->is_bool())
            return {{}, Error::make(path + ".needs_reselection: expected boolean")};
        r.NeedsReselection = flag->as_bool();
    }
    return {std::move(r), f.error()};
}

Result<std::vector<Region>> regionListFromJSON(const json::Value& v, const std::string& path)
{
    std::vector<Region> out;
    // Null counts as an empty list, which lets Document::fromJSON pass its "regions" member on
    // without a null check of its own.
    if (v.is_null())
        return {};
    if (!v.is_array())
        return {{}, Error::make(path + ": expected array")};
    for (std::size_t i = 0; i < v.items().size(); ++i) {
        // The index goes into the path, so an error in the third region of a document starts with
        // "cad_document.regions[2]". The first bad region ends the read and the ones before it are
        // dropped.
        auto r = regionFromJSON(v.items()[i], path + "[" + std::to_string(i) + "]");
        if (r.err)
            return {{}, r.err};
        out.push_back(std::move(r.value));
    }
    return {std::move(out), Error()};
}

json::Value regionsToJSON(const std::vector<Region>& regions)
{
    json::Value list = json::Value::array();
    for (const Region& r : regions)
        list.push_back(regionToJSON(r));
    return list;
}

Result<Draft> draftFromJSON(const json::Value& v, const std::string& path)
{
    Draft out;
    if (v.is_null())
        return {};
    if (!v.is_array())
        return {{}, Error::make(path + ": expected array")};
    // Operations are kept as JSON text and not interpreted here. Even an entry that is not an
    // object gets through; normalize in Prepare.cpp is what refuses it.
    for (const json::Value& op : v.items())
        out.push_back(json::to_string(op));
    return {std::move(out), Error()};
}

json::Value draftToJSON(const Draft& draft)
{
    json::Value list = json::Value::array();
    // Each operation is already JSON text, so it goes in raw. Pushing it as a plain string would
    // quote it, and the next read would find a string where an object was stored.
    for (const std::string& op : draft)
        list.push_back(json::Value::raw(op));
    return list;
}

} // namespace

json::Value regionToJSON(const Region& r)
{
    json::Value v = json::Value::record();
    v.set("id", r.ID);
    v.set("name", r.Name);
    v.set("kind", r.Kind);
    json::Value members = json::Value::array();
    for (const RegionMember& m : r.Members) {
        json::Value mv = json::Value::record();
        mv.set("body_id", m.BodyID);
        // Zero means that no entity is set, so it is left out. Region checks in Prepare.cpp demand
        // at least 1 for members of a "face" region, while a "body" member may carry 0.
        if (m.EntityID != 0)
            mv.set("entity_id", static_cast<long long>(m.EntityID));
        members.push_back(std::move(mv));
    }
    v.set("members", std::move(members));
    // Only a true flag is written; a missing one stands for false.
    if (r.NeedsReselection)
        v.set("needs_reselection", true);
    return v;
}

Result<std::vector<Region>> regionsFromJSON(const json::Value& v)
{
    return regionListFromJSON(v, "regions");
}

Document Document::fresh(std::string geometryID, std::int64_t modelDimension)
{
    Document d;
    d.GeometryID = std::move(geometryID);
    d.ModelDimension = modelDimension;
    // The history starts with one empty draft, not with no entries. Prepare needs the cursor to
    // point at an existing entry, so a document without this step could not take its first edit.
    d.History.emplace_back();
    return d;
}

const Draft& Document::current() const
{
    // The result is a reference, so the empty draft for an out-of-range cursor has to outlive the
    // call; hence the static.
    static const Draft empty;
    if (Cursor < 0 || static_cast<std::size_t>(Cursor) >= History.size())
        return empty;
    return History[static_cast<std::size_t>(Cursor)];
}

json::Value Document::toJSON() const
{
    json::Value v = json::Value::record();
    // Optional members are left out at zero or when empty. The geometry id, schema version,
    // version, history and cursor are always written, even when they are zero or empty.
    if (ModelDimension != 0)
        v.set("model_dimension", static_cast<long long>(ModelDimension));
    if (!Regions.empty())
        v.set("regions", regionsToJSON(Regions));
    if (!RegionHistory.empty()) {
        json::Value list = json::Value::array();
        for (const auto& entry : RegionHistory)
            list.push_back(regionsToJSON(entry));
        v.set("region_history", std::move(list));
    }
    v.set("geometry_id", GeometryID);
    if (!RetainedGeneration.empty())
        v.set("retained_generation", RetainedGeneration);
    if (!SourceGeneration.empty())
        v.set("source_generation", SourceGeneration);
    v.set("schema_version", static_cast<long long>(SchemaVersion));
    v.set("version", static_cast<unsigned long long>(Version));
    if (!SourceName.empty())
        v.set("source_name", SourceName);
    json::Value history = json::Value::array();
    for (const Draft& d : History)
        history.push_back(draftToJSON(d));
    v.set("history", std::move(history));
    v.set("cursor", static_cast<long long>(Cursor));
    return v;
}

Result<Document> Document::fromJSON(const json::Value& v)
{
    Document d;
    // Starting from 0 means a schema version of 1 can come only from the JSON itself. Prepare
    // refuses every other value.
    d.SchemaVersion = 0;
    json::Fields f(v, "cad_document");
    f.integer("model_dimension", d.ModelDimension);
    f.text("geometry_id", d.GeometryID);
    f.text("retained_generation", d.RetainedGeneration);
    f.text("source_generation", d.SourceGeneration);
    f.integer("schema_version", d.SchemaVersion);
    f.uint64("version", d.Version);
    f.text("source_name", d.SourceName);
    f.integer("cursor", d.Cursor);
    // Scalar errors are reported before any list is read, so a document with a bad cursor and a
    // bad region reports the cursor.
    if (f.error())
        return {{}, f.error()};
    if (!v.is_object())
        return {std::move(d), Error()};
    if (const json::Value* regions = v.find("regions")) {
        auto r = regionListFromJSON(*regions, "cad_document.regions");
        if (r.err)
            return {{}, r.err};
        d.Regions = std::move(r.value);
    }
    if (const json::Value* rh = v.find("region_history"); rh && !rh->is_null()) {
        if (!rh->is_array())
            return {{}, Error::make("cad_document.region_history: expected array")};
        // Each entry is a whole region list that belongs to the history step of the same index. A
        // null entry becomes an empty list and keeps its place, so later entries stay aligned with
        // their steps.
        for (std::size_t i = 0; i < rh->items().size(); ++i) {
            auto r = regionListFromJSON(rh->items()[i],
                                        "cad_document.region_history[" + std::to_string(i) + "]");
            if (r.err)
                return {{}, r.err};
            d.RegionHistory.push_back(std::move(r.value));
        }
    }
    if (const json::Value* h = v.find("history"); h && !h->is_null()) {
        if (!h->is_array())
            return {{}, Error::make("cad_document.history: expected array")};
        // As with the region history, a null step turns into an empty draft instead of being
        // skipped, because Cursor counts positions in this list.
        for (std::size_t i = 0; i < h->items().size(); ++i) {
            auto dr =
                draftFromJSON(h->items()[i], "cad_document.history[" + std::to_string(i) + "]");
            if (dr.err)
                return {{}, dr.err};
            d.History.push_back(std::move(dr.value));
        }
    }
    return {std::move(d), Error()};
}

json::Value InspectionOptions::toJSON() const
{
    json::Value v = json::Value::record();
    json::Value targets = json::Value::array();
    for (const std::string& t : Targets)
        targets.push_back(t);
    v.set("targets", std::move(targets));
    v.set("short_edge", ShortEdge);
    v.set("small_face", SmallFace);
    return v;
}

Result<Request> Request::fromJSON(const json::Value& v)
{
    if (!v.is_object())
        return {{}, Error::make("CAD edit request: expected object")};
    Request r;
    json::Fields f(v, "request");
    f.text("geometry_id", r.GeometryID);
    f.uint64("version", r.Version);
    f.text("action", r.Action);
    if (f.error())
        return {{}, f.error()};
    // Null is treated like a missing member and leaves Regions unset, while an empty array sets it
    // to an empty list. Prepare tells the two apart: unset keeps the stored regions, possibly
    // without their members, and an empty list removes them all.
    if (const json::Value* regions = v.find("regions"); regions && !regions->is_null()) {
        auto list = regionListFromJSON(*regions, "regions");
        if (list.err)
            return {{}, list.err};
        r.Regions = std::move(list.value);
    }
    // No null check is needed, since draftFromJSON turns null into an empty draft.
    if (const json::Value* ops = v.find("operations")) {
        auto d = draftFromJSON(*ops, "operations");
        if (d.err)
            return {{}, d.err};
        r.Operations = std::move(d.value);
    }
    if (const json::Value* insp = v.find("inspection"); insp && !insp->is_null()) {
        InspectionOptions o;
        json::Fields fi(*insp, "inspection");
        fi.number("short_edge", o.ShortEdge);
        fi.number("small_face", o.SmallFace);
        if (const json::Value* t = insp->find("targets"); t && !t->is_null()) {
            if (!t->is_array())
                return {{}, Error::make("inspection.targets: expected array")};
            for (const json::Value& item : t->items()) {
                if (!item.is_string())
                    return {{}, Error::make("inspection.targets: expected string")};
                o.Targets.push_back(item.text());
            }
        }
        // Threshold errors held by fi surface only after the targets were read, so a bad target is
        // reported first.
        if (fi.error())
            return {{}, fi.error()};
        r.Inspection = std::move(o);
    }
    return {std::move(r), Error()};
}

} // namespace kor::cadedit
