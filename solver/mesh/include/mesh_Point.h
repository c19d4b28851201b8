// Mesh node. Owns its two neighbour arrays: the edges and facets registered
// at this node as their first node (Part of the builders' uniqueness keys);
// their storage is sized to the next power of two of the count, so that
// registering one more entity is amortised constant time.
#pragma once

#include "mesh_Entity.h"

class fem2d_Point;
class fem3d_Point;
class mesh_Edge;
class mesh_Facet;

class mesh_Point : public mesh_Entity {
public:
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
    int n_edges = 0;
    int n_facets = 0;
    int n_elements = 0; // elements using the node, as counted by the UNV and mesher readers
    mesh_Point* next = nullptr;
    mesh_Edge** neighbor_edges = nullptr;   // owned, n_edges entries
    mesh_Facet** neighbor_facets = nullptr; // owned, n_facets entries
    double parameter = 0.0;                 // curve parameter
    fem2d_Point* fem2d_point = nullptr;     // solver twin, not owned
    fem3d_Point* fem3d_point = nullptr;     // solver twin, not owned

    mesh_Point();
    mesh_Point(int id_, double x_, double y_, double z_);
    // Shares the neighbour arrays with `other`: only one of the two may be destroyed.
    mesh_Point(const mesh_Point& other) = default;
    ~mesh_Point() override;
    mesh_Point& operator=(const mesh_Point& other);
    mesh_Entity& operator=(const mesh_Entity& other) override;

    mesh_Entity* get_next() const override { return next; }
    void set_next(mesh_Entity* e) override;
    int getNumMeshPoints() const override { return 1; }
    mesh_Entity* getMeshPoint(int i) const override;
    using mesh_Entity::writePrbmsh;
    using mesh_Entity::writeUNV;

    virtual bool getParameter(int i, double& out) const;
    virtual void info() const;
    // Node line of the solver mesh text / UNV dataset 2411, coordinates times scale.
    virtual void writePrbmsh(FILE* file, double scale);
    virtual void writeUNV(FILE* file, double scale);

    mesh_Point* translation(double dx, double dy, double dz);
    // Rotation by `angle` (radians) about the line through `center` along the
    // unit vector `axis` (Rodrigues' formula).
    void self_rotation(double angle, const mesh_Point* center, const double* axis);
    void point_rotate_to(double angle, const mesh_Point* center, const double* axis,
                         double* out) const;
    // A new node (caller owns it) rotated by t in the x-y plane about (a, b).
    mesh_Point* rotation(double t, double p, double a, double b, double unused) const;

    mesh_Point& operator=(fem2d_Point& p);
    mesh_Point& operator>>(fem2d_Point& p);
    mesh_Point& operator=(fem3d_Point& p);
    mesh_Point& operator>>(fem3d_Point& p);

    // Frees and nulls both neighbour arrays.
    void clear_neighbors();
};
