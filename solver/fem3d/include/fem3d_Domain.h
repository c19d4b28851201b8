// A region of the 3-D model: Corvex's region record followed by what the
// 3-D library keeps per domain (list link, first element, panels, circuit
// unknown, per-element unknown counts, cached volume). The solvers read the
// members directly, so their order is fixed. The record owns its pair
// matrix; the list that holds it owns the record. Domains are not copied.
#pragma once

#include "fem_Domain.h"

#include <cstdint>
#include <vector>

class fem3d_Dof;
class fem3d_Element;
class fem3d_Panel;
class fem3d_PanelList;

class fem3d_Domain : public fem_Domain {
public:
    fem3d_Domain* next = nullptr;
    fem3d_Domain* mirror = nullptr;
    fem3d_Element* first_element = nullptr; // start of the domain's run in the element list
    void* aux_pointer = nullptr;
    std::vector<void*> aux_items;
    std::uint8_t aux_flag3d = 0;
    std::vector<fem3d_Panel*> panels;
    double* pair_matrix = nullptr; // owned (new[])
    void* aux_slot = nullptr;
    int pair_count = 0;
    double centroid[3] = {0.0, 0.0, 0.0};
    int marker = -2; // row of the domain's circuit unknown; -2 none
    fem3d_Dof* circuit_dof = nullptr;
    int n_mid_edge_dof = 0;
    int n_node_dof = 4;
    int n_facet_dof = 0;
    int n_local_dof = 10;
    double volume = 0.0; // 0: not yet computed

    fem3d_Domain();
    fem3d_Domain(const fem3d_Domain&) = delete;
    fem3d_Domain& operator=(const fem3d_Domain&) = delete;
    ~fem3d_Domain();

    // Sum of the volumes of the domain's run of elements from first_element,
    // cached while non-zero.
    double calc_volume();
    // Appends every panel of list with this domain on either side.
    void collect_panels(const fem3d_PanelList* list);
    // Mean of the facet centres of the domain's panels (facets along the
    // boundary-element chain, each facet weighing the same); 0 without facets.
    void calc_centroid();
};
