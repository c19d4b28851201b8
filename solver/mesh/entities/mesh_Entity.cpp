// Base operations of the mesh entities: identifying fields and the defaults
// of the virtual slots.
#include "mesh_Entity.h"

// Supplies what the mesh entities share: the copying of their identifying fields and defaults for
// the virtual calls. The defaults describe an entity without nodes that writes nothing, so a kind
// overrides those it supports. getNumPrimaryVertices works from the count methods and follows
// their overrides.
mesh_Entity& mesh_Entity::operator=(const mesh_Entity& other)
{
    if (this == &other)
        return *this;
    // type is left out; mesh_Block and mesh_Facet assign it themselves.
    id = other.id;
    ref = other.ref;
    mark = other.mark;
    visibility = other.visibility;
    partition = other.partition;
    aside = other.aside;
    entity = other.entity;
    flip = other.flip;
    return *this;
}

std::uint64_t mesh_Entity::getID() const
{
    // Sign extension turns id -1 into 18446744073709551615.
    return static_cast<std::uint64_t>(static_cast<std::int64_t>(id));
}

GEntity* mesh_Entity::onWhat() const
{
    return entity;
}
void mesh_Entity::setEntity(GEntity* e)
{
    entity = e;
}
int mesh_Entity::getNumMeshPoints() const
{
    return 0;
}
mesh_Entity* mesh_Entity::getMeshPoint(int) const
{
    return nullptr;
}
int mesh_Entity::getPartition() const
{
    return partition;
}
void mesh_Entity::setPartition(int p)
{
    // Narrowed to 16 bits: 40000 is stored as -25536.
    partition = static_cast<std::int16_t>(p);
}
char mesh_Entity::getVisibility() const
{
    return visibility;
}
void mesh_Entity::setVisibility(char v)
{
    visibility = v;
}
int mesh_Entity::getNumEdgeVertices() const
{
    return 0;
}
int mesh_Entity::getNumFaceVertices() const
{
    return 0;
}
int mesh_Entity::getNumVolumeVertices() const
{
    return 0;
}
void mesh_Entity::writePrbmsh(FILE*, int, int) {}
void mesh_Entity::writeUNV(FILE*, int) {}
const char* mesh_Entity::getStringForPrbmsh() const
{
    return nullptr;
}

void mesh_Entity::reset()
{
    id = 0;
    ref = 0;
    mark = 0;
}

int mesh_Entity::getNumPrimaryVertices() const
{
    // A kind reporting 10 nodes, 6 of them on edges, yields 4.
    return getNumMeshPoints() - getNumEdgeVertices() - getNumFaceVertices() -
           getNumVolumeVertices();
}
