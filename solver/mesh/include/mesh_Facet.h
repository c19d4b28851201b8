// Face element (triangle or quadrangle). Its node and edge slots live in an
// owned shape record; `points` and `edges` point into it.
#pragma once

#include "mesh_Entity.h"

class fem2d_Triangle;
class fem3d_Facet;
class mesh_Block;
class mesh_Edge;
class mesh_Point;
class mesh_Quadrangle;
class mesh_Triangle;

class mesh_Facet : public mesh_Entity {
public:
    mesh_Facet* next = nullptr;
    mesh_Point* center = nullptr;          // owned
    mesh_Triangle* triangle = nullptr;     // owned
    mesh_Quadrangle* quadrangle = nullptr; // owned
    mesh_Point** points = nullptr;
    mesh_Edge** edges = nullptr;
    mesh_Block* block1 = nullptr;
    mesh_Block* block2 = nullptr;
    int outer_sign = 1;
    int n_points = 0;
    int n_edges = 0;
    double outer_normal[3] = {0.0, 0.0, 0.0};
    double plane_coordinates[6] = {0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
    double angles[3] = {0.0, 0.0, 0.0};
    fem2d_Triangle* fem2d_triangle = nullptr; // solver twin, not owned
    fem3d_Facet* fem3d_facet = nullptr;       // solver twin, not owned
    double area_ = 0.0;                       // 0: not yet computed
    double normal_[3] = {0.0, 0.0, 0.0};
    std::int16_t sign_ = 1;

    mesh_Facet();
    // t = 4 attaches a triangle, 7 a quadrangle; any other t no shape.
    explicit mesh_Facet(KORSM_EntityType t);
    // Shares the shape and centre with `other`: only one of the two may be destroyed.
    mesh_Facet(const mesh_Facet& other) = default;
    ~mesh_Facet() override;
    mesh_Facet& operator=(const mesh_Facet& other);
    mesh_Entity& operator=(const mesh_Entity& other) override;

    mesh_Entity* get_next() const override { return next; }
    void set_next(mesh_Entity* e) override;
    int getNumMeshPoints() const override { return n_points; }
    mesh_Entity* getMeshPoint(int i) const override;
    void writePrbmsh(FILE* file, int id_offset, int unused) override;
    void writeUNV(FILE* file, int material) override;

    void info() const;
    int getDim() const { return 2; }
    short sign() const { return sign_; }

    // Replaces the shape by a triangle (4) or quadrangle (7); others drop it.
    void attach_shape(KORSM_EntityType t);

    void set_area();
    double area();
    double normal(int i);
    void set_sign();
    void get_outer_normal();
    void outer_normal_rotation(double angle, const mesh_Point* center, const double* axis);
    void get_angle();
    int get_tri_sign(const double* p, int k) const;
    void normal_coordinate_transform(mesh_Triangle* target);
    void center_point_set();

    mesh_Facet& operator=(fem2d_Triangle& t);
    mesh_Facet& operator>>(fem2d_Triangle& t);
    mesh_Facet& operator=(fem3d_Facet& f);
    mesh_Facet& operator>>(fem3d_Facet& f);
};
