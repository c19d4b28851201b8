// A named quantity of the parametric model: name, expression text, unit and
// note, with the evaluation position (index) and the id its container gave it.
// Entities are made and owned by an EntityContainer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Kind of an entity, stored in Entity::type.
enum KOR_EntityType : std::int32_t {
    KOR_ENTITY = 0,
    KOR_PARAMETER = 1,
    KOR_VARIABLE = 2,
    KOR_FUNCTION = 3,
};

namespace KOR {

class Entity {
public:
    Entity();
    Entity(const Entity& other) = default;
    virtual ~Entity();

protected:
    // Copies every field, the id included.
    virtual Entity& operator=(const Entity& other);

public:
    // index sign-extended to 64 bits, so an unnumbered -1 sorts last.
    virtual std::size_t get_index() const;
    virtual int get_id() const;
    virtual KOR_EntityType get_type() const;
    virtual int getPartition() const;
    // Keeps the low 16 bits of partition.
    virtual void setPartition(int partition);
    virtual char getVisibility() const;
    virtual void setVisibility(char visibility);

    KOR_EntityType type;
    std::string name; // bound in the symbol table; case matters in look-ups
    std::string expression;
    std::string unit;
    std::string note;
    std::int32_t index; // evaluation position set by sorting
    std::int32_t id;    // given by the container at creation
    std::int16_t partition;
    char visibility;
};

} // namespace KOR
