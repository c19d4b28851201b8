// Decoding and encoding of the settings records. The error texts follow one
// decoder's wording everywhere: "missing field `k`", "duplicate field `k`",
// "invalid type: <found>, expected <wanted>" with the field named.
#include "SettingsRecords.h"

#include <set>
#include <vector>

namespace kor::shell {

namespace {

using nlohmann::json;

std::string describe(const json& v)
{
    switch (v.type()) {
    case json::value_t::null:
        return "null";
    case json::value_t::boolean:
        return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    case json::value_t::string:
        return "string " + v.dump();
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
        return "integer `" + v.dump() + "`";
    case json::value_t::number_float:
        return "floating point `" + v.dump() + "`";
    case json::value_t::array:
        return "sequence";
    case json::value_t::object:
        return "map";
    default:
        return "value";
    }
}

Error wrong_whole(const json& v, const char* record)
{
    return Error::make("invalid type: " + describe(v) + ", expected struct " + record);
}

Error wrong_field(const char* field, const json& v, const char* wanted)
{
    return Error::make("invalid type for field `" + std::string(field) + "`: " + describe(v) +
                       ", expected " + wanted);
}

Error missing(const char* field)
{
    return Error::make("missing field `" + std::string(field) + "`");
}

// A required string field.
Error take_string(const json& obj, const char* field, std::string& out)
{
    const auto it = obj.find(field);
    if (it == obj.end())
        return missing(field);
    if (!it->is_string())
        return wrong_field(field, *it, "a string");
    out = it->get<std::string>();
    return {};
}

// An optional field: absent and null keep nothing.
template <class T>
Error take_optional(const json& obj, const char* field, bool (json::*is)() const noexcept,
                    const char* wanted, std::optional<T>& out)
{
    const auto it = obj.find(field);
    if (it == obj.end() || it->is_null())
        return {};
    if (!((*it).*is)())
        return wrong_field(field, *it, wanted);
    out = it->get<T>();
    return {};
}

Result<WorkspaceProjectTab> decode_tab(const json& v)
{
    if (!v.is_object())
        return {{}, wrong_whole(v, "WorkspaceProjectTab")};
    WorkspaceProjectTab tab;
    if (Error e = take_string(v, "projectId", tab.projectId))
        return {{}, e};
    if (Error e = take_string(v, "title", tab.title))
        return {{}, e};
    return {tab, {}};
}

} // namespace

Result<json> parse_json_strict(const std::string& text)
{
    std::vector<std::set<std::string>> open_keys;
    std::string duplicate;
    const json::parser_callback_t check = [&](int, json::parse_event_t event, json& parsed) {
        if (event == json::parse_event_t::object_start)
            open_keys.emplace_back();
        else if (event == json::parse_event_t::object_end && !open_keys.empty())
            open_keys.pop_back();
        else if (event == json::parse_event_t::key && !open_keys.empty() &&
                 !open_keys.back().insert(parsed.get<std::string>()).second && duplicate.empty())
            duplicate = parsed.get<std::string>();
        return true;
    };
    try {
        json value = json::parse(text, check, true, false);
        if (!duplicate.empty())
            return {{}, Error::make("duplicate field `" + duplicate + "`")};
        return {std::move(value), {}};
    } catch (const json::exception& e) {
        return {{}, Error::make(e.what())};
    }
}

Result<PathSettings> decode_path_settings(const json& v)
{
    if (!v.is_object())
        return {{}, wrong_whole(v, "PathSettings")};
    PathSettings s;
    if (Error e = take_string(v, "projects_root", s.projects_root))
        return {{}, e};
    if (Error e = take_string(v, "scratch_dir", s.scratch_dir))
        return {{}, e};
    std::optional<std::string> materials;
    if (Error e = take_optional(v, "materials_dir", &json::is_string, "a string", materials))
        return {{}, e};
    s.materials_dir = materials.value_or("");
    if (Error e = take_string(v, "trash_dir", s.trash_dir))
        return {{}, e};
    return {s, {}};
}

Result<UserPreferencesUpdate> decode_user_preferences_update(const json& v)
{
    if (!v.is_object())
        return {{}, wrong_whole(v, "UserPreferencesUpdate")};
    UserPreferencesUpdate u;
    Error e = take_optional(v, "theme", &json::is_string, "a string", u.theme);
    if (!e)
        e = take_optional(v, "palette", &json::is_string, "a string", u.palette);
    if (!e)
        e = take_optional(v, "language", &json::is_string, "a string", u.language);
    if (!e)
        e = take_optional(v, "tour_completed", &json::is_boolean, "a boolean", u.tour_completed);
    if (e)
        return {{}, e};
    return {u, {}};
}

Result<WorkspaceSession> decode_workspace_session(const json& v)
{
    if (!v.is_object())
        return {{}, wrong_whole(v, "WorkspaceSession")};
    WorkspaceSession s;
    const auto projects = v.find("projects");
    if (projects == v.end())
        return {{}, missing("projects")};
    if (!projects->is_array())
        return {{}, wrong_field("projects", *projects, "a sequence")};
    for (const json& item : *projects) {
        Result<WorkspaceProjectTab> tab = decode_tab(item);
        if (tab.err)
            return {{}, tab.err};
        s.projects.push_back(std::move(tab.value));
    }
    if (Error e = take_string(v, "activeKey", s.activeKey))
        return {{}, e};
    return {s, {}};
}

// nlohmann's objects sort their keys; the replies keep the declared order,
// so they are written by hand.
std::string encode(const PathSettings& s)
{
    return "{\"projects_root\":" + json(s.projects_root).dump() +
           ",\"scratch_dir\":" + json(s.scratch_dir).dump() +
           ",\"materials_dir\":" + json(s.materials_dir).dump() +
           ",\"trash_dir\":" + json(s.trash_dir).dump() + "}";
}

std::string encode(const PathSettingsSaveResult& r)
{
    return std::string("{\"ok\":") + (r.ok ? "true" : "false") +
           ",\"needs_restart\":" + (r.needs_restart ? "true" : "false") + "}";
}

std::string encode(const UserPreferences& p)
{
    return "{\"theme\":" + json(p.theme).dump() + ",\"palette\":" + json(p.palette).dump() +
           ",\"language\":" + json(p.language).dump() +
           ",\"tour_completed\":" + (p.tour_completed ? "true" : "false") + "}";
}

std::string encode(const WorkspaceSession& s)
{
    std::string out = "{\"projects\":[";
    for (std::size_t i = 0; i < s.projects.size(); ++i) {
        if (i)
            out += ',';
        out += "{\"projectId\":" + json(s.projects[i].projectId).dump() +
               ",\"title\":" + json(s.projects[i].title).dump() + "}";
    }
    return out + "],\"activeKey\":" + json(s.activeKey).dump() + "}";
}

json to_json(const WorkspaceSession& s)
{
    json projects = json::array();
    for (const WorkspaceProjectTab& tab : s.projects)
        projects.push_back({{"projectId", tab.projectId}, {"title", tab.title}});
    return {{"activeKey", s.activeKey}, {"projects", std::move(projects)}};
}

} // namespace kor::shell
