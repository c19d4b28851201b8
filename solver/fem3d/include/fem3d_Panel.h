// One labelled piece of the boundary: the facets with one reference, the
// source and boundary conditions that act on it and its area. The panel
// owns only its `owned_values` array; everything else is linked.
#pragma once

#include <cstdint>

class fem3d_Absorbing;
class fem3d_Dirichlet;
class fem3d_Domain;
class fem3d_Facet;
class fem3d_Floating;
class fem3d_Impedance;
class fem3d_Mixed;
class fem3d_Neumann;
class fem3d_Radiation;
class fem3d_Terminal;
class fem_Source;

class fem3d_Panel {
public:
    int id = -1; // the boundary reference of the panel's facets
    std::int16_t aux_short = -1;
    int side_index[2] = {-1, -1};
    fem3d_Domain* side_domain[2] = {nullptr, nullptr};
    std::uint8_t aux_marker = 0;
    fem3d_Panel* next = nullptr;
    fem_Source* source = nullptr;
    fem3d_Floating* floating = nullptr;
    fem3d_Terminal* terminal = nullptr;
    fem3d_Impedance* impedance = nullptr;
    fem3d_Dirichlet* dirichlet = nullptr;
    fem3d_Neumann* neumann = nullptr;
    fem3d_Mixed* mixed = nullptr;
    fem3d_Radiation* radiation = nullptr;
    void* aux_links[2] = {nullptr, nullptr};
    double* owned_values = nullptr; // owned (new[])
    fem3d_Facet* first_facet = nullptr;
    fem3d_Facet* last_facet = nullptr;
    int n_facets = 0;
    double area = 0.0; // sum of the facet areas, mesh units
    int kind = 0;
    void* aux_pointers[2] = {nullptr, nullptr};
    std::uint8_t aux_bytes[2] = {0, 0};
    std::uint8_t excluded = 0;

    fem3d_Panel() = default;
    fem3d_Panel(const fem3d_Panel&) = delete;
    fem3d_Panel& operator=(const fem3d_Panel&) = delete;
    ~fem3d_Panel() { delete[] owned_values; }
};
