// The panel group of one boundary-element domain for the electrostatic
// solve: a surface mesh of each panel's own facets (the points it touches
// in the order of their bem_id) and one bem_PanelInteraction per ordered
// pair of the domain's panels, (i, k) at k + i n. The solve owns the groups;
// while one lives the domain's aux_slot points at it.
#pragma once

#include <memory>
#include <vector>

class bem_Mesh;
class bem_PanelInteraction;
class fem3d_Domain;

namespace voluna::detail {

class PanelPairs {
public:
    PanelPairs(fem3d_Domain* domain, bem_Mesh* mesh);
    PanelPairs(const PanelPairs&) = delete;
    PanelPairs& operator=(const PanelPairs&) = delete;
    ~PanelPairs();

    int panel_count() const { return n_; }
    // Record (test panel i, source panel k); refuses indices outside 0 .. n-1.
    bem_PanelInteraction* pair(int i, int k) const;

private:
    fem3d_Domain* domain_;
    int n_ = 0;
    std::vector<std::unique_ptr<bem_Mesh>> meshes_;
    std::vector<std::unique_ptr<bem_PanelInteraction>> pairs_;
};

// Initialises the facets of mesh, then builds the group of domain.
std::unique_ptr<PanelPairs> build_panel_interaction_list(fem3d_Domain* domain, bem_Mesh* mesh);
// The group of a domain while it lives, else null.
PanelPairs* panel_pairs(const fem3d_Domain* domain);

} // namespace voluna::detail
