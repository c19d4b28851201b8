// The entity list: creation with process-wide ids, look-ups and deletion.
#include "EntityContainer.h"

#include "Parameter.h"
#include "Variable.h"

#include <algorithm>
#include <utility>

namespace KOR {

// Owns a list of parameters and variables and hands out plain pointers to them. Creation goes
// through new_entity, which draws the id from a counter shared by all containers, and add_entity
// then appends the result. Deletion by name, id or pointer ends in erase_at, and the destructor
// frees whatever is left, so pointers obtained earlier are valid only until then.
std::int32_t EntityContainer::max_id = 0;

EntityContainer::EntityContainer() = default;

EntityContainer::~EntityContainer()
{
    clear();
}

// Returns null for any kind other than parameter and variable, before an id is used up. The entity
// is not in the list yet, so the caller has to take ownership.
Entity* EntityContainer::new_entity(std::string name, std::string expression, std::string unit,
                                    std::string note, KOR_EntityType kind)
{
    Entity* entity = nullptr;
    if (kind == KOR_PARAMETER)
        entity = new Parameter();
    else if (kind == KOR_VARIABLE)
        entity = new Variable();
    else
        return nullptr;
    entity->id = max_id++;
    entity->name = std::move(name);
    entity->expression = std::move(expression);
    entity->unit = std::move(unit);
    entity->note = std::move(note);
    return entity;
}

// Names are not checked for uniqueness on adding, so the first entity with the name wins.
Entity* EntityContainer::get_entity(const std::string& name)
{
    for (Entity* entity : entities) {
        if (entity->name == name)
            return entity;
    }
    return nullptr;
}

// The number is a position in the list, not an id; it shifts when an earlier entity is deleted.
Entity* EntityContainer::get_entity(int number)
{
    if (number < 0 || static_cast<std::size_t>(number) >= entities.size())
        return nullptr;
    return entities[static_cast<std::size_t>(number)];
}

// The vector is a copy, but the entities in it still belong to the container.
std::vector<Entity*> EntityContainer::get_entities()
{
    return entities;
}

std::vector<Entity*> EntityContainer::get_entities_by_type(KOR_EntityType kind)
{
    std::vector<Entity*> result;
    for (Entity* entity : entities) {
        if (entity->type == kind)
            result.push_back(entity);
    }
    return result;
}

Entity* EntityContainer::add_entity(std::string& name, std::string& expression, std::string& unit,
                                    std::string& note, KOR_EntityType kind)
{
    Entity* entity = new_entity(name, expression, unit, note, kind);
    if (entity != nullptr)
        entities.push_back(entity);
    return entity;
}

int EntityContainer::delete_entity(const std::string& name)
{
    // Removes the first match only and returns 0 whether or not something was found.
    const auto it = std::find_if(entities.begin(), entities.end(),
                                 [&](const Entity* e) { return e->name == name; });
    if (it != entities.end())
        erase_at(static_cast<std::size_t>(it - entities.begin()));
    return 0;
}

int EntityContainer::delete_entity(int id)
{
    const auto it = std::find_if(entities.begin(), entities.end(),
                                 [&](const Entity* e) { return e->id == id; });
    if (it != entities.end())
        erase_at(static_cast<std::size_t>(it - entities.begin()));
    return 0;
}

int EntityContainer::delete_entity(Entity* entity)
{
    // Compares addresses without dereferencing the argument, so a pointer that is not in this list
    // is left alone.
    const auto it = std::find(entities.begin(), entities.end(), entity);
    if (entity != nullptr && it != entities.end())
        erase_at(static_cast<std::size_t>(it - entities.begin()));
    return 0;
}

int EntityContainer::clear()
{
    // Taken out of the list first, so a destructor never sees a half-freed list.
    std::vector<Entity*> doomed;
    doomed.swap(entities);
    for (Entity* entity : doomed)
        delete entity;
    return 0;
}

EntityContainer* EntityContainer::copy()
{
    return nullptr;
}

void EntityContainer::erase_at(std::size_t i)
{
    Entity* entity = entities[i];
    // Unlinked before it is freed, so the list never holds a dangling pointer; the caller must
    // pass an index below the size.
    entities.erase(entities.begin() + static_cast<std::ptrdiff_t>(i));
    delete entity;
}

} // namespace KOR
