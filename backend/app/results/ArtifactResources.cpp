// The artifact resource records of the job views and the identity of the
// surface representations they point to. A record is built per view and
// never stored; the identity is the SHA-256 of the conversion's description,
// so it changes whenever the input or the configured converter changes.
#include "ArtifactResource.h"
#include "Server.h"

#include "ConfigEnv.h"
#include "JsonText.h"
#include "Sha256.h"

#include <algorithm>
#include <cctype>

namespace kor::app {

namespace {

// Used twice: it goes into the hashed identity, and artifactResource compares it with an
// artifact's own format to see whether the file can be rendered as it is.
constexpr const char* kSurfaceFormat = "vtp";
// Part of the hashed record, so editing this text gives each surface a new identity even when its
// source and converter stay the same.
constexpr const char* kSurfaceContract = "vtk-preview/v5-domain-surfaces";
constexpr const char* kArtifactsURL = "/api/artifacts/";

std::string lowerCase(std::string_view text)
{
    std::string out(text);
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // a plain char can hold for bytes above 127.
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    return out;
}

bool endsWith(std::string_view text, std::string_view tail)
{
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

bool blank(std::string_view text)
{
    return trimSpace(text).empty();
}

} // namespace

// Scans back from the end to the first dot or path separator. "mesh/Part.VTU" gives "vtu", while
// "runs.v2/log" stops at the slash and gives "", so a dot in a folder name is not taken for an
// extension. A role ending in a dot also gives "".
std::string artifactFormat(std::string_view role)
{
    // The test runs before the decrement, so the unsigned index still reaches 0 and an empty role
    // skips the loop.
    for (std::size_t i = role.size(); i-- > 0;) {
        if (role[i] == '/' || role[i] == '\\')
            break;
        if (role[i] == '.')
            return lowerCase(role.substr(i + 1));
    }
    return role == "canonical" ? "vtu" : "";
}

// Returns the kind first and the label second. Matching uses a lower-case copy of the last path
// part, while the label keeps its own case: "out\Table_1.TXT" gives "table" and "Table_1.TXT". A
// name that fits no rule becomes "evidence".
std::pair<std::string, std::string> attemptArtifactPresentation(std::string_view role)
{
    std::string path(role);
    std::replace(path.begin(), path.end(), '\\', '/');
    const auto slash = path.rfind('/');
    std::string label = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::string name = lowerCase(label);
    if (endsWith(name, ".korres"))
        return {"korres", std::move(label)};
    if (endsWith(name, ".sol"))
        return {"sol", std::move(label)};
    // rfind with position 0 can match only at the start, which makes it a prefix test.
    if (name.rfind("table", 0) == 0 && endsWith(name, ".txt"))
        return {"table", std::move(label)};
    return {"evidence", std::move(label)};
}

bool representationNeeded(std::string_view role)
{
    const std::string name = lowerCase(role);
    return endsWith(name, ".vtu") || endsWith(name, ".vtk") || role == "canonical";
}

// The order of the keys is their priority: the first one holding a non-blank string wins. The text
// is returned untrimmed, so a caller that compares it has to trim it, as
// normalizeRequiredCellArray does.
std::string stringMetadata(const json::Value& metadata, std::initializer_list<const char*> keys)
{
    if (!metadata.is_object())
        return "";
    for (const char* key : keys) {
        const json::Value* v = metadata.find(key);
        if (v && v->is_string() && !blank(v->text()))
            return v->text();
    }
    return "";
}

// Only two names pass; another name becomes "", which the callers treat as no required array. "
// edge_refs " is accepted after trimming, "Edge_Refs" is not.
std::string normalizeRequiredCellArray(std::string_view text)
{
    const std::string name = trimSpace(text);
    return name == "edge_refs" || name == "facet_refs" ? name : "";
}

// Form-style query encoding: "a b/c" becomes "a+b%2Fc". A space turns into a plus sign, so this
// suits query values and not path segments.
std::string queryEscape(std::string_view text)
{
    static const char* const kHex = "0123456789ABCDEF";
    std::string out;
    // The unsigned type keeps c >> 4 within 0 to 15 for bytes above 127; a negative char would
    // index outside kHex.
    for (const unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else if (c == ' ') {
            out += '+';
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

std::string Server::representationIdentityFor(const std::string& artifactID,
                                              const std::string& format,
                                              const std::string& contract,
                                              const std::vector<std::string>& extraArgs,
                                              const std::vector<std::string>& requiredCellArrays)
{
    json::Value arguments = json::Value::array();
    // Configured arguments come first and the extra ones follow in the same flat list. Their order
    // is kept because it counts in the hash.
    for (const std::string& a : cfg.PreviewArgs)
        arguments.push_back(a);
    for (const std::string& a : extraArgs)
        arguments.push_back(a);
    std::vector<std::string> arrays;
    for (const std::string& a : requiredCellArrays)
        if (std::string name = trimSpace(a); !name.empty())
            arrays.push_back(std::move(name));
    // Sorting after trimming makes the identity independent of the order in which the arrays were
    // asked for. Duplicates are kept, so naming an array twice gives a different identity.
    std::sort(arrays.begin(), arrays.end());
    json::Value rec = json::Value::record();
    rec.set("source", artifactID);
    rec.set("format", format);
    rec.set("contract", contract);
    rec.set("command", cfg.PreviewCommand);
    rec.set("arguments", std::move(arguments));
    // The member is left out when no name survives, so a list of blank names hashes like an empty
    // list.
    if (!arrays.empty()) {
        json::Value list = json::Value::array();
        for (std::string& a : arrays)
            list.push_back(std::move(a));
        rec.set("required_cell_arrays", std::move(list));
    }
    return Sha256::hex_of(json::to_string(rec));
}

// The same normalised array name goes into the hash and the URL, so the identity in the link
// matches the array the link asks for. An unsupported name is dropped from both.
surfaceReference Server::surfaceRepresentationReference(const std::string& artifactID,
                                                        const std::string& requiredCellArray)
{
    surfaceReference ref;
    ref.RequiredCellArray = normalizeRequiredCellArray(requiredCellArray);
    std::vector<std::string> arrays;
    if (!ref.RequiredCellArray.empty())
        arrays.push_back(ref.RequiredCellArray);
    ref.Identity =
        representationIdentityFor(artifactID, kSurfaceFormat, kSurfaceContract, {}, arrays);
    ref.RenderURL =
        kArtifactsURL + artifactID + "/representations/vtp?identity=" + queryEscape(ref.Identity);
    if (!ref.RequiredCellArray.empty())
        ref.RenderURL += "&required_cell_array=" + queryEscape(ref.RequiredCellArray);
    return ref;
}

json::Value Server::artifactResource(const artifactResourceFields& f)
{
    std::string format = artifactFormat(f.Role);
    std::string renderURL;
    std::string representationID;
    const std::string url = kArtifactsURL + f.ArtifactID;
    // A requested representation comes first, even for a file that is already "vtp". Otherwise a
    // "vtp" file is its own rendering and its artifact ID serves as the representation ID. Other
    // files get neither a render URL nor a representation ID.
    if (f.Representation) {
        const surfaceReference ref = surfaceRepresentationReference(
            f.ArtifactID, stringMetadata(f.Metadata, {"required_cell_array"}));
        representationID = ref.Identity;
        renderURL = ref.RenderURL;
        // The record now names the format of the rendering, not of the source: a ".vtu" role is
        // listed as "vtp" while "url" still points to the source artifact.
        format = kSurfaceFormat;
    } else if (format == kSurfaceFormat) {
        renderURL = url;
        representationID = f.ArtifactID;
    }
    json::Value rec = json::Value::record();
    rec.set("resource_id", f.ResourceID);
    rec.set("artifact_id", f.ArtifactID);
    rec.set("role", f.Role);
    rec.set("kind", f.Kind);
    rec.set("label", f.Label);
    if (!format.empty())
        rec.set("format", format);
    rec.set("size", static_cast<long long>(f.Size));
    rec.set("url", url);
    if (!renderURL.empty())
        rec.set("render_url", renderURL);
    if (!representationID.empty())
        rec.set("representation_id", representationID);
    rec.set("version", f.Version);
    if (f.Metadata.is_object() && !f.Metadata.members().empty())
        rec.set("metadata", f.Metadata);
    return rec;
}

} // namespace kor::app
