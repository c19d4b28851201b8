// Cohomology cuts and terminal links of the 3-D mesh. A cut is one extra
// unknown per independent current loop: every edge of the scanned region
// holds a sparse combination of cut numbers (its links, counted from 1) so
// that the signed sum of the links around every processed facet vanishes.
// Facet links are paths of facets joining terminals (build_links) or every
// terminal to the Dirichlet boundary (build_terminal_cuts).
//
// A working object made on the caller's stack: the result stays on the mesh
// (edge links, the edge list's cut count, facet labels and link lists,
// element scan states). The cut and point-label counters are process-wide:
// one build at a time.
#pragma once

#include <cstdint>

class Fem3d_Mesh;
class Fem3d_Sys;
class fem3d_BndcdList;
class fem3d_Edge;
class fem3d_Facet;
class fem3d_Terminal;

class fem3d_Cut {
public:
    Fem3d_Sys* sys = nullptr;
    Fem3d_Mesh* mesh = nullptr;
    std::uint8_t volume_scan = 0; // 1: element (tetra) passes make the cuts
    std::uint8_t facet_cut = 0;   // 1: a facet pass that stalls makes a new cut
    fem3d_BndcdList* bndcd_list = nullptr;
    int n_groups = 0;
    std::uint8_t terminal_step = 0;
    int expected_cuts = 0;
    int base_cut = 0;
    int pass_start_cut = 0;
    std::uint8_t one_cut_per_pass = 0;

    fem3d_Cut();

    // All conductors at once: facet passes over the conductor surfaces, or
    // element passes in volume-scan mode. Returns the number of cuts.
    int build_cuts();
    // One conductor group after the other (mesh->domains->n_groups), element
    // passes over everything but the group.
    int build_cuts_per_conductor();
    // Facet passes, then ordered element passes and a second volume scan.
    int build_cuts_with_volume_scan();
    // Facet links from the first terminal to every other terminal.
    void build_links(Fem3d_Sys* system, Fem3d_Mesh* mesh_);
    // Facet links from every terminal to the Dirichlet boundary; a terminal
    // on no border facet of the scanned region is refused.
    void build_terminal_cuts(Fem3d_Sys* system, Fem3d_Mesh* mesh_);

    // V - E + F - T - max(i, 1) over the conducting, non-excluded
    // tetrahedra of group g (i: panels with exactly one side in the group):
    // minus the first Betti number of a connected group without cavities.
    int conductor_betti_number(int g);

private:
    void cut_initiation();
    void initial_cuts_on_terminals();
    void terminalsc_label_update(const fem3d_Terminal& t);
    void label_branch_separation_panels();
    void label_other_conductor_panels(int g);
    int facet_test();
    int test_facet(fem3d_Facet* f);
    int propagate_links(fem3d_Facet* f);
    int new_cut_on_stalled_facet(fem3d_Facet* f);
    int try_stalled_facets();
    int tetra_test(bool ordered);
    void tetra_pass_loop(bool ordered);
    void keep_source_cuts();
    void reduce_multi_links();
    void print_scan_statistics() const;
    int finish_build();
    void free_point_labels();
};
