// The "Entities" JSON form of a variable container: an array of objects with
// the texts name, expression, unit and note. The kind is not kept, so every
// loaded entity is a parameter.
#include "VariableContainer.h"

#include "Variable.h"

#include <nlohmann/json.hpp>

#include <cstdio>

namespace KOR {

namespace {

constexpr const char* kEntitiesKey = "Entities";
constexpr const char* kEntityLine = "entity: %d, name: %s, expression: %s, unit:%s, note:%s\n";
constexpr const char* kWrongStructure = "The data structure is wrong!\n";
constexpr const char* kNotObject = "Error: entity %d of \"Entities\" is not an object.\n";
constexpr const char* kNotText = "Error: entity %d of \"Entities\": \"%s\" is not a text.\n";

constexpr const char* kTextKeys[] = {"name", "expression", "unit", "note"};

// The four texts of one element, in the order of kTextKeys; a missing key
// gives an empty text. False, after a message, when the element is not an
// object or one of its texts is of another type.
bool read_texts(const nlohmann::json& element, int position, std::string texts[4])
{
    if (!element.is_object()) {
        std::printf(kNotObject, position);
        return false;
    }
    for (int k = 0; k < 4; ++k) {
        const auto it = element.find(kTextKeys[k]);
        if (it == element.end())
            continue;
        if (!it->is_string()) {
            std::printf(kNotText, position, kTextKeys[k]);
            return false;
        }
        texts[k] = it->get<std::string>();
    }
    return true;
}

} // namespace

nlohmann::json VariableContainer::EntitiesToJson()
{
    nlohmann::json list = nullptr;
    for (const Entity* e : entities) {
        std::printf(kEntityLine, e->id, e->name.c_str(), e->expression.c_str(), e->unit.c_str(),
                    e->note.c_str());
        list.push_back({{"name", e->name},
                        {"expression", e->expression},
                        {"unit", e->unit},
                        {"note", e->note}});
    }
    nlohmann::json result;
    result[kEntitiesKey] = std::move(list);
    return result;
}

int VariableContainer::EntitiesFromJson(nlohmann::json& value, std::vector<int>& failed)
{
    if (!value.is_object() || !value.contains(kEntitiesKey) || !value[kEntitiesKey].is_array()) {
        std::printf("%s", kWrongStructure);
        return 1;
    }
    int position = 0;
    for (const nlohmann::json& element : value[kEntitiesKey]) {
        std::string texts[4];
        if (!read_texts(element, position, texts) || texts[0].empty() || texts[1].empty()) {
            failed.push_back(position++);
            continue;
        }
        auto* parameter = static_cast<Variable*>(
            add_entity(texts[0], texts[1], texts[2], texts[3], KOR_PARAMETER));
        const int registered = register_variable(parameter, true);
        if (registered == 0)
            parameter->update();
        else if (registered > 0)
            delete_entity(parameter->id);
        ++position;
    }
    return 0;
}

} // namespace KOR
