// The CAD edit document of one geometry item: an undoable history of
// complete operation lists, the CAD regions of each history entry and the
// version counter that guards against concurrent edits, with `Prepare`, which
// turns a stored document and one edit request into the next document.
#pragma once

#include "Error.h"
#include "JsonValue.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kor::cadedit {

// One operation is the compact text of one JSON object; a draft is the
// complete operation list of one state of the model.
using Draft = std::vector<std::string>;

// The most operations one draft may hold, and the largest request body of
// the routes that carry a draft.
inline constexpr std::size_t kMaxDraftOperations = 10000;
inline constexpr std::int64_t kMaxEditBodyBytes = 8 * 1024 * 1024;

struct RegionMember {
    std::string BodyID;
    std::int64_t EntityID = 0; // face number of a "face" region (written when not 0)
};

struct Region {
    std::string ID;
    std::string Name;
    std::string Kind; // "body" or "face"
    std::vector<RegionMember> Members;
    bool NeedsReselection = false;
};

struct Document {
    std::int64_t ModelDimension = 0;
    std::vector<Region> Regions;
    std::vector<std::vector<Region>> RegionHistory;
    std::string GeometryID;
    std::string RetainedGeneration;
    std::string SourceGeneration;
    std::int64_t SchemaVersion = 1;
    std::uint64_t Version = 0;
    std::string SourceName;
    std::vector<Draft> History;
    std::int64_t Cursor = 0;

    // A new document of an item: version 0, one empty draft.
    static Document fresh(std::string geometryID, std::int64_t modelDimension);
    // The current operation list; empty for a document without history.
    const Draft& current() const;
    json::Value toJSON() const;
    static Result<Document> fromJSON(const json::Value& v);
};

struct InspectionOptions {
    std::vector<std::string> Targets;
    double ShortEdge = 0;
    double SmallFace = 0;

    json::Value toJSON() const; // an absent target list is written as []
};

struct Request {
    std::optional<std::vector<Region>> Regions; // absent or null: none
    std::string GeometryID;
    std::uint64_t Version = 0;
    std::string Action;
    Draft Operations;
    std::optional<InspectionOptions> Inspection;

    static Result<Request> fromJSON(const json::Value& v);
};

json::Value regionToJSON(const Region& r);
Result<std::vector<Region>> regionsFromJSON(const json::Value& v);

// The one error of a stale request ("CAD document changed; reload before
// editing"); callers compare against it with Error::is.
const Error& ErrDocumentChanged();

// The next document, or an error; the input is never modified.
Result<Document> Prepare(const Document& document, const Request& request);

// True when both lists, written as JSON, are the same text.
bool Equal(const Draft& a, const Draft& b);

// The steps of Prepare, exposed for tests and for the export.
Result<Draft> normalize(const Draft& draft);
Error validatePlanarOperations(const Draft& draft);
Error validateTopologyEdits(const Draft& previous, const Draft& next);

} // namespace kor::cadedit
