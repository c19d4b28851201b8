// Polymorphic base of the unified mesh's nodes, edges, facets and blocks.
// The field order and the order of the virtual operations are read inline
// by the geometry library; keep both as they stand.
#pragma once

#include "KORSM_Types.h"

#include <cstdint>
#include <cstdio>

inline namespace shapel {
class GEntity; // geometry library (Shapel)
}

class mesh_Entity {
public:
    KORSM_EntityType type = KORSM_Unset;
    int id = 0;
    int ref = -1;
    int mark = 0;
    char aside = 0; // set on a block: facets take their other block as the inner side
    char flip = 0;  // 1 when a tetrahedron's node order gives a non-positive volume
    std::int16_t partition = 0;
    char visibility = 1;
    GEntity* entity = nullptr; // geometry entity the mesh entity lies on; not owned

    mesh_Entity() = default;
    mesh_Entity(const mesh_Entity&) = default;
    virtual ~mesh_Entity() = default;
    // Copies the identifying fields (never `type`); derived classes check the
    // argument's class and copy their own members.
    virtual mesh_Entity& operator=(const mesh_Entity& other);
    virtual std::uint64_t getID() const;
    virtual mesh_Entity* get_next() const = 0;
    virtual void set_next(mesh_Entity* next) = 0;
    virtual GEntity* onWhat() const;
    virtual void setEntity(GEntity* e);
    virtual int getNumMeshPoints() const;
    virtual mesh_Entity* getMeshPoint(int i) const;
    virtual int getPartition() const;
    virtual void setPartition(int p);
    virtual char getVisibility() const;
    virtual void setVisibility(char v);
    virtual int getNumEdgeVertices() const;
    virtual int getNumFaceVertices() const;
    virtual int getNumVolumeVertices() const;
    // One line of the solver mesh text (id written as id - id_offset).
    virtual void writePrbmsh(FILE* file, int id_offset, int unused);
    // One UNV element record with `material` as its physical property.
    virtual void writeUNV(FILE* file, int material);
    virtual const char* getStringForPrbmsh() const;
    virtual void reset();

    int getNumPrimaryVertices() const;
};
