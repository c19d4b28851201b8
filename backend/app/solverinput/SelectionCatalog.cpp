// The selection catalog's JSON forms. Decoding follows the document's own
// types strictly (an integer member must hold an integer) and ignores keys
// it does not know.
#include "SelectionCatalog.h"
#include "JsonText.h"

namespace kor::solverinput {

namespace {

constexpr const char* kDecodeContext = "decode selections";

Error type_error(const char* field, const char* want)
{
    return Error::make(std::string("json: cannot read field \"") + field + "\" as " + want);
}

// Folds an absent key and an explicit null into nullptr, so the readers below treat the two alike.
const json::Value* member(const json::Value& obj, const char* key)
{
    const json::Value* v = obj.find(key);
    return v && !v->is_null() ? v : nullptr;
}

// Writes to out only when a value was read. An absent or null key is no error and leaves the field
// at the value its struct started with.
Error read_int(const json::Value& obj, const char* key, std::int64_t& out)
{
    if (const json::Value* v = member(obj, key)) {
        // The type is tested before the conversion, so text such as "3" is refused, as is a number
        // that as_int64 cannot represent.
        const auto n = v->is_number() ? v->as_int64() : std::nullopt;
        if (!n)
            return type_error(key, "an integer");
        out = *n;
    }
    return Error();
}

Error read_text(const json::Value& obj, const char* key, std::string& out)
{
    if (const json::Value* v = member(obj, key)) {
        if (!v->is_string())
            return type_error(key, "a string");
        out = v->text();
    }
    return Error();
}

// A list member whose elements are objects (null elements stay zero).
Error read_objects(const json::Value& obj, const char* key, std::vector<const json::Value*>& out)
{
    // The collected pointers refer to elements inside obj, so the parsed document must outlive
    // them and stay unmodified while they are used.
    const json::Value* v = member(obj, key);
    if (v == nullptr)
        return Error();
    if (!v->is_array())
        return type_error(key, "an array");
    for (const json::Value& item : v->items()) {
        if (!item.is_null() && !item.is_object())
            return type_error(key, "an array of objects");
        out.push_back(&item);
    }
    return Error();
}

// A null selection yields a default one instead of an error. The "if (!e)" chain stops reading at
// the first failure, so that is the error the caller sees.
Result<NamedSelection> read_selection(const json::Value& v)
{
    NamedSelection s;
    if (v.is_null())
        return {s, Error()};
    std::vector<const json::Value*> members;
    Error e = read_int(v, "unresolved_members", s.UnresolvedMembers);
    if (!e)
        e = read_text(v, "id", s.ID);
    if (!e)
        e = read_text(v, "name", s.Name);
    if (!e)
        e = read_text(v, "entity_level", s.EntityLevel);
    if (!e)
        e = read_objects(v, "members", members);
    // A null member is still pushed with its default values, so the number of members matches the
    // document. The loop does not stop on an error, but further reads are skipped, and fromJSON
    // discards the partial selection.
    for (const json::Value* m : members) {
        SelectionMember member;
        if (!e && !m->is_null())
            e = read_int(*m, "source_tag", member.SourceTag);
        s.Members.push_back(member);
    }
    return {std::move(s), e};
}

} // namespace

json::Value SelectionCatalog::toJSON() const
{
    json::Value v = json::Value::record();
    v.set("schema_version", static_cast<long long>(SchemaVersion));
    v.set("geometry_generation_id", GeometryGenerationID);
    v.set("model_dimension", static_cast<long long>(ModelDimension));
    json::Value items = json::Value::array();
    for (const NamedSelection& s : Items) {
        json::Value item = json::Value::record();
        // Written only when nonzero; on reading, the missing key leaves the field at its default.
        if (s.UnresolvedMembers != 0)
            item.set("unresolved_members", static_cast<long long>(s.UnresolvedMembers));
        item.set("id", s.ID);
        item.set("name", s.Name);
        item.set("entity_level", s.EntityLevel);
        // A selection without members is written as null, not as an empty array. Reading accepts
        // either, because member() treats null as absent and the list then stays empty.
        if (s.Members.empty()) {
            item.set("members", nullptr);
        } else {
            json::Value members = json::Value::array();
            for (const SelectionMember& m : s.Members) {
                json::Value mv = json::Value::record();
                mv.set("source_tag", static_cast<long long>(m.SourceTag));
                members.push_back(std::move(mv));
            }
            item.set("members", std::move(members));
        }
        items.push_back(std::move(item));
    }
    v.set("items", std::move(items));
    return v;
}

// Null decodes to a default catalog, while any other non-object is an error. No check is made here
// of whether the version, level or dimension values make sense; just their JSON types are tested.
Result<SelectionCatalog> SelectionCatalog::fromJSON(const json::Value& v)
{
    SelectionCatalog c;
    if (v.is_null())
        return {c, Error()};
    if (!v.is_object())
        return {{}, Error::make("json: cannot read a selection catalog from a non-object")};
    std::vector<const json::Value*> items;
    Error e = read_int(v, "schema_version", c.SchemaVersion);
    if (!e)
        e = read_text(v, "geometry_generation_id", c.GeometryGenerationID);
    if (!e)
        e = read_int(v, "model_dimension", c.ModelDimension);
    if (!e)
        e = read_objects(v, "items", items);
    // The error flag is tested before the index, so decoding ends at the first bad selection. That
    // selection is still appended, but the check after the loop returns an empty catalog in its
    // place.
    for (std::size_t i = 0; !e && i < items.size(); ++i) {
        auto s = read_selection(*items[i]);
        e = s.err;
        c.Items.push_back(std::move(s.value));
    }
    if (e)
        return {{}, e};
    return {std::move(c), Error()};
}

SelectionCatalog defaultSelectionCatalog()
{
    SelectionCatalog c;
    c.SchemaVersion = 1;
    return c;
}

std::string encodeSelectionCatalog(const SelectionCatalog& catalog)
{
    std::string out;
    json::write_indented(catalog.toJSON(), out);
    return out;
}

Result<SelectionCatalog> decodeSelectionCatalog(std::string_view bytes)
{
    // These three bytes are the UTF-8 byte order mark, which some editors put before the text.
    // Dropping them moves the view forward and leaves the caller's buffer unchanged.
    if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF")
        bytes.remove_prefix(3);
    const auto v = json::parse(bytes);
    if (v.err)
        return {{}, Error::wrap(kDecodeContext, v.err)};
    // The parsed value must stay alive through this call, since decoding works with pointers into
    // it. Parse errors and type errors are wrapped in the same context text.
    auto c = SelectionCatalog::fromJSON(v.value);
    if (c.err)
        return {{}, Error::wrap(kDecodeContext, c.err)};
    return c;
}

} // namespace kor::solverinput
