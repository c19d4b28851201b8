// The solver's output manifest lists paths relative to the solve's output
// folder, which the publication reproduces as input/solve. Request types
// follow the solver's own reading: "GlobalQuantity" is a global result,
// "Table" and "DataTable" are the solver's own tables, any other word a
// field quantity.
#include "SolveInventory.h"

#include "WorkFolder.h"

#include "detail/length_unit.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <optional>
#include <set>
#include <string>

namespace pyvista_tool {

namespace {

using nlohmann::json;

// Reads the solver's JSON documents and sorts the files they list by how they will be published.
// readSolveInventory takes the sequence keys from the post-processing document first, because the
// manifest's requests can only be split into globals, frames and plain fields once those keys are
// known. Listed paths pass through inSolveFolder before use, so paths from different lists can be
// compared as text. readCoordinateUnit is independent of the inventory and reads the problem
// document alone. Failures leave as exceptions, and no state is shared between the two.
constexpr const char* kSolveFolder = "input/solve/";
constexpr const char* kOutputManifest = "input/solve/solver_output_manifest.json";
constexpr const char* kPostprocessing = "input/solve/postprocessing.json";
constexpr const char* kProblemDocument = "input/solve/Kor.json";
constexpr const char* kEntryPrefix = "postprocessing_";
constexpr std::size_t kMaxDocumentBytes = std::size_t{64} << 20;

json parseDocument(const std::string& rel, const std::string& text)
{
    // With exceptions turned off, a syntax error gives a discarded value, which is reported here
    // as a ToolError naming the document. Valid JSON with another top level, such as a list, is
    // refused too, since the callers look up keys.
    json doc = json::parse(text, nullptr, false);
    if (doc.is_discarded() || !doc.is_object())
        throw ToolError(rel + ": not a JSON object");
    return doc;
}

// A list of texts that may be absent or null (an empty list).
std::vector<std::string> textList(const json& object, const char* key, const std::string& where)
{
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return {};
    if (!it->is_array())
        throw ToolError(where + ": \"" + key + "\" is not a list");
    std::vector<std::string> out;
    for (const json& item : *it) {
        if (!item.is_string())
            throw ToolError(where + ": \"" + key + "\" holds a value that is not a text");
        out.push_back(item.get<std::string>());
    }
    return out;
}

// A missing member and one of another type both read as an empty text, so callers cannot tell them
// apart; textList, in contrast, throws on a wrong type.
std::string textMember(const json& object, const char* key)
{
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

constexpr const char* kGlobalType = "GlobalQuantity";

bool isTableType(const std::string& type)
{
    return type == "Table" || type == "DataTable";
}

bool hasVtkExtension(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    const std::size_t dot = path.rfind('.');
    // A dot before the last slash belongs to a folder name: "run.vtk/mesh" has no extension.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return false;
    std::string ext = path.substr(dot);
    // Lower-casing lets ".VTK" match as well. The lambda takes unsigned char because std::tolower
    // is undefined for negative values.
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    return ext == ".vtk";
}

// Refuses the requests of the run's post-processing document that this
// build cannot publish; the keys of its field sequences.
std::set<std::string> checkPostprocessing(const WorkFolder& work)
{
    std::set<std::string> sequences;
    // The document is optional: without it there are no sequence keys, and field requests in the
    // manifest are treated as plain fields.
    const auto text = work.readInput(kPostprocessing, kMaxDocumentBytes);
    if (!text)
        return sequences;
    const json doc = parseDocument(kPostprocessing, *text);
    for (const auto& [key, entry] : doc.items()) {
        // Other keys of the document are passed over, as is an entry that is not an object.
        if (key.rfind(kEntryPrefix, 0) != 0 || !entry.is_object())
            continue;
        const std::string type = textMember(entry, "type");
        if (isTableType(type))
            throw NotAvailable(key + ": a " + type + " request");
        const auto sequence = entry.find("sequence");
        // Only a literal true marks a sequence; 1 or "true" does not. A global request is never
        // entered here, whatever its flag says.
        if (type != kGlobalType && sequence != entry.end() && sequence->is_boolean() &&
            sequence->get<bool>())
            sequences.insert(key);
    }
    return sequences;
}

std::vector<std::string> inSolveFolder(const std::vector<std::string>& files)
{
    std::vector<std::string> out;
    // Cleaning happens before the prefix is added, so ".." is resolved against the solve folder:
    // "a/../b.vtk" becomes "input/solve/b.vtk", while "../b.vtk" throws instead of reaching
    // input/.
    for (const std::string& file : files)
        out.push_back(kSolveFolder + cleanRelativePath(file));
    return out;
}

} // namespace

SolveInventory readSolveInventory(const WorkFolder& work)
{
    const auto text = work.readInput(kOutputManifest, kMaxDocumentBytes);
    if (!text)
        throw ToolError(std::string(kOutputManifest) + ": missing");
    const json manifest = parseDocument(kOutputManifest, *text);
    // This also throws NotAvailable for a table request, so such a run stops before the manifest's
    // file lists are looked at.
    const std::set<std::string> sequences = checkPostprocessing(work);
    std::vector<std::string> files =
        inSolveFolder(textList(manifest, "base_files", kOutputManifest));
    SolveInventory inventory;
    std::set<std::string> frameFiles;
    const auto requests = manifest.find("requests");
    if (requests != manifest.end() && !requests->is_null()) {
        if (!requests->is_array())
            throw ToolError(std::string(kOutputManifest) + ": \"requests\" is not a list");
        for (const json& request : *requests) {
            if (!request.is_object())
                throw ToolError(std::string(kOutputManifest) + ": a request is not an object");
            const std::string type = textMember(request, "type");
            const std::string key = textMember(request, "compiled_key");
            // Checked again on the manifest's side, because the post-processing document may be
            // absent.
            if (isTableType(type))
                throw NotAvailable(key + ": a " + type + " request of " +
                                   textMember(request, "quantity"));
            RequestFiles r{key, textMember(request, "quantity"),
                           inSolveFolder(textList(request, "files", kOutputManifest))};
            if (type == kGlobalType) {
                inventory.Globals.push_back(std::move(r));
            } else if (sequences.count(key)) {
                // The paths are copied before r is moved from; swapping these two lines would
                // leave frameFiles empty. Frames keep the manifest's file order, which the sorted
                // VtkFiles does not.
                frameFiles.insert(r.Files.begin(), r.Files.end());
                inventory.Frames.push_back(std::move(r));
            } else {
                files.insert(files.end(), r.Files.begin(), r.Files.end());
            }
        }
    }
    // A single pass lists its frames among the base files too.
    std::set<std::string> vtk;
    // Filtering waits until the request loop is done, since only then is frameFiles complete. With
    // base files a.vtk and f1.vtk and a sequence holding f1.vtk, only a.vtk stays. The set also
    // removes a file listed twice.
    for (const std::string& file : files)
        if (hasVtkExtension(file) && !frameFiles.count(file))
            vtk.insert(file);
    inventory.VtkFiles.assign(vtk.begin(), vtk.end());
    return inventory;
}

std::string readCoordinateUnit(const WorkFolder& work, int dimension)
{
    const auto text = work.readInput(kProblemDocument, kMaxDocumentBytes);
    if (!text)
        return {};
    const json doc = parseDocument(kProblemDocument, *text);
    const std::string unitText = textMember(doc, "Unit");
    const std::optional<ydetail::LengthUnit> unit = ydetail::length_unit(unitText);
    // The unit is checked before the dimension is considered, so an unknown one fails even a
    // planar result that would be given in "mm".
    if (!unit)
        throw ToolError(std::string(kProblemDocument) + ": " +
                        ydetail::unknown_unit_message(unitText));
    if (dimension != 2)
        return unit->name;
    const auto mode = doc.find("mode");
    // One of the three marks is enough. A planar document with "mode" 1, no "motor" and another
    // version gives "mm"; with "mode" 2 it gives its own unit. The is_number test keeps a text "2"
    // from counting.
    const bool ownUnit = doc.contains("motor") || textMember(doc, "version") == "v1.0" ||
                         (mode != doc.end() && mode->is_number() && *mode == 2);
    return ownUnit ? unit->name : "mm";
}

} // namespace pyvista_tool
