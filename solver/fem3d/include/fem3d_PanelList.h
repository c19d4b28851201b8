// The boundary panels of a 3-D mesh, chained by fem3d_Panel::next. The list
// owns its panels: delete_panel_list and the destructor release them once.
#pragma once

#include <cstdint>

class fem3d_BndcdList;
class fem3d_FacetList;
class fem3d_Panel;

class fem3d_PanelList {
public:
    fem3d_Panel* head = nullptr;
    fem3d_Panel* aux_tail = nullptr;
    int count = 0;

    fem3d_PanelList() = default;
    fem3d_PanelList(const fem3d_PanelList&) = delete;
    fem3d_PanelList& operator=(const fem3d_PanelList&) = delete;
    ~fem3d_PanelList() { delete_panel_list(); }

    // Appends p (owned from now on) and counts it.
    void add_panel(fem3d_Panel* p);
    // Rebuilds list from the labelled facets (mode 0: the mesh chain, 1: the
    // boundary-element chain): one panel per label in order of first
    // appearance, with the side indices and domains of its first facet and
    // the summed facet area; every facet points to its panel. Without a
    // labelled facet the list holds one panel of id -1.
    static void build_panel_list(fem3d_PanelList* list, fem3d_FacetList* facets, std::uint8_t mode);
    // Rechains the boundary-element chain panel after panel with each
    // panel's first and last facet and facet count. A panel without facets
    // throws yException3D (6, 1050010) naming it.
    void sort_facets_by_panel(fem3d_FacetList* facets);
    // Kind 2 for a Dirichlet id, else 1 for a Neumann id, else 3; a kind
    // already set stays.
    static void classify_bem_panels(fem3d_Panel* first, const fem3d_BndcdList* bndcds);
    void delete_panel_list();
};
