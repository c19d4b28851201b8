// A region of the 2-D model: Corvex's region record followed by what the
// mesh, the dof numbering and the formulations add. The solvers read the
// members directly, so their order is fixed. `next` and the base's own
// next pointer always hold the same domain (set both through link_next).
//
// The record owns its corner-patch array and the node patches that
// build_node_patches makes (chained from first_node_patch through the
// patches' `next`, which the outline walk of a moving part relinks, so the
// record frees them from its own list); the list that holds the record
// owns the record.
// Domains are not copied.
#pragma once

#include "fem_Domain.h"

#include <vector>

class fem2d_Circuit;
class fem2d_Dof;
class fem2d_NodePatch;
class fem2d_Triangle;
class fem2d_TriangleList;
class geo2d_Face;

class fem2d_Domain : public fem_Domain {
public:
    fem2d_Domain* next = nullptr;
    fem2d_Triangle* first_triangle = nullptr; // start of the domain's run in the triangle list
    fem2d_NodePatch* first_node_patch = nullptr;
    std::vector<fem2d_NodePatch*>
        domain_corner_patches; // patches with an angle sum below 150 degrees
    geo2d_Face* face = nullptr;
    int num_triangles = 0;
    int circuit_dof_id = -2; // -2: no circuit unknown
    fem2d_Dof* circuit_dof = nullptr;
    fem2d_Circuit* circuit_ = nullptr; // generated circuit of a current-driven eddy-current domain
    double source_direction = 1.0;
    int num_edge_dofs_ = 0;
    int num_element_dofs_ = 12;
    double area = 0.0; // 0: not yet computed
    double flux_direction_ = 1.0;
    bool mesh_deformation = false;

    fem2d_Domain() = default;
    fem2d_Domain(const fem2d_Domain&) = delete;
    fem2d_Domain& operator=(const fem2d_Domain&) = delete;
    ~fem2d_Domain();

    // Stores d in both next pointers; null closes the list.
    void link_next(fem2d_Domain* d)
    {
        next = d;
        fem_Domain::next = d;
    }

    int num_edge_dofs() const { return num_edge_dofs_; }
    void set_num_edge_dofs(int n) { num_edge_dofs_ = n; }
    int num_element_dofs() const { return num_element_dofs_; }
    void set_num_element_dofs(int n) { num_element_dofs_ = n; }
    double flux_direction() const { return flux_direction_; }
    void set_flux_direction(int sign) { flux_direction_ = sign; }
    void set_mesh_deformation(bool on) { mesh_deformation = on; }

    // Sums the areas of the triangles whose domain number is this domain's
    // id (computing a triangle's area first when it is still 0). Does
    // nothing once `area` is non-zero.
    void compute_area(fem2d_TriangleList* triangles);

    // Makes a node patch for every vertex of the domain's triangles that has
    // none yet and walks its ring. Walks the run from first_triangle, so the
    // triangles must be grouped by domain. Patches whose angle sum is below
    // 150 degrees are added to domain_corner_patches.
    void build_node_patches();

private:
    std::vector<fem2d_NodePatch*> made_patches_; // every patch made here, in order
};
