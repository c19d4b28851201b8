// The entities of one model, owned through plain pointers in insertion order
// (index order after a sort). max_id numbers the entities of every container
// of the process, so ids are unique process-wide; it is never reset.
#pragma once

#include "Entity.h"

#include <cstdint>
#include <string>
#include <vector>

namespace KOR {

class EntityContainer {
public:
    EntityContainer();
    // Destroys every entity.
    virtual ~EntityContainer();

    EntityContainer(const EntityContainer&) = delete;
    EntityContainer& operator=(const EntityContainer&) = delete;

    // A new parameter (kind 1) or variable (kind 2) with the next id and the
    // four texts; null, consuming no id, for any other kind. Not added here.
    virtual Entity* new_entity(std::string name, std::string expression, std::string unit,
                               std::string note, KOR_EntityType kind);
    // The first entity with exactly that name, else null.
    virtual Entity* get_entity(const std::string& name);
    // The entity at position number, else null.
    virtual Entity* get_entity(int number);
    virtual std::vector<Entity*> get_entities();
    // The entities of one kind, in container order.
    virtual std::vector<Entity*> get_entities_by_type(KOR_EntityType kind);
    // new_entity appended to the container; null when none was made.
    virtual Entity* add_entity(std::string& name, std::string& expression, std::string& unit,
                               std::string& note, KOR_EntityType kind);
    // Each destroys the first matching entity; 0 whether or not one was found.
    virtual int delete_entity(const std::string& name);
    virtual int delete_entity(int id);
    virtual int delete_entity(Entity* entity);
    // Destroys every entity; 0.
    virtual int clear();
    // Containers are not copied: always null.
    virtual EntityContainer* copy();

    std::vector<Entity*> entities; // owned

    static std::int32_t max_id; // id of the next entity made by any container

protected:
    // Destroys the entity at position i and removes it from the list.
    void erase_at(std::size_t i);
};

} // namespace KOR
