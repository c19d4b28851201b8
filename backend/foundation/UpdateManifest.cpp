// Reading and checking a signed update manifest (see UpdateManifest.h).
#include "UpdateManifest.h"

#include "Base64.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>

namespace kor {

namespace {

using nlohmann::json;

constexpr const char* kNotEnvelope =
    "the update answer is not a signed manifest (expected \"manifest\" and \"signature\" texts)";
constexpr const char* kBadSignature = "the update manifest's signature does not verify";
constexpr const char* kBadFormat = "the update manifest's format is not ombrelix-update-manifest/1";

Error field_error(const std::string& key, const char* want)
{
    return Error::make("the update manifest's \"" + key + "\" is missing or not " + want);
}

Error read_member_text(const json& obj, const std::string& key, std::string& out)
{
    const auto it = obj.find(key);
    if (it == obj.end() || !it->is_string() || it->get<std::string>().empty())
        return field_error(key, "a text");
    out = it->get<std::string>();
    return {};
}

bool is_sha256_hex(const std::string& s)
{
    return s.size() == 64 && std::all_of(s.begin(), s.end(), [](unsigned char c) {
               return std::isdigit(c) || (c >= 'a' && c <= 'f');
           });
}

Error read_file_entry(const json& obj, const std::string& key, UpdateFile& out)
{
    const auto it = obj.find(key);
    if (it == obj.end() || !it->is_object())
        return field_error(key, "an object");
    if (Error e = read_member_text(*it, "url", out.url))
        return Error::wrap(key, e);
    if (Error e = check_update_url(out.url))
        return e;
    if (Error e = read_member_text(*it, "sha256", out.sha256))
        return Error::wrap(key, e);
    if (!is_sha256_hex(out.sha256))
        return Error::make("the update manifest's \"" + key +
                           "\" sha256 is not 64 lower-case hex digits");
    const auto size = it->find("size");
    if (size == it->end() || !size->is_number_integer() || size->get<std::int64_t>() <= 0)
        return Error::make("the update manifest's \"" + key + "\" size is not a positive integer");
    out.size = size->get<std::int64_t>();
    return {};
}

Error read_delta(const json& obj, std::optional<DeltaPackage>& out)
{
    const auto it = obj.find("delta");
    if (it == obj.end() || it->is_null())
        return {};
    if (!it->is_object())
        return field_error("delta", "an object");
    DeltaPackage d;
    if (Error e = read_member_text(*it, "base_version", d.base_version))
        return Error::wrap("delta", e);
    if (Error e = read_member_text(*it, "manifest_url", d.manifest_url))
        return Error::wrap("delta", e);
    if (Error e = check_update_url(d.manifest_url))
        return e;
    if (Error e = read_file_entry(*it, "patch", d.patch))
        return Error::wrap("delta", e);
    out = std::move(d);
    return {};
}

Result<UpdateManifest> read_manifest(const json& m)
{
    UpdateManifest out;
    std::string format;
    if (!m.is_object() || read_member_text(m, "format", format) || format != kUpdateManifestFormat)
        return {{}, Error::make(kBadFormat)};
    for (const auto& [key, field] :
         {std::pair{"version", &out.version}, std::pair{"arch", &out.arch}})
        if (Error e = read_member_text(m, key, *field))
            return {{}, e};
    Result<SemanticVersion> v = parse_semantic_version(out.version);
    if (v.err)
        return {{}, v.err};
    out.semver = v.value;
    const json notes = m.value("notes", json(""));
    const json force = m.value("force", json(false));
    if (!notes.is_string())
        return {{}, field_error("notes", "a text")};
    if (!force.is_boolean())
        return {{}, field_error("force", "true or false")};
    out.notes = notes.get<std::string>();
    out.force = force.get<bool>();
    if (Error e = read_file_entry(m, "full", out.full))
        return {{}, e};
    if (Error e = read_delta(m, out.delta))
        return {{}, e};
    return {std::move(out), {}};
}

bool is_loopback_authority(std::string_view rest)
{
    const std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    for (std::string_view host : {"127.0.0.1", "[::1]", "localhost"})
        if (authority == host || (authority.substr(0, host.size()) == host &&
                                  authority.size() > host.size() && authority[host.size()] == ':'))
            return true;
    return false;
}

} // namespace

const char* build_architecture()
{
#if defined(__x86_64__)
    return "amd64";
#elif defined(__aarch64__)
    return "arm64";
#else
    return "unknown";
#endif
}

std::string update_endpoint_url(std::string endpoint, const std::string& arch,
                                const std::string& current_version)
{
    const auto fill = [&endpoint](const std::string& from, const std::string& to) {
        for (std::size_t at = endpoint.find(from); at != std::string::npos;
             at = endpoint.find(from, at + to.size()))
            endpoint.replace(at, from.size(), to);
    };
    fill("{{target}}", "linux-" + arch);
    fill("{{current_version}}", current_version);
    return endpoint;
}

Error check_update_url(const std::string& url)
{
    constexpr std::string_view https = "https://";
    constexpr std::string_view http = "http://";
    const std::string_view u(url);
    if (u.substr(0, https.size()) == https && u.size() > https.size())
        return {};
    if (u.substr(0, http.size()) == http && is_loopback_authority(u.substr(http.size())))
        return {};
    return Error::make("update address \"" + url + "\" does not use https");
}

Result<UpdateManifest> read_signed_manifest(const std::string& document,
                                            const Ed25519PublicKey& key)
{
    const json envelope = json::parse(document, nullptr, false);
    if (!envelope.is_object() || !envelope.contains("manifest") ||
        !envelope["manifest"].is_string() || !envelope.contains("signature") ||
        !envelope["signature"].is_string())
        return {{}, Error::make(kNotEnvelope)};
    const std::string text = envelope["manifest"].get<std::string>();
    const std::optional<std::string> signature =
        decodeBase64Padded(envelope["signature"].get<std::string>());
    if (!signature || !verifyEd25519(key, text, *signature))
        return {{}, Error::make(kBadSignature)};
    const json manifest = json::parse(text, nullptr, false);
    if (manifest.is_discarded())
        return {{}, Error::make("the update manifest is not JSON")};
    return read_manifest(manifest);
}

Error check_offer(const UpdateManifest& manifest, const SemanticVersion& current,
                  const std::string& arch)
{
    if (manifest.arch != arch)
        return Error::make("the update is for architecture " + manifest.arch + ", not " + arch);
    if (!older_than(current, manifest.semver))
        return Error::make("the offered version " + manifest.version +
                           " is not newer than the running one");
    return {};
}

} // namespace kor
