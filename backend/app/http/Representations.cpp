// VTP representations of an artifact: domain surfaces, vector samples and
// volume thresholds made by the preview tool, kept in a disk cache under
// <projects root>/cache/representations by an identity that covers the
// artifact, the kind and the tool's command line. Concurrent requests for
// one identity share one conversion. A cache entry is written through a
// temporary file and renamed; one that does not read as a complete VTP
// file is a miss and is built again.
#include "ArtifactStore.h"
#include "AtomicFile.h"
#include "ConfigEnv.h"
#include "JsonResponse.h"
#include "JsonText.h"
#include "PreviewCache.h"
#include "QuotedText.h"
#include "Server.h"
#include "StoreFiles.h"

#include <chrono>
#include <cmath>
#include <filesystem>
#include <map>

namespace kor::app {

namespace {

namespace fs = std::filesystem;

constexpr const char* kVtpContentType = "application/vnd.vtk.vtp+xml";
constexpr const char* kVectorFormat = "vector-vtp";
// The contract string goes into the identity together with the format. Changing it gives new
// identities, so files cached under the old ones are no longer looked up.
constexpr const char* kVectorContract = "vtk-vector-samples/v1";
constexpr const char* kThresholdFormat = "threshold-vtp";
constexpr const char* kThresholdContract = "vtk-volume-threshold/v2";

// Only s is lowercased, so end has to be passed in lowercase: "A.VTP" ends with ".vtp", but
// nothing would ever match ".VTP".
bool endsWithFolded(std::string_view s, std::string_view end)
{
    // Without this check the unsigned subtraction below would wrap and index far outside s.
    if (s.size() < end.size())
        return false;
    for (std::size_t i = 0; i < end.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(s[s.size() - end.size() + i])) != end[i])
            return false;
    return true;
}

// A VTK XML poly data file that ends with its closing tag: a torn or
// foreign cache entry does not.
bool looksLikeCompleteVTP(std::string_view bytes)
{
    // Both markers have to lie within the first 1024 bytes, in this exact case and with double
    // quotes. A shorter input is simply searched whole.
    const std::string_view head = bytes.substr(0, 1024);
    if (head.find("<VTKFile") == std::string_view::npos ||
        head.find("type=\"PolyData\"") == std::string_view::npos)
        return false;
    // A trailing newline after the closing tag is accepted. Only the local view shrinks, so the
    // bytes that are served keep their ending.
    while (!bytes.empty() && std::isspace(static_cast<unsigned char>(bytes.back())))
        bytes.remove_suffix(1);
    return bytes.ends_with("</VTKFile>");
}

// Fractional milliseconds with three decimals: 1234567 ns becomes "1.235".
std::string millis(std::chrono::steady_clock::duration d)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", std::chrono::duration<double, std::milli>(d).count());
    return text;
}

// Rejects ASCII control bytes and DEL. The loop variable is unsigned so that UTF-8 bytes from 0x80
// up pass instead of comparing as negative numbers; an empty string passes too.
bool printable(const std::string& s)
{
    for (unsigned char c : s)
        if (c < 0x20 || c == 0x7f)
            return false;
    return true;
}

} // namespace

// Picks the source file name from the content alone, since the bytes come without a name. The
// tests run in order and the first hit wins; whatever matches none of them, empty input included,
// is named source.vtu.
std::string artifactPreviewSourceName(std::string_view bytes)
{
    std::size_t start = 0, end = bytes.size();
    while (start < end && std::isspace(static_cast<unsigned char>(bytes[start])))
        ++start;
    while (end > start && std::isspace(static_cast<unsigned char>(bytes[end - 1])))
        --end;
    // At most 512 bytes after the leading whitespace are copied and lowercased, so a marker
    // further in is not seen and the search strings below must be lowercase.
    std::string lower(bytes.substr(start, std::min<std::size_t>(end - start, 512)));
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // With two spaces the node marker counts anywhere in the excerpt; with one space it counts
    // only at the very start.
    if (lower.find("node  {") != std::string::npos || lower.starts_with("node {"))
        return "source.prbmsh";
    if (lower.starts_with("# vtk datafile"))
        return "source.vtk";
    if (lower.find("type=\"polydata\"") != std::string::npos)
        return "source.vtp";
    return "source.vtu";
}

// Checks the converter's JSON sidecar for a cell array of this name with one tuple per surface
// cell. An empty Error means success.
Error validateRequiredCellArray(std::string_view sidecar, const std::string& array)
{
    // With no array required the sidecar is not even parsed, so a missing or malformed one does no
    // harm here.
    if (array.empty())
        return Error();
    if (sidecar.empty())
        return Error::make("representation metadata missing required cell array " +
                           kor::quoted(array));
    const auto doc = json::parse(sidecar);
    if (doc.err)
        return Error::wrap("decode representation metadata", doc.err);
    const json::Value* fields = doc.value.is_object() ? doc.value.find("fields") : nullptr;
    const json::Value* meta = doc.value.is_object() ? doc.value.find("metadata") : nullptr;
    const auto badType = [] {
        return Error::make("decode representation metadata: a value of the wrong type");
    };
    // An absent or null "fields" or "metadata" is tolerated; any other wrong type is a decode
    // error and is reported differently from a missing array.
    if (!doc.value.is_object() || (fields && !fields->is_null() && !fields->is_array()) ||
        (meta && !meta->is_null() && !meta->is_object()))
        return badType();
    // Stays 0 when the sidecar gives no surfaceCellCount, so a matching array then passes only
    // with a tupleCount of 0.
    std::int64_t cells = 0;
    if (const json::Value* c =
            meta && meta->is_object() ? meta->find("surfaceCellCount") : nullptr) {
        if (!c->as_int64())
            return badType();
        cells = *c->as_int64();
    }
    if (fields && fields->is_array())
        for (const json::Value& f : fields->items()) {
            if (!f.is_object())
                return badType();
            // Separates two cases: an absent or null key reads as an empty string, while a value
            // of another type gives nullopt and fails the whole sidecar.
            const auto text = [&](const char* key) -> std::optional<std::string> {
                const json::Value* v = f.find(key);
                if (!v || v->is_null())
                    return std::string();
                return v->is_string() ? std::optional<std::string>(v->text()) : std::nullopt;
            };
            // All three keys are type-checked before the name is compared, so a malformed entry
            // for some other array also fails the check if it comes before the match.
            const auto name = text("arrayName"), older = text("array_name"),
                       location = text("location");
            if (!name || !older || !location)
                return badType();
            // arrayName takes precedence; array_name is used only when the former is absent, null
            // or empty.
            const std::string fieldName = name->empty() ? *older : *name;
            if (fieldName != array || *location != "cell")
                continue;
            // Starts at -1 rather than 0 so that an entry without a tupleCount does not equal the
            // default cell count of 0.
            std::int64_t tuples = -1;
            if (const json::Value* t = f.find("tupleCount"); t && !t->is_null()) {
                if (!t->as_int64())
                    return badType();
                tuples = *t->as_int64();
            }
            // The first entry with this name and location "cell" decides, and later duplicates are
            // not looked at. With surfaceCellCount 12, a tupleCount of 12 passes and 10 gives "has
            // 10 tuples for 12 cells".
            if (tuples == cells)
                return Error();
            return Error::make("representation cell array " + kor::quoted(array) + " has " +
                               std::to_string(tuples) + " tuples for " + std::to_string(cells) +
                               " cells");
        }
    return Error::make("representation is missing required cell array " + kor::quoted(array));
}

// Checks ranges and combinations after decodeThresholdSpec has checked the JSON types. It changes
// nothing, so a field name with surrounding spaces is accepted and kept as it is.
bool thresholdSpec::valid() const
{
    const auto finite = [](double x) { return std::isfinite(x); };
    // An absent component is valid; a given one must be from -1 to 2.
    if (Component && (*Component < -1 || *Component > 2))
        return false;
    if (trimSpace(Field).empty() || !printable(Field))
        return false;
    if (Association != "point" && Association != "cell")
        return false;
    // The finite tests are needed beside the ordering test, because a comparison with NaN is false
    // and would let it through. Min equal to Max is allowed.
    if (!finite(Min) || !finite(Max) || Min > Max)
        return false;
    if (Boundary != "cells" && Boundary != "interpolated")
        return false;
    // Interpolated boundaries are accepted for point data only: "cell" with "interpolated" is
    // refused although each value is valid alone.
    if (Boundary == "interpolated" && Association != "point")
        return false;
    if (PointRule != "all" && PointRule != "intersects")
        return false;
    if (Plane && ((Plane->Kind != "slice" && Plane->Kind != "clip") || Plane->Axis < 0 ||
                  Plane->Axis > 2 || !finite(Plane->Position)))
        return false;
    return true;
}

std::optional<thresholdSpec> decodeThresholdSpec(std::string_view text)
{
    // The size limit applies before parsing, so an oversized filter costs no JSON work.
    if (text.empty() || text.size() > kMaxThresholdSpecBytes)
        return std::nullopt;
    const auto doc = json::parse(text);
    if (doc.err || !doc.value.is_object())
        return std::nullopt;
    // Every key is read by its JSON type; a known key of another type makes
    // the whole filter undecodable.
    bool bad = false;
    // The readers below do not stop at an error: they set bad and return a placeholder, and the
    // flag is tested once at the end. Null counts as absent, which is bad only for a required key.
    const auto number = [&](const json::Value& o, const char* key,
                            bool required) -> std::optional<double> {
        const json::Value* v = o.find(key);
        if (!v || v->is_null()) {
            bad = bad || required;
            return std::nullopt;
        }
        const auto d = v->is_number() ? v->as_double() : std::nullopt;
        bad = bad || !d;
        return d;
    };
    const auto integer = [&](const json::Value& o, const char* key,
                             bool required) -> std::optional<std::int64_t> {
        const json::Value* v = o.find(key);
        if (!v || v->is_null()) {
            bad = bad || required;
            return std::nullopt;
        }
        const auto i = v->is_number() ? v->as_int64() : std::nullopt;
        bad = bad || !i;
        return i;
    };
    // Strings and booleans have no optional form: an absent key, a null or another type each set
    // bad.
    const auto text_ = [&](const json::Value& o, const char* key) {
        const json::Value* v = o.find(key);
        bad = bad || !v || !v->is_string();
        return v && v->is_string() ? v->text() : std::string();
    };
    const auto boolean = [&](const json::Value& o, const char* key) {
        const json::Value* v = o.find(key);
        bad = bad || !v || !v->is_bool();
        return v && v->is_bool() && v->as_bool();
    };
    const json::Value& d = doc.value;
    thresholdSpec s;
    s.Component = integer(d, "component", false);
    s.Field = text_(d, "field");
    s.Association = text_(d, "association");
    // The 0 is only a filler for a bad or missing number. It cannot reach a caller, since bad is
    // set in the same cases.
    s.Min = number(d, "min", true).value_or(0);
    s.Max = number(d, "max", true).value_or(0);
    s.Invert = boolean(d, "invert");
    s.Boundary = text_(d, "boundary");
    s.PointRule = text_(d, "point_rule");
    // An absent or null plane means no plane. Once an object is given, all four of its keys are
    // required.
    if (const json::Value* p = d.find("plane"); p && !p->is_null()) {
        if (!p->is_object())
            return std::nullopt;
        thresholdPlane plane;
        plane.Kind = text_(*p, "kind");
        plane.Axis = integer(*p, "axis", true).value_or(-1);
        plane.Position = number(*p, "position", true).value_or(0);
        plane.Invert = boolean(*p, "invert");
        s.Plane = plane;
    }
    if (bad || !s.valid())
        return std::nullopt;
    return s;
}

// Encodes the filter with a fixed set and order of keys. Requests that differ only in spacing, key
// order or unknown keys therefore give the same text, and with it the same tool argument and
// identity. Changing the order or the keys here changes the identities of existing entries.
std::string escapedThresholdSpec(const thresholdSpec& s)
{
    json::Value rec = json::Value::record();
    // An absent component is left out rather than written as null or -1, so "not given" stays
    // distinct from an explicit -1.
    if (s.Component)
        rec.set("component", static_cast<long long>(*s.Component));
    rec.set("field", s.Field);
    rec.set("association", s.Association);
    rec.set("min", s.Min);
    rec.set("max", s.Max);
    rec.set("invert", json::Value(s.Invert));
    rec.set("boundary", s.Boundary);
    rec.set("point_rule", s.PointRule);
    if (s.Plane) {
        json::Value plane = json::Value::record();
        plane.set("kind", s.Plane->Kind);
        plane.set("axis", static_cast<long long>(s.Plane->Axis));
        plane.set("position", s.Plane->Position);
        plane.set("invert", json::Value(s.Plane->Invert));
        rec.set("plane", std::move(plane));
    }
    return queryEscape(json::to_string(rec));
}

// ---- load or build ----

std::string Server::representationCachePath(const std::string& identity) const
{
    // The first two characters of the identity name a subfolder, which spreads the files: "ab12"
    // is stored as ab/ab12.vtp. The identity becomes part of the path unchanged, so the routes
    // pass the one they computed and not the text of the request.
    return cfg.ProjectsRoot + "/cache/representations/" + identity.substr(0, 2) + "/" + identity +
           ".vtp";
}

// The first caller for an identity becomes the owner and reads the cache or builds; callers that
// arrive meanwhile wait on the owner's flight and get a copy of its bytes or its error. The
// builder runs only on a miss, inside this call, and what it returns without error is written to
// disk.
Result<std::string> Server::loadOrBuildCachedVTPRepresentation(const Context& ctx,
                                                               const std::string& artifactID,
                                                               const std::string& identity,
                                                               const representationBuilder& build)
{
    // Taken before any lock, so duration_ms also includes the time spent waiting for
    // representationMu or for another caller's flight.
    const auto start = std::chrono::steady_clock::now();
    std::chrono::steady_clock::duration readTime{}, convertTime{}, writeTime{};
    std::string label = "build";
    // Held in shared mode through the cache read, the build and the write. Loads do not block each
    // other here, but code that takes representationMu exclusively waits until the running ones
    // finish.
    std::shared_lock cacheLock(representationMu);
    std::shared_ptr<representationFlight> flight;
    bool owner = false;
    {
        // Covers only the lookup. Exactly one caller finds the slot empty and becomes owner;
        // holding this mutex during a conversion would stall requests for other identities.
        std::lock_guard lock(representationFlightsMu);
        auto& slot = representationInflight[identity];
        if (!slot) {
            slot = std::make_shared<representationFlight>();
            owner = true;
        }
        // This copy keeps the flight alive for its waiters after the owner has erased the map
        // entry.
        flight = slot;
    }
    Result<std::string> result;
    if (!owner) {
        label = "shared";
        // Registered before the flight's lock: an ended context runs it at once.
        const int watch = ctx.on_cancel([&flight] {
            // Taking the flight's mutex keeps the notification from falling between a waiter's
            // test of its context and its wait, where it would be lost.
            std::lock_guard lock(flight->mu);
            flight->cv.notify_all();
        });
        std::unique_lock lock(flight->mu);
        while (!flight->done && !ctx.done())
            ctx.wait_on(lock, flight->cv);
        // A finished flight wins over a cancelled context. A waiter that gives up returns its own
        // context's error and leaves the owner and the other waiters undisturbed.
        result = flight->done ? Result<std::string>{flight->bytes, flight->err}
                              : Result<std::string>{{}, ctx.err()};
        // The cancel callback locks the same mutex, so it is released before the callback is
        // removed. The removal has to happen before flight goes out of scope, because the callback
        // holds a reference to it.
        lock.unlock();
        ctx.remove_on_cancel(watch);
    } else {
        const std::string path = representationCachePath(identity);
        auto cached = readFileBytes(path);
        if (!cached.err && looksLikeCompleteVTP(cached.value)) {
            label = "disk";
            result = {std::move(cached.value), Error()};
        } else if (cached.err && !cached.err.is(errNotExist())) {
            // A failure other than a missing file is returned as it is, without a rebuild.
            result = {{}, cached.err};
        } else {
            // Reached for a missing file as well as for an incomplete one, but only the latter is
            // worth a warning.
            if (!cached.err)
                logger.warn("representation cache entry is not a complete vtp file; building again",
                            {{"representation_id", identity}});
            auto t = std::chrono::steady_clock::now();
            auto bytes = artifactstore::ReadArtifact(ctx, *artifacts, artifactID);
            readTime = std::chrono::steady_clock::now() - t;
            if (bytes.err) {
                result = {{}, bytes.err};
            } else {
                t = std::chrono::steady_clock::now();
                result = build(ctx, bytes.value);
                convertTime = std::chrono::steady_clock::now() - t;
                // Only a successful conversion is stored. A failure leaves no file, so the next
                // request after this flight tries again.
                if (!result.err) {
                    t = std::chrono::steady_clock::now();
                    std::error_code ec;
                    fs::create_directories(fs::path(path).parent_path(), ec);
                    // A folder or write failure replaces the converted bytes with an error, so a
                    // caller gets a built result only once it is on disk.
                    Error e =
                        ec ? Error::make("create representation cache folder: " + ec.message())
                           : write_file_atomic(path, result.value, 0644);
                    writeTime = std::chrono::steady_clock::now() - t;
                    if (e)
                        result = {{}, e};
                }
            }
        }
        {
            // The outcome is published before the map entry is erased. In the other order, a
            // request arriving in between would find neither a flight nor a finished one and start
            // a second load. The bytes are copied because the owner still returns its own result.
            std::lock_guard lock(flight->mu);
            flight->bytes = result.value;
            flight->err = result.err;
            flight->done = true;
        }
        flight->cv.notify_all();
        std::lock_guard lock(representationFlightsMu);
        representationInflight.erase(identity);
    }
    cacheLock.unlock();
    // Phases that did not run log as 0.000, which is the case for all three on a disk hit or a
    // shared result.
    logger.info("artifact representation timing",
                {{"artifact_id", artifactID},
                 {"representation_id", identity},
                 {"cache", label},
                 {"duration_ms", millis(std::chrono::steady_clock::now() - start)},
                 {"read_ms", millis(readTime)},
                 {"convert_ms", millis(convertTime)},
                 {"write_ms", millis(writeTime)},
                 {"success", result.err ? "false" : "true"}});
    return result;
}

// The converter on the artifact's bytes: its outputs by store name.
Result<std::map<std::string, std::string>>
Server::convertArtifact(const Context& ctx, const std::string& sourceName, std::string_view bytes,
                        std::string_view pattern, const std::vector<std::string>& extraArgs,
                        const std::vector<previewCacheCandidate>& candidates)
{
    // The callback collects the outputs in memory instead of putting them in a store; a name
    // delivered twice keeps its last content. Outputs may come back together with an error, so
    // callers test err first.
    std::map<std::string, std::string> outputs;
    Error e = ensurePreviewCacheWithArgs(
        ctx, sourceName, pattern,
        [&](const std::string& name, const std::string& content) -> Result<bool> {
            outputs[name] = content;
            return {true, Error()};
        },
        cfg.PreviewTimeout, bytes, extraArgs, candidates);
    return {std::move(outputs), e};
}

Result<std::string> Server::loadOrBuildVTPRepresentation(const Context& ctx,
                                                         const std::string& artifactID,
                                                         const std::string& identity,
                                                         const std::string& requiredCellArray)
{
    const std::string array = normalizeRequiredCellArray(requiredCellArray);
    // The builder captures locals by reference. That holds because it is called before
    // loadOrBuildCachedVTPRepresentation returns and is not kept in the flight.
    return loadOrBuildCachedVTPRepresentation(
        ctx, artifactID, identity,
        [&](const Context& c, const std::string& bytes) -> Result<std::string> {
            const std::string source = artifactPreviewSourceName(bytes);
            auto outputs = convertArtifact(c, source, bytes, "kor-artifact-preview-*", {},
                                           previewCacheCandidates(source));
            if (outputs.err)
                return {{}, outputs.err};
            std::string vtp, sidecar;
            for (const auto& [name, content] : outputs.value) {
                // The map iterates in name order, so if several outputs share a suffix the last
                // name wins: of a.vtp and b.vtp, b.vtp is used.
                if (endsWithFolded(name, ".vtp"))
                    vtp = content;
                else if (endsWithFolded(name, ".kor_mesh.json"))
                    sidecar = content;
            }
            if (vtp.empty())
                return {{}, Error::make("preview command did not return a vtp representation")};
            // Runs before the result is handed back, so a surface without the required array is
            // not cached. A disk hit does not repeat the check, so the identity has to differ for
            // each required array.
            if (Error e = validateRequiredCellArray(sidecar, array))
                return {{}, e};
            return {std::move(vtp), Error()};
        });
}

Result<std::string> Server::loadOrBuildVectorVTPRepresentation(const Context& ctx,
                                                               const std::string& artifactID,
                                                               const std::string& identity,
                                                               const std::string& mode)
{
    return loadOrBuildCachedVTPRepresentation(
        ctx, artifactID, identity,
        [&](const Context& c, const std::string& bytes) -> Result<std::string> {
            // The source is named source.vtu whatever the bytes look like, and the one expected
            // output carries the mode: for "cell" it is preview/source.vtu.vectors-cell.vtp.
            const std::string name = "preview/source.vtu.vectors-" + mode + ".vtp";
            auto outputs = convertArtifact(c, "source.vtu", bytes, "kor-artifact-vector-preview-*",
                                           {"--vector-mode", mode}, {{name, name}});
            if (outputs.err)
                return {{}, outputs.err};
            // Indexing a name that was not delivered yields an empty string, so a missing output
            // and an empty one end in the same error.
            std::string vtp = outputs.value[name];
            if (vtp.empty())
                return {{},
                        Error::make("preview command did not return a vector vtp representation")};
            return {std::move(vtp), Error()};
        });
}

// ---- routes ----

namespace {

// A malformed artifact ID is treated like an unknown one, so the client sees the same not-found
// answer for both.
bool isNotFound(const Error& e)
{
    return e.is(artifactstore::ErrArtifactNotFound()) ||
           e.is(artifactstore::ErrInvalidArtifactID());
}

// 304 when the request already holds the tag.
bool answeredNotModified(HttpRequest& req, HttpResponse& res, const std::string& tag)
{
    // Compares the whole header with the quoted tag. A list of tags, a weak tag or "*" does not
    // match and gets the full response.
    if (req.header("If-None-Match") != tag)
        return false;
    res.write_status(304);
    return true;
}

void writeVTP(HttpResponse& res, std::string bytes, const std::string& fileName)
{
    res.set_header("Content-Type", kVtpContentType);
    res.set_header("Content-Disposition", "inline; filename=\"" + fileName + "\"");
    // The length has to be read before the bytes are moved into the body.
    res.set_header("Content-Length", std::to_string(bytes.size()));
    res.body = std::move(bytes);
    res.write_status(200);
}

} // namespace

void Server::downloadArtifactRepresentation(HttpRequest& req, HttpResponse& res)
{
    // Has to come before the test of runModulesErr, which holds the outcome of the setup.
    ensureRunModules();
    if (runModulesErr)
        return writeError(res, 503, "artifact store unavailable");
    const std::string artifactID = req.param("artifactID");
    const std::string asked = trimSpace(req.query_value("required_cell_array"));
    if (!asked.empty() && asked != "edge_refs" && asked != "facet_refs")
        return writeError(res, 400, "unsupported required cell array");
    const surfaceReference ref = surfaceRepresentationReference(artifactID, asked);
    const std::string identity = trimSpace(req.query_value("identity"));
    // The identity parameter is optional. When given, it must equal the one computed now; a client
    // holding an outdated one gets 409 before anything is read or converted.
    if (!identity.empty() && identity != ref.Identity) {
        json::Value body = errorBody("representation identity is stale");
        body.set("code", "REPRESENTATION_IDENTITY_MISMATCH");
        return writeJSON(res, 409, body);
    }
    // Uses the server's context because the result may be shared: if this request owns the flight,
    // others may be waiting on it.
    auto built = loadOrBuildVTPRepresentation(backgroundCtx, artifactID, ref.Identity,
                                              ref.RequiredCellArray);
    if (built.err) {
        if (isNotFound(built.err))
            return writePlainNotFound(res);
        if (built.err.is(errPreviewCommandNotConfigured()))
            return writeError(res, 503, "preview conversion unavailable");
        logger.error("build artifact representation",
                     {{"artifact_id", artifactID},
                      {"required_cell_array", ref.RequiredCellArray},
                      {"error", built.err.text()}});
        return writeError(res, 503, "preview conversion failed");
    }
    const std::string tag = "\"" + ref.Identity + "\"";
    // Tested only after the load, so even a 304 requires that the representation could be read or
    // built.
    if (answeredNotModified(req, res, tag))
        return;
    res.set_header("ETag", tag);
    res.set_header("X-Artifact-ID", artifactID);
    res.set_header("X-Representation-ID", ref.Identity);
    if (!ref.RequiredCellArray.empty())
        res.set_header("X-Required-Cell-Array", ref.RequiredCellArray);
    res.set_header("Cache-Control", "public, max-age=31536000, immutable");
    writeVTP(res, std::move(built.value), "representation.vtp");
}

void Server::downloadArtifactVectorRepresentation(HttpRequest& req, HttpResponse& res)
{
    ensureRunModules();
    if (runModulesErr)
        return writeError(res, 503, "artifact store unavailable");
    const std::string artifactID = req.param("artifactID");
    const std::string mode = trimSpace(req.query_value("mode"));
    // The accepted mode goes unescaped into the tool arguments, the output name, a header and the
    // file name, so only these three words are let through.
    if (mode != "point" && mode != "cell" && mode != "smooth")
        return writeError(res, 400, "vector representation mode must be point, cell, or smooth");
    // The arguments here must stay the same as those loadOrBuildVectorVTPRepresentation gives the
    // tool; otherwise the identity would describe a different command line.
    const std::string identity = representationIdentityFor(
        artifactID, kVectorFormat, kVectorContract, {"--vector-mode", mode}, {});
    auto built = loadOrBuildVectorVTPRepresentation(backgroundCtx, artifactID, identity, mode);
    if (built.err) {
        if (isNotFound(built.err))
            return writePlainNotFound(res);
        if (built.err.is(errPreviewCommandNotConfigured()))
            return writeError(res, 503, "preview conversion unavailable");
        logger.error("build artifact vector representation",
                     {{"artifact_id", artifactID}, {"mode", mode}, {"error", built.err.text()}});
        return writeError(res, 503, "vector preview conversion failed");
    }
    const std::string tag = "\"" + identity + "\"";
    if (answeredNotModified(req, res, tag))
        return;
    res.set_header("ETag", tag);
    res.set_header("X-Artifact-ID", artifactID);
    res.set_header("X-Representation-ID", identity);
    res.set_header("X-Vector-Sample-Mode", mode);
    // A browser may keep the file but must ask again before reuse; the ETag lets that request end
    // in a 304.
    res.set_header("Cache-Control", "private, no-cache");
    writeVTP(res, std::move(built.value), "vectors-" + mode + ".vtp");
}

void Server::downloadArtifactThresholdRepresentation(HttpRequest& req, HttpResponse& res)
{
    // The filter is checked first and handed on only as re-encoded
    // from its known keys.
    const auto spec = decodeThresholdSpec(req.query_value("spec"));
    // Checked before the store is touched, so a bad filter gets 400 even while the store is
    // unavailable.
    if (!spec)
        return writeError(res, 400, "invalid threshold filter");
    ensureRunModules();
    if (runModulesErr)
        return writeError(res, 503, "artifact store unavailable");
    const std::string artifactID = req.param("artifactID");
    const std::string escaped = escapedThresholdSpec(*spec);
    // One list serves both the identity and the conversion, so the cache key cannot drift from
    // what the tool is run with.
    const std::vector<std::string> extra = {"--threshold", escaped};
    const std::string identity =
        representationIdentityFor(artifactID, kThresholdFormat, kThresholdContract, extra, {});
    auto built = loadOrBuildCachedVTPRepresentation(
        backgroundCtx, artifactID, identity,
        [&](const Context& c, const std::string& bytes) -> Result<std::string> {
            const std::string source = artifactPreviewSourceName(bytes);
            // The expected output name follows the detected source: for source.vtk it is
            // preview/source.vtk.threshold.vtp.
            const std::string name = "preview/" + source + ".threshold.vtp";
            auto outputs =
                convertArtifact(c, source, bytes, "kor-threshold-*", extra, {{name, name}});
            if (outputs.err)
                return {{}, outputs.err};
            std::string vtp = outputs.value[name];
            if (vtp.empty())
                return {{}, Error::make("threshold representation missing")};
            return {std::move(vtp), Error()};
        });
    // An unconfigured preview command is not singled out here: it is logged and answered with the
    // same 503 as a failed calculation.
    if (built.err) {
        if (isNotFound(built.err))
            return writePlainNotFound(res);
        logger.error("threshold representation", {{"error", built.err.text()}});
        return writeError(res, 503, "threshold calculation failed");
    }
    res.set_header("Content-Type", kVtpContentType);
    res.set_header("Cache-Control", "private, no-cache");
    res.body = std::move(built.value);
    res.write_status(200);
}

} // namespace kor::app
