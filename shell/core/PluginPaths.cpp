// The paths area: the folders by base-directory number (the XDG base and
// user folders on Linux, the application's under the identifier) and the
// lexical path operations. Nothing here touches the file system except the
// user-dirs.dirs file that names the user folders.
#include "PluginOperations.h"
#include "detail/plugin_args.h"

#include <filesystem>
#include <fstream>

namespace kor::shell {

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using Env = std::function<std::optional<std::string>(const std::string&)>;

constexpr const char* kUnknownPath = "unknown path";

// The base directories by the numbers the page sends.
enum class Base {
    Audio = 1,
    Cache,
    Config,
    Data,
    LocalData,
    Document,
    Download,
    Picture,
    Public,
    Video,
    Resource,
    Temp,
    AppConfig,
    AppData,
    AppLocalData,
    AppCache,
    AppLog,
    Desktop,
    Executable,
    Font,
    Home,
    Runtime,
    Template
};

// An XDG variable counts only when it holds an absolute path.
std::optional<fs::path> absolute_variable(const Env& env, const std::string& name)
{
    const std::optional<std::string> value = env(name);
    if (!value || value->empty() || fs::path(*value).is_relative())
        return std::nullopt;
    return fs::path(*value);
}

std::optional<fs::path> home(const Env& env)
{
    return absolute_variable(env, "HOME");
}

std::optional<fs::path> xdg_base(const Env& env, const std::string& name, const char* fallback)
{
    if (auto dir = absolute_variable(env, name))
        return dir;
    const auto h = home(env);
    return h ? std::optional<fs::path>(*h / fallback) : std::nullopt;
}

// A user folder from user-dirs.dirs: lines XDG_<NAME>_DIR="$HOME/..." or
// an absolute path.
std::optional<fs::path> user_dir(const Env& env, const std::string& name)
{
    const auto config = xdg_base(env, "XDG_CONFIG_HOME", ".config");
    const auto h = home(env);
    if (!config || !h)
        return std::nullopt;
    std::ifstream in(*config / "user-dirs.dirs");
    const std::string key = "XDG_" + name + "_DIR=\"";
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(key, 0) != 0 || line.size() < key.size() + 1 || line.back() != '"')
            continue;
        std::string value = line.substr(key.size(), line.size() - key.size() - 1);
        if (value.rfind("$HOME", 0) == 0)
            return *h / fs::path(value.substr(5)).relative_path();
        if (fs::path(value).is_absolute())
            return fs::path(value);
    }
    return std::nullopt;
}

std::optional<fs::path> under(const std::optional<fs::path>& base, const fs::path& rest)
{
    return base ? std::optional<fs::path>(*base / rest) : std::nullopt;
}

std::optional<fs::path> base_folder(Base base, const PluginOperations::Context& c)
{
    const Env& env = c.environment;
    const auto data = xdg_base(env, "XDG_DATA_HOME", ".local/share");
    switch (base) {
    case Base::Audio:
        return user_dir(env, "MUSIC");
    case Base::Cache:
        return xdg_base(env, "XDG_CACHE_HOME", ".cache");
    case Base::Config:
        return xdg_base(env, "XDG_CONFIG_HOME", ".config");
    case Base::Data:
    case Base::LocalData:
        return data;
    case Base::Document:
        return user_dir(env, "DOCUMENTS");
    case Base::Download:
        return user_dir(env, "DOWNLOAD");
    case Base::Picture:
        return user_dir(env, "PICTURES");
    case Base::Public:
        return user_dir(env, "PUBLICSHARE");
    case Base::Video:
        return user_dir(env, "VIDEOS");
    case Base::Resource:
        return c.resource_folder.empty() ? std::nullopt
                                         : std::optional<fs::path>(c.resource_folder);
    case Base::Temp:
        return absolute_variable(env, "TMPDIR").value_or("/tmp");
    case Base::AppConfig:
        return under(xdg_base(env, "XDG_CONFIG_HOME", ".config"), c.identifier);
    case Base::AppData:
    case Base::AppLocalData:
        return under(data, c.identifier);
    case Base::AppCache:
        return under(xdg_base(env, "XDG_CACHE_HOME", ".cache"), c.identifier);
    case Base::AppLog:
        return under(data, fs::path(c.identifier) / "logs");
    case Base::Desktop: {
        const auto dir = user_dir(env, "DESKTOP");
        return dir ? dir : under(home(env), "Desktop");
    }
    case Base::Executable:
        return xdg_base(env, "XDG_BIN_HOME", ".local/bin");
    case Base::Font:
        return under(data, "fonts");
    case Base::Home:
        return home(env);
    case Base::Runtime:
        return absolute_variable(env, "XDG_RUNTIME_DIR");
    case Base::Template:
        return user_dir(env, "TEMPLATES");
    }
    return std::nullopt;
}

std::string normal(const fs::path& p)
{
    const std::string out = p.lexically_normal().string();
    return out.empty() ? "." : out;
}

Result<fs::path> joined(const detail::PluginArgs& a)
{
    const Result<json> parts = a.array("paths");
    if (parts.err)
        return {{}, parts.err};
    fs::path out;
    for (const json& part : parts.value) {
        if (!part.is_string())
            return {{}, a.invalid("paths", "invalid type: " + part.dump() + ", expected a string")};
        out /= part.get<std::string>();
    }
    return {out, {}};
}

Result<std::string> answer(const std::optional<std::string>& value, const char* missing)
{
    if (!value)
        return {{}, Error::make(missing)};
    return {json(*value).dump(), {}};
}

Result<std::string> resolve_directory(const detail::PluginArgs& a,
                                      const PluginOperations::Context& c)
{
    const Result<long long> number = a.integer("directory");
    if (number.err)
        return {{}, number.err};
    if (number.value < static_cast<long long>(Base::Audio) ||
        number.value > static_cast<long long>(Base::Template))
        return {{},
                a.invalid("directory", "unknown base directory " + std::to_string(number.value))};
    const auto rest = a.optional_text("path");
    if (rest.err)
        return {{}, rest.err};
    const fs::path tail = rest.value.value_or("");
    for (const fs::path& part : tail)
        if (part == "..")
            return {{},
                    a.invalid("path", "cannot traverse directory, rewrite the path without "
                                      "the use of `../`")};
    if (tail.is_absolute())
        return {{}, a.invalid("path", "the path must be relative to the base directory")};
    const auto base = base_folder(static_cast<Base>(number.value), c);
    if (!base)
        return {{}, Error::make(kUnknownPath)};
    return {json(normal(tail.empty() ? *base : *base / tail)).dump(), {}};
}

Result<std::string> lexical(const std::string& name, const detail::PluginArgs& a)
{
    if (name == "resolve" || name == "join") {
        const Result<fs::path> path = joined(a);
        if (path.err)
            return {{}, path.err};
        const fs::path p = name == "resolve" ? fs::current_path() / path.value : path.value;
        return {json(normal(p)).dump(), {}};
    }
    const Result<std::string> text = a.text("path");
    if (text.err)
        return {{}, text.err};
    const fs::path p = text.value;
    if (name == "normalize")
        return {json(normal(p)).dump(), {}};
    if (name == "is_absolute")
        return {p.is_absolute() ? "true" : "false", {}};
    if (name == "dirname")
        return answer(p.has_relative_path() && p.has_parent_path()
                          ? std::optional<std::string>(p.parent_path().string())
                          : std::nullopt,
                      "Couldn't get the parent directory");
    const fs::path file = p.lexically_normal().filename();
    if (name == "extname")
        return answer(file.has_extension() && file.stem() != ""
                          ? std::optional<std::string>(file.extension().string().substr(1))
                          : std::nullopt,
                      "Couldn't get the extension of the file");
    const auto ext = a.optional_text("ext");
    if (ext.err)
        return {{}, ext.err};
    std::string base = file.string();
    if (base.empty() || base == "." || base == "..")
        return {{}, Error::make("Couldn't get the basename")};
    if (ext.value && base.size() > ext.value->size() &&
        base.compare(base.size() - ext.value->size(), ext.value->size(), *ext.value) == 0)
        base.resize(base.size() - ext.value->size());
    return {json(base).dump(), {}};
}

} // namespace

Result<std::string> PluginOperations::path(const std::string& name, const json& args) const
{
    const detail::PluginArgs a(args, name);
    if (name == "resolve_directory")
        return resolve_directory(a, context_);
    return lexical(name, a);
}

} // namespace kor::shell
