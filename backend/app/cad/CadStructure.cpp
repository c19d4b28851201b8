// The CAD structure view: the project's stored "cad-structure.json" with the
// names of its document nodes set from the active model when the tree was
// generated as a fallback.
#include "CadEvaluation.h"
#include "ConfigEnv.h"
#include "JsonResponse.h"
#include "JsonText.h"
#include "NativeGeometry.h"
#include "Server.h"

namespace kor::app {

namespace {

// The document with only its known keys, in their order; absent lists null.
json::Value structureDocument(const json::Value& v)
{
    // Keys are set in a fixed order and unknown ones are dropped, so the output has the same shape
    // whatever the stored file contains.
    json::Value out = json::Value::record();
    // With omitEmpty false, a missing key is written as null. With it true, a missing, null, empty
    // string or empty array value is left out: "parent_id": "" disappears, while a missing "name"
    // becomes null.
    auto copy = [](const json::Value& from, json::Value& to, const char* key, bool omitEmpty) {
        const json::Value* m = from.find(key);
        if (!omitEmpty) {
            to.set(key, m ? *m : json::Value(nullptr));
            return;
        }
        if (m && !m->is_null() && !(m->is_string() && m->text().empty()) &&
            !(m->is_array() && m->items().empty()))
            to.set(key, *m);
    };
    for (const char* key :
         {"version", "generated_from", "generated_at", "hierarchy_source", "roots"})
        copy(v, out, key, false);
    // Stays null when "nodes" is missing or not an array; an empty array stays an empty array.
    json::Value nodes = json::Value(nullptr);
    if (const json::Value* list = v.find("nodes"); list && list->is_array()) {
        nodes = json::Value::array();
        for (const json::Value& n : list->items()) {
            json::Value node = json::Value::record();
            // An entry that is not an object still yields an empty record, so the number and
            // positions of the nodes do not change.
            if (n.is_object()) {
                for (const char* key : {"id", "kind", "name"})
                    copy(n, node, key, false);
                for (const char* key : {"parent_id", "definition_name", "label_path"})
                    copy(n, node, key, true);
                copy(n, node, "children", false);
                if (const json::Value* t = n.find("topology"); t && t->is_object()) {
                    json::Value topo = json::Value::record();
                    copy(*t, topo, "volumes", true);
                    copy(*t, topo, "faces", true);
                    node.set("topology", std::move(topo));
                }
                copy(n, node, "bounds", true);
                copy(n, node, "color", true);
            }
            nodes.push_back(std::move(node));
        }
    }
    out.set("nodes", std::move(nodes));
    copy(v, out, "warnings", false);
    return out;
}

} // namespace

// Names the document nodes after the uploaded file, without folder and extension, and returns true
// only if something changed, which tells the caller whether to store the result.
// "parts\Bracket.v2.step" gives "Bracket.v2", since only the last extension is cut.
bool setFallbackDocumentName(json::Value& document, const std::string& originalName)
{
    // Only a generated tree is renamed; for any other hierarchy source the stored names are kept.
    const json::Value* source = document.find("hierarchy_source");
    if (!source || !source->is_string() || source->text() != "generated_fallback")
        return false;
    std::string name = originalName;
    // Both separators are accepted, because the original name may come from a Windows path.
    if (const auto slash = name.find_last_of("/\\"); slash != std::string::npos)
        name = name.substr(slash + 1);
    name = trimSpace(name);
    if (name.empty() || name == ".")
        return false;
    const auto dot = name.rfind('.');
    const std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
    // A name such as ".step" has nothing before its dot, and the nodes keep their names rather
    // than get an empty one.
    if (stem.empty())
        return false;
    bool changed = false;
    if (json::Value* nodes = document.find("nodes"); nodes && nodes->is_array())
        for (json::Value& n : nodes->items()) {
            const json::Value* kind = n.find("kind");
            json::Value* nodeName = n.find("name");
            // A missing or non-text name counts as different and is set. Once the names match, a
            // further call returns false, so the file is not written again.
            if (kind && kind->is_string() && kind->text() == "document" &&
                !(nodeName && nodeName->is_string() && nodeName->text() == stem)) {
                n.set("name", stem);
                changed = true;
            }
        }
    return changed;
}

// Sends the stored structure in its normalized form. A missing project or structure answers 404; a
// failed read or unusable JSON answers 500.
void Server::getProjectCadStructure(HttpRequest& req, HttpResponse& res)
{
    const std::string projectID = req.param("projectID");
    const Found project = store->ProjectExists(projectID);
    if (project.err)
        return writeError(res, 500, "get project failed");
    if (!project.found)
        return writeError(res, 404, "project not found");
    auto stored = store->ReadProjectCadStructure(projectID);
    if (stored.err)
        return writeError(res, 500, "read CAD structure failed");
    if (!stored.found)
        return writeError(res, 404, "CAD structure not available");
    std::string_view bytes = stored.value;
    // A leading UTF-8 byte order mark is skipped, as it is not part of the JSON text. The view
    // points into stored.value, which must stay alive until parsing is done.
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF")
        bytes.remove_prefix(3);
    auto parsed = json::parse(bytes);
    if (parsed.err || !parsed.value.is_object())
        return writeError(res, 500, "decode CAD structure failed");
    json::Value document = structureDocument(parsed.value);
    auto library = app::readGeometryLibrary(*store, projectID);
    // The library is needed only for the name, so if it cannot be read or has no active model the
    // structure is still sent with its stored names.
    if (!library.err && library.found)
        if (const geometryItem* model = activeModel(library.library))
            if (setFallbackDocumentName(document, model->OriginalName)) {
                // The corrected document is written back so that later requests find the name
                // already set. This stores the normalized form, without unknown keys. A failed
                // save is ignored, since the response already carries the right name.
                std::string text;
                if (!json::write_indented(document, text))
                    (void)store->SaveProjectCadStructure(projectID, text);
            }
    writeJSON(res, 200, document);
}

} // namespace kor::app
