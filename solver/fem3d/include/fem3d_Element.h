// A volume element of the 3-D mesh: kind (0 tetrahedron, 1 prism, 2
// hexahedron), the shape record of that kind, views on its vertices, edges
// and facets, its domain and the working values of the solvers. The
// solvers and Gridova read the members directly, so their order is fixed.
// The element owns its shape record (released by the destructor); a copy
// owns a copy of it, and its views point into that copy.
#pragma once

#include <cstddef>
#include <cstdint>

class fem3d_BndcdList;
class fem3d_Domain;
class fem3d_Edge;
class fem3d_Facet;
class fem3d_Hexa;
class fem3d_Point;
class fem3d_Prism;
class fem3d_Tetra;

class fem3d_Element {
public:
    fem3d_Element* next = nullptr;
    fem3d_Element* duplicate = nullptr;
    int kind = 0;
    fem3d_Tetra* tetra = nullptr;
    fem3d_Prism* prism = nullptr;
    fem3d_Hexa* hexa = nullptr;
    int n_vertices = 0;
    int n_edges = 0;
    int n_facets = 0;
    fem3d_Point** vertices = nullptr;
    fem3d_Edge** edges = nullptr;
    fem3d_Facet** facets = nullptr;
    double volume = 0.0;
    double orientation = 1.0;
    std::uint8_t conductor = 0;
    std::uint8_t excluded = 0;
    std::uint8_t reserved_flag = 0;
    fem3d_Domain* domain = nullptr;
    int domain_id = -1;
    int id = -1;
    int link_reference = 0;
    int label = 0;
    int bem_adjacent = 0;
    double energy = 0.0;
    std::uint8_t active = 1;
    double temperature = 0.0;
    double flux_density = 0.0;
    int bem_facet = -1;
    fem3d_Element* bem_neighbor = nullptr;
    double field_intensity = 0.0;
    double peak_flux_density = 0.0;
    std::uint8_t scan = 0; // 1: in the region a cut or link build scans

    fem3d_Element() = default;
    fem3d_Element(const fem3d_Element& other);
    fem3d_Element(fem3d_Element&& other) noexcept;
    fem3d_Element& operator=(const fem3d_Element& other);
    fem3d_Element& operator=(fem3d_Element&& other) noexcept;
    ~fem3d_Element();

    // Gives the element a new shape record of kind k (0, 1, 2) with its
    // counts and views.
    void make_shape(int k);

    void set_domain(fem3d_Domain* d) { domain = d; }
    fem3d_Point* get_center_point();
    fem3d_Element* neighbor_element(int i) const;
    bool check_contact_with_symmetry_boundary(fem3d_BndcdList* bc, bool* marks) const;
    void create_vir_points(int& counter);
    void get_angle(double* a0, double* a1, double* a2, double* unused) const;
    // Pooled storage (mesh/detail/entity_pools.h); derived classes of another
    // size use the global heap.
    static void* operator new(std::size_t size);
    static void operator delete(void* block, std::size_t size) noexcept;

private:
    void release_shape();
    void copy_shape(const fem3d_Element& other);
    void bind_views();
};
