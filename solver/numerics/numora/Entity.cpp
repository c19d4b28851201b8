// The entity's plain accessors.
#include "Entity.h"

namespace KOR {

// Holds the data common to all entities, with plain accessors and an assignment that copies every
// field, the id included.
Entity::Entity() : type(KOR_ENTITY), index(0), id(0), partition(0), visibility(1) {}

Entity::~Entity() = default;

Entity& Entity::operator=(const Entity& other)
{
    if (this == &other)
        return *this;
    type = other.type;
    name = other.name;
    expression = other.expression;
    unit = other.unit;
    note = other.note;
    index = other.index;
    id = other.id;
    partition = other.partition;
    visibility = other.visibility;
    return *this;
}

std::size_t Entity::get_index() const
{
    // Widening first keeps the sign, so an index of -1 becomes the largest size_t and fails an
    // ordinary bounds check.
    return static_cast<std::size_t>(static_cast<std::int64_t>(index));
}

int Entity::get_id() const
{
    return id;
}

KOR_EntityType Entity::get_type() const
{
    return type;
}

int Entity::getPartition() const
{
    return partition;
}

void Entity::setPartition(int value)
{
    // Only 16 bits are kept: 70000 would be stored as 4464.
    partition = static_cast<std::int16_t>(value);
}

char Entity::getVisibility() const
{
    return visibility;
}

void Entity::setVisibility(char value)
{
    visibility = value;
}

} // namespace KOR
