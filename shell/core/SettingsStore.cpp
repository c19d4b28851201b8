// The settings store. Reads never fail (an unusable file reads as empty);
// writes return "cannot create dir: ", "json error: " or "write error: "
// with the system's text. The write goes through write_file_atomic, so a
// crash mid-write leaves the previous file whole.
#include "SettingsStore.h"
#include "AtomicFile.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>

namespace kor::shell {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr const char* kSettingsFile = "settings.json";
constexpr const char* kDeviceSecretKey = "device_signature_secret";
constexpr int kMaterialsWalk = 8;

std::optional<std::string> read_text(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad())
        return std::nullopt;
    return text.str();
}

bool starts_with_bom(const std::string& text)
{
    return text.size() >= 3 && static_cast<unsigned char>(text[0]) == 0xEF &&
           static_cast<unsigned char>(text[1]) == 0xBB &&
           static_cast<unsigned char>(text[2]) == 0xBF;
}

// The whole text as JSON; a byte-order mark is refused (the parser would
// skip it). Strict parsing also refuses a key given twice, as the record
// decoders do; the document itself keeps the last value of such a key.
Result<json> parse_settings_text(const std::string& text, bool strict)
{
    if (starts_with_bom(text))
        return {{}, Error::make("expected value at line 1 column 1")};
    if (strict)
        return parse_json_strict(text);
    try {
        return {json::parse(text), {}};
    } catch (const json::exception& e) {
        return {{}, Error::make(e.what())};
    }
}

bool is_folder(const fs::path& path)
{
    std::error_code ec;
    return fs::is_directory(path, ec);
}

bool is_allowed(const std::string& word, std::initializer_list<const char*> allowed)
{
    for (const char* a : allowed)
        if (word == a)
            return true;
    return false;
}

} // namespace

fs::path StoreLocation::user_base_folder(const std::string& identifier)
{
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg && *xdg && fs::path(xdg).is_absolute())
        return fs::path(xdg) / identifier;
    const char* home = std::getenv("HOME");
    if (home && *home)
        return fs::path(home) / ".config" / identifier;
    return ".";
}

SettingsStore::SettingsStore(StoreLocation location) : location_(std::move(location)) {}

fs::path SettingsStore::settings_file_path() const
{
    return location_.base_folder / kSettingsFile;
}

json SettingsStore::read_settings_document() const
{
    const std::optional<std::string> text = read_text(settings_file_path());
    if (!text)
        return json::object();
    Result<json> parsed = parse_settings_text(*text, false);
    if (parsed.err || !parsed.value.is_object())
        return json::object();
    return std::move(parsed.value);
}

Error SettingsStore::write_settings_document(const json& document) const
{
    const fs::path file = settings_file_path();
    std::error_code ec;
    fs::create_directories(file.parent_path().empty() ? fs::path(".") : file.parent_path(), ec);
    if (ec)
        return Error::make("cannot create dir: " + ec.message());
    std::string text;
    try {
        text = document.dump(2);
    } catch (const json::exception& e) {
        return Error::make(std::string("json error: ") + e.what());
    }
    // The file may hold the device signature secret: readable by its owner only.
    if (Error e = write_file_atomic(file.string(), text, 0600))
        return Error::make("write error: " + e.text());
    return {};
}

PathSettings SettingsStore::default_path_settings() const
{
    const std::optional<fs::path> materials = resolve_materials_dir();
    return {(location_.base_folder / "projects").string(),
            (location_.base_folder / "scratch").string(),
            materials ? materials->string() : std::string(),
            (location_.base_folder / "trash").string()};
}

std::optional<fs::path> SettingsStore::resolve_materials_dir() const
{
    if (location_.resource_folder && is_folder(*location_.resource_folder / "materials"))
        return *location_.resource_folder / "materials";
    std::error_code ec;
    fs::path folder = fs::current_path(ec);
    if (ec)
        return std::nullopt;
    for (int i = 0; i < kMaterialsWalk; ++i) {
        const fs::path candidate = folder / "desktop" / "runtime-assets" / "materials";
        if (is_folder(candidate))
            return candidate;
        if (!folder.has_parent_path() || folder.parent_path() == folder)
            break;
        folder = folder.parent_path();
    }
    return std::nullopt;
}

PathSettings SettingsStore::read_path_settings() const
{
    const std::optional<std::string> text = read_text(settings_file_path());
    if (!text)
        return default_path_settings();
    Result<json> parsed = parse_settings_text(*text, true);
    if (parsed.err)
        return default_path_settings();
    Result<PathSettings> stored = decode_path_settings(parsed.value);
    if (stored.err)
        return default_path_settings();
    stored.value.materials_dir = default_path_settings().materials_dir;
    return stored.value;
}

Result<PathSettingsSaveResult>
SettingsStore::store_path_settings(const PathSettings& settings) const
{
    const PathSettings current = read_path_settings();
    const bool needs_restart = settings.projects_root != current.projects_root;
    json document = read_settings_document();
    document["projects_root"] = settings.projects_root;
    document["scratch_dir"] = settings.scratch_dir;
    document.erase("materials_dir");
    document["trash_dir"] = settings.trash_dir;
    if (Error e = write_settings_document(document))
        return {{}, e};
    return {{true, needs_restart}, {}};
}

UserPreferences SettingsStore::default_user_preferences()
{
    return {"dark", "field", "zh", false};
}

UserPreferences SettingsStore::normalize_user_preferences(UserPreferences p)
{
    const UserPreferences d = default_user_preferences();
    if (!is_allowed(p.theme, {"dark", "light", "system"}))
        p.theme = d.theme;
    if (!is_allowed(p.palette, {"field", "brand"}))
        p.palette = d.palette;
    if (!is_allowed(p.language, {"zh", "en", "fr"}))
        p.language = d.language;
    return p;
}

UserPreferences SettingsStore::read_user_preferences() const
{
    const json document = read_settings_document();
    UserPreferences p = default_user_preferences();
    const auto text_of = [&](const char* key, std::string& out) {
        const auto it = document.find(key);
        if (it != document.end() && it->is_string())
            out = it->get<std::string>();
    };
    text_of("theme", p.theme);
    text_of("palette", p.palette);
    text_of("language", p.language);
    const auto tour = document.find("tour_completed");
    p.tour_completed = tour != document.end() && tour->is_boolean() && tour->get<bool>();
    return normalize_user_preferences(p);
}

Result<UserPreferences>
SettingsStore::store_user_preferences(const UserPreferencesUpdate& update) const
{
    UserPreferences merged = read_user_preferences();
    if (update.theme)
        merged.theme = *update.theme;
    if (update.palette)
        merged.palette = *update.palette;
    if (update.language)
        merged.language = *update.language;
    if (update.tour_completed)
        merged.tour_completed = *update.tour_completed;
    merged = normalize_user_preferences(merged);
    json document = read_settings_document();
    document["theme"] = merged.theme;
    document["palette"] = merged.palette;
    document["language"] = merged.language;
    document["tour_completed"] = merged.tour_completed;
    if (Error e = write_settings_document(document))
        return {{}, e};
    return {merged, {}};
}

Result<std::optional<WorkspaceSession>> SettingsStore::read_workspace_session() const
{
    const json document = read_settings_document();
    const auto it = document.find("workspace_session");
    if (it == document.end())
        return {std::nullopt, {}};
    Result<WorkspaceSession> session = decode_workspace_session(*it);
    if (session.err)
        return {std::nullopt, session.err};
    return {std::move(session.value), {}};
}

Error SettingsStore::store_workspace_session(const WorkspaceSession& session) const
{
    json document = read_settings_document();
    document["workspace_session"] = to_json(session);
    return write_settings_document(document);
}

std::string SettingsStore::read_device_signature_secret() const
{
    const json document = read_settings_document();
    const auto it = document.find(kDeviceSecretKey);
    return it != document.end() && it->is_string() ? it->get<std::string>() : std::string();
}

} // namespace kor::shell
