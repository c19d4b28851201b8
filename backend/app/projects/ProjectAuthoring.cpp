// Parameter document rules shared by both stores and the authoring routes.
#include "ProjectAuthoring.h"
#include "JsonText.h"

namespace kor::app {

// Recognises authoring file names, deep-copies parameter documents and refuses a save that changes
// the stored problem type or dimension. cloneParams and deepCloneValue call each other down the
// tree, and the definition check compares texts built from such clones, so numbers are normalised
// before they are compared.
bool isProjectAuthoringFileName(std::string_view name)
{
    for (const char* n : projectAuthoringFileNames)
        if (name == n)
            return true;
    return false;
}

const Error& errProjectDefinitionChanged()
{
    static const Error e =
        Error::make("problem type and dimension cannot be changed after project creation");
    return e;
}

json::Value deepCloneValue(const json::Value& v)
{
    if (v.is_object())
        return cloneParams(v);
    if (v.is_array()) {
        json::Value list = json::Value::array();
        for (const json::Value& item : v.items())
            list.push_back(deepCloneValue(item));
        return list;
    }
    // A number is rebuilt from its double, so 2 and 2.0 become the same value; integers beyond
    // 2^53 may be rounded.
    if (v.is_number())
        if (const auto x = v.as_double())
            return json::Value(*x);
    return v;
}

json::Value cloneParams(const json::Value& params)
{
    if (!params.is_object())
        return params;
    json::Value copy = json::Value::map();
    for (const auto& [key, value] : params.members())
        copy.set(key, deepCloneValue(value));
    return copy;
}

namespace {

std::string definition_text(const json::Value& params)
{
    const json::Value* model = params.is_object() ? params.find("model") : nullptr;
    json::Value pair = json::Value::array();
    for (const char* key : {"problem_type", "dimension"}) {
        // A missing model or key puts a default value in the pair, so two documents that both lack
        // it compare equal.
        const json::Value* v = model && model->is_object() ? model->find(key) : nullptr;
        pair.push_back(v ? deepCloneValue(*v) : json::Value());
    }
    return json::to_string(pair);
}

} // namespace

Error checkProjectDefinitionUnchanged(const json::Value& stored, const json::Value& params)
{
    // An empty or non-object stored document fixes no definition yet, so the first save may choose
    // one.
    if (!stored.is_object() || stored.members().empty())
        return Error();
    return definition_text(stored) == definition_text(params) ? Error()
                                                              : errProjectDefinitionChanged();
}

std::string_view withoutByteOrderMark(std::string_view bytes)
{
    if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF")
        bytes.remove_prefix(3);
    return bytes;
}

} // namespace kor::app
