// The series and supports of a report sealed as artifacts. One set of
// series ids and one set of file paths span all series of a report, so no
// two series share an id or a file.
#include "detail/result_seal.h"

#include "PublicationService.h"
#include "QuotedText.h"
#include "ResultFiles.h"
#include "ResultValidation.h"

#include <cctype>
#include <cstdio>
#include <set>

namespace kor::resultpublisher {

namespace {

// The trailing slash is part of the folder test: output/series/a.json passes, while
// output/series_old/a.json and the bare folder output/series do not.
constexpr const char* kSeriesFolder = "output/series/";
constexpr const char* kSupportFolder = "input/solve/calculation/";

// A report path checked against its folder; the message formats take the
// path as reported.
struct PathRule {
    const char* folder;
    const char* unsafe;  // "unsafe ... path "
    const char* outside; // "... must be under ...: "
    // Read only when a set of seen paths is passed to checked_path, so it may be null for a rule
    // used without one, as kSupportRule is.
    const char* duplicate;
};

const PathRule kValueRule{
    kSeriesFolder, "unsafe global series value path ",
    "global series values must be under output/series: ", "duplicate series value path "};
const PathRule kFrameRule{
    kSeriesFolder, "unsafe series frame path ",
    "series frame must be under output/series: ", "duplicate series frame path "};
const PathRule kSupportRule{kSupportFolder, "unsafe calculation support path ",
                            "calculation support must be under input/solve/calculation: ", nullptr};

// Returns the cleaned path, which is also what the folder test and the seen set compare, so two
// spellings that clean to the same path count as one file. Callers must go on with the returned
// value, not with the reported text.
Result<std::string> checked_path(const std::string& reported, const PathRule& rule,
                                 std::set<std::string>* seen)
{
    const auto clean = cleanRelativePath(reported);
    if (!clean)
        return {{}, Error::make(rule.unsafe + quoted(reported))};
    // rfind with position 0 can match only at the start, which makes this a prefix test.
    if (clean->rfind(rule.folder, 0) != 0)
        return {{}, Error::make(rule.outside + quoted(reported))};
    if (seen && !seen->insert(*clean).second)
        return {{}, Error::make(rule.duplicate + quoted(reported))};
    return {*clean, Error()};
}

// Copies the series without its file paths, which the manifest does not keep. Frames get an empty
// artifact id, size 0 and an empty role as placeholders, so that ValidateSeries can look at the
// whole series, with the reported frame indexes, before any of its files is stored.
ManifestSeries manifest_series(const FinalizedSeries& s)
{
    ManifestSeries m;
    m.ID = s.ID;
    m.Label = s.Label;
    m.Kind = s.Kind;
    m.Quantity = s.Quantity;
    m.Components = s.Components;
    m.FieldName = s.FieldName;
    m.FieldAssociation = s.FieldAssociation;
    m.FieldComponents = s.FieldComponents;
    m.FieldRange = s.FieldRange;
    m.FieldUnit = s.FieldUnit;
    m.TopologyPolicy = s.TopologyPolicy;
    m.Parameter = s.Parameter;
    m.Values = s.Values;
    for (const FinalizedFrame& f : s.Frames)
        m.Frames.push_back(
            {f.Index, f.SampleID, f.ParameterValue, f.TopologyHash, f.FieldRange, "", 0, ""});
    return m;
}

// The role comes from the frame's position and not its file name: series s1, position 3 and path
// output/series/F.VTU give series/s1/000003.vtu. Six digits is a minimum width; a longer number is
// written in full.
std::string frame_role(const std::string& seriesID, std::size_t position, const std::string& path)
{
    char digits[32];
    std::snprintf(digits, sizeof digits, "%06zu", position);
    return "series/" + seriesID + "/" + digits + fileExtension(path);
}

// Appends the artifact and its reference together and only after the store succeeded, so a failed
// file leaves no entry in out.
Error seal_one(const Context& ctx, artifactstore::Store& store, const std::string& workDir,
               const std::string& rel, const std::string& role, SealedFiles& out,
               artifactstore::Artifact& sealed)
{
    const auto a = putFile(ctx, store, workDir, rel);
    if (a.err)
        return a.err;
    sealed = a.value;
    out.artifacts.push_back(a.value);
    out.references.push_back({role, a.value.ID});
    return Error();
}

Error seal_frames(const Context& ctx, artifactstore::Store& store, const std::string& workDir,
                  const FinalizedSeries& s, std::set<std::string>& paths, ManifestSeries& m,
                  SealedFiles& out)
{
    // Drops the placeholder frames from manifest_series; without this each frame would appear
    // twice.
    m.Frames.clear();
    for (std::size_t i = 0; i < s.Frames.size(); ++i) {
        const FinalizedFrame& f = s.Frames[i];
        const auto rel = checked_path(f.Path, kFrameRule, &paths);
        if (rel.err)
            return rel.err;
        const std::string role = frame_role(s.ID, i, rel.value);
        artifactstore::Artifact a;
        if (Error e = seal_one(ctx, store, workDir, rel.value, role, out, a))
            return e;
        // The index is the position in the report's list, the same number the role carries, and
        // not the reported f.Index.
        m.Frames.push_back({static_cast<std::int64_t>(i), f.SampleID, f.ParameterValue,
                            f.TopologyHash, f.FieldRange, a.ID, a.Size, role});
    }
    return Error();
}

} // namespace

std::string fileExtension(const std::string& path)
{
    // Cutting at the last slash first keeps a dot in a folder name out of the result: run.1/mesh
    // gives "", and a.tar.GZ gives .gz.
    const std::size_t slash = path.find_last_of('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.find_last_of('.');
    if (dot == std::string::npos)
        return "";
    std::string ext = name.substr(dot);
    // tolower is undefined for negative values other than EOF, hence the step through unsigned
    // char for non-ASCII bytes.
    for (char& c : ext)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

Result<artifactstore::Artifact> putFile(const Context& ctx, artifactstore::Store& store,
                                        const std::string& root, const std::string& rel)
{
    auto file = openRegularFile(root, rel);
    if (file.err)
        return {{}, file.err};
    return store.Put(ctx, *file.value);
}

Result<std::optional<artifactstore::Artifact>> putOptionalFile(const Context& ctx,
                                                               artifactstore::Store& store,
                                                               const std::string& root,
                                                               const std::string& rel)
{
    auto file = openRegularFile(root, rel);
    // Only a missing file counts as absent; a link, a non-regular file or a failed store is still
    // an error, so callers check the error before the optional.
    if (file.err && file.err.is(errNoSuchFile()))
        return {std::nullopt, Error()};
    if (file.err)
        return {std::nullopt, file.err};
    auto a = store.Put(ctx, *file.value);
    if (a.err)
        return {std::nullopt, a.err};
    return {a.value, Error()};
}

// Ends at the first error. Entries already added to out stay there and files already stored are
// not withdrawn here, so out is complete only when no error is returned.
Error sealSeries(const Context& ctx, artifactstore::Store& store, const std::string& workDir,
                 const std::vector<FinalizedSeries>& series, SealedFiles& out)
{
    // The id is part of every role below, so a repeated id could give two files the same role.
    std::set<std::string> ids;
    // Shared by value files and frames, so a frame cannot reuse another series' value file either.
    std::set<std::string> paths;
    for (const FinalizedSeries& s : series) {
        if (!ids.insert(s.ID).second)
            return Error::make("duplicate finalized series " + quoted(s.ID));
        ManifestSeries m = manifest_series(s);
        // Runs before the files are stored, so a series that fails here stores nothing of its own.
        if (Error e = ValidateSeries(m))
            return e;
        if (s.Kind == "global_values") {
            const auto rel = checked_path(s.ValuePath, kValueRule, &paths);
            if (rel.err)
                return rel.err;
            const std::string role = "series/" + s.ID + "/values.json";
            artifactstore::Artifact a;
            if (Error e = seal_one(ctx, store, workDir, rel.value, role, out, a))
                return e;
            // Any kind other than global_values takes the frame branch; when that succeeds, its
            // empty error tests false and control reaches the push_back below.
            m.ValueArtifact = ManifestArtifact{role, a.ID, a.Size};
        } else if (Error e = seal_frames(ctx, store, workDir, s, paths, m, out)) {
            return e;
        }
        out.series.push_back(std::move(m));
    }
    return Error();
}

Error sealSupports(const Context& ctx, artifactstore::Store& store, const std::string& workDir,
                   std::int64_t dimension, const std::vector<FinalizedSupport>& supports,
                   SealedFiles& out)
{
    for (const FinalizedSupport& s : supports) {
        const auto rel = checked_path(s.Path, kSupportRule, nullptr);
        if (rel.err)
            return rel.err;
        // Kind boundary with a file facets.XDMF gives supports/boundary.xdmf.
        const std::string role = "supports/" + s.Kind + fileExtension(rel.value);
        artifactstore::Artifact a;
        if (Error e = seal_one(ctx, store, workDir, rel.value, role, out, a))
            return e;
        out.supports.push_back({s.Kind, s.Dimension, s.Marker, s.IDs, {role, a.ID, a.Size}});
    }
    // Checks the supports as a whole, once all are stored, so an error here comes after out has
    // been filled.
    return ValidateSupports(dimension, out.supports);
}

} // namespace kor::resultpublisher
