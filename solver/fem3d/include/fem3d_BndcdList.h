// The boundary conditions of a 3-D problem: one chain (head, tail, count)
// per kind of entry, in problem order. The list owns its entries and frees
// them in delete_bndcd_list (the destructor frees nothing: local lists
// share entries moved from the system's list).
#pragma once

#include "fem3d_Bndcd.h"

#include <vector>

class Fem3d_Mesh;
class Fem3d_Sys;
class fem3d_Motion;
class fem3d_FacetList;
class fem3d_PanelList;
class fem_SourceList;

template <class Entry> struct fem3d_BndcdChain {
    Entry* head = nullptr;
    Entry* tail = nullptr;
    int count = 0;

    // Links e at the tail and counts it.
    void append(Entry* e)
    {
        e->next = nullptr;
        (tail ? tail->next : head) = e;
        tail = e;
        ++count;
    }
};

class fem3d_BndcdList {
public:
    fem3d_BndcdChain<fem3d_Dirichlet> dirichlet;
    fem3d_BndcdChain<fem3d_Floating> floating;
    fem3d_BndcdChain<fem3d_Impedance> impedance;
    fem3d_BndcdChain<fem3d_Absorbing> absorbing;
    fem3d_BndcdChain<fem3d_Neumann> neumann;
    fem3d_BndcdChain<fem3d_Mixed> mixed;
    fem3d_BndcdChain<fem3d_Radiation> radiation;
    fem3d_BndcdChain<fem3d_MtchBndr> matching;
    fem3d_BndcdChain<fem3d_Terminal> terminal;
    fem3d_BndcdChain<fem3d_BemBoundary> bem;
    fem3d_BndcdChain<fem3d_SlipBndr> slip;
    fem3d_Insulating* insulating_head = nullptr;
    fem3d_Insulating* insulating_tail = nullptr;
    int out_ref = 0;

    fem3d_BndcdList() = default;
    fem3d_BndcdList(const fem3d_BndcdList&) = delete;
    fem3d_BndcdList& operator=(const fem3d_BndcdList&) = delete;

    // Append e at the tail of its chain and count it (its next link cleared).
    void add_dirichlet(fem3d_Dirichlet* e) { dirichlet.append(e); }
    void add_floating(fem3d_Floating* e) { floating.append(e); }
    void add_impedance(fem3d_Impedance* e) { impedance.append(e); }
    void add_absorbing(fem3d_Absorbing* e) { absorbing.append(e); }
    void append_neumann(fem3d_Neumann* e) { neumann.append(e); }
    void add_mixed(fem3d_Mixed* e) { mixed.append(e); }
    void add_radiation(fem3d_Radiation* e) { radiation.append(e); }
    void add_matching(fem3d_MtchBndr* e) { matching.append(e); }
    void add_terminal(fem3d_Terminal* e) { terminal.append(e); }
    void add_bem(fem3d_BemBoundary* e) { bem.append(e); }
    void add_insulating(fem3d_Insulating* e);
    // A new Neumann entry on boundary id with value 0 and no name.
    void add_neumann(int id);
    // The same on the next free boundary id (out_ref).
    void add_auxiliary_neumann();
    // Removes and frees the first Neumann entry of that id; none: nothing.
    void delete_neumann(int id);
    // Frees every terminal entry and empties the terminal chain.
    void delete_terminal_list();

    // Independent copies appended to other's chains: Dirichlet entries
    // without their expressions (the value they hold now), Neumann entries,
    // Neumann entries as Dirichlet entries of value 0, matching and sliding
    // pairs with their side records.
    void copy_dirichlet_to(fem3d_BndcdList* other) const;
    void copy_neumann_to(fem3d_BndcdList* other) const;
    void copy_neumann_as_dirichlet_to(fem3d_BndcdList* other) const;
    void copy_matching_to(fem3d_BndcdList* other) const;
    void copy_slip_boundary_to(fem3d_BndcdList* other) const;
    // The sliding boundary of a rotor whose interface panels are ids: the
    // facets of the other panels take the first id, the side is duplicated
    // and its master grid built; with a matching entry the sector's angle
    // and sign. 1 without ids (nothing built), else 0.
    int add_slip_boundary(Fem3d_Mesh* mesh, std::vector<int> ids, fem3d_Motion* motion);
    // These entries themselves chained onto other's; only one of the two
    // lists may free them afterwards.
    void move_dirichlet_to(fem3d_BndcdList* other);
    void move_matching_to(fem3d_BndcdList* other);
    void move_slip_boundary_to(fem3d_BndcdList* other);

    // Links every panel to the last entry of each chain on its id.
    void assign_bndcd_to_panel(fem3d_PanelList* panels);

    // Dirichlet values into the mesh's nodal array (marker -2 on the fixed
    // points): scalar unknowns (a second value on a point is reported and
    // dropped), vector components (a second value throws yException3D (5,
    // 1050003)), the piezoelectric components (optionally times a 20 kHz
    // sine at time t) and the scalar potential of the edge formulations.
    // Entries of value 0 are left to the numbering.
    void assign_dirichlet_values(Fem3d_Mesh* mesh);
    void assign_dirichlet_values_mech(Fem3d_Mesh* mesh);
    void assign_dirichlet_values_piezo(Fem3d_Mesh* mesh);
    void assign_dirichlet_values_piezo_sine(Fem3d_Mesh* mesh, double t);
    void assign_dirichlet_values_vector_potential(Fem3d_Sys* sys, Fem3d_Mesh* mesh);
    // Every voltage source becomes (or refreshes) a Dirichlet entry on its panel.
    void add_VI_soucre_to_dirichlet(fem_SourceList* sources);
    // Removes the entries add_VI_soucre_to_dirichlet made, one per current
    // or voltage source.
    void remove_source_terminals(fem_SourceList* sources);
    // The terminal chain anew: the faces of current and voltage sources, and
    // for electrostatic, steady-current and quasi-electrostatic problems
    // every Dirichlet and floating entry.
    void build_terminal_list(Fem3d_Sys* sys, Fem3d_Mesh* mesh);
    // Keeps the floating entries read (those with a name) and appends one
    // per outer panel of an eddy-current domain; a second call replaces the
    // entries the first one appended.
    void update_floating_list(Fem3d_Mesh* mesh);
    // Conductor-surface classes of the facets: 1 between a conductor and a
    // non-conductor, 2 on Dirichlet, impedance and source panels, 3 on
    // floating ones.
    void identify_conductor_facets(Fem3d_Mesh* mesh);
    // The auxiliary Neumann boundary (id out_ref) on unlabelled facets
    // between insulating and other elements, or on conductor surfaces
    // without sources or Dirichlet panels; removed again, with its labels,
    // by remove_conductor_neumann. With keep_fixed_edges an edge that
    // already names one of the Dirichlet entries keeps it (the vector
    // potential's fixed faces keep their rims).
    void add_conductor_neumann(fem3d_FacetList* facets, bool keep_fixed_edges = false);
    void add_conductor_neumann_without_sources(fem3d_FacetList* facets, Fem3d_Mesh* mesh,
                                               Fem3d_Sys* sys);
    void remove_conductor_neumann(fem3d_FacetList* facets);

    // Frees every entry of every chain and empties the chains.
    void delete_bndcd_list();

private:
    void assign_piezo(Fem3d_Mesh* mesh, double factor);
};
