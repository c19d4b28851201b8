// Volume element. Its node, edge and facet slots live in an owned shape
// record (tetrahedron, 10-node tetrahedron, prism, hexahedron).
#pragma once

#include "mesh_Entity.h"

#include <vector>

class fem3d_Element;
class mesh_Edge;
class mesh_Facet;
class mesh_Hexa;
class mesh_Point;
class mesh_Prism;
class mesh_Tetra;
class mesh_Tetra10;

class mesh_Block : public mesh_Entity {
public:
    mesh_Block* next = nullptr;
    mesh_Tetra* tetra = nullptr;     // owned
    mesh_Tetra10* tetra10 = nullptr; // owned
    mesh_Prism* prism = nullptr;     // owned
    mesh_Hexa* hexa = nullptr;       // owned
    mesh_Point** points = nullptr;
    mesh_Edge** edges = nullptr;
    mesh_Facet** facets = nullptr;
    mesh_Point* center = nullptr;           // owned
    fem3d_Element* fem3d_element = nullptr; // solver twin, not owned
    int n_points = 0;
    int n_block_edges = 0;
    int n_block_facets = 0;
    double weight = 1.0;

    mesh_Block();
    // Attaches the shape of t (12, 13, 16, 19) and copies its first nodes.
    mesh_Block(KORSM_EntityType t, const std::vector<mesh_Point*>& nodes, int unused);
    // Shares the shape and centre with `other`: only one of the two may be destroyed.
    mesh_Block(const mesh_Block& other) = default;
    ~mesh_Block() override;
    mesh_Block& operator=(const mesh_Block& other);
    mesh_Entity& operator=(const mesh_Entity& other) override;

    mesh_Entity* get_next() const override { return next; }
    void set_next(mesh_Entity* e) override;
    int getNumMeshPoints() const override { return n_points; }
    mesh_Entity* getMeshPoint(int i) const override;
    void writePrbmsh(FILE* file, int id_offset, int unused) override;
    void writeUNV(FILE* file, int material) override;

    int getDim() const { return 3; }
    void set_point(int i, mesh_Point* p);
    // Replaces the shape by the one of t; a t without shape leaves none (counts 0).
    void attach_shape(KORSM_EntityType t);

    void set_center();
    void set_flip();
    mesh_Block* neighbor_element(int i) const;

    mesh_Block& operator=(fem3d_Element& e);
    mesh_Block& operator>>(fem3d_Element& e);
};
