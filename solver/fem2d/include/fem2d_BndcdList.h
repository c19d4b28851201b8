// Every boundary condition of one 2-D problem, in seven singly linked chains
// (Dirichlet, nodal, floating, Neumann, mixed, matching, mortar), each kept
// as head, tail and count. The entries are in fem2d_Bndcd.h, fem2d_MtchBndr.h
// and fem2d_Mortar.h. The list owns its entries but its destructor frees
// only the record: delete_bndcd_list frees the entries first. Lists are made
// with new. Appending leaves the first five counts to the caller.
#pragma once

#include <vector>

class fem2d_Dirichlet;
class fem2d_EdgeList;
class fem2d_Floating;
class fem2d_Mixed;
class fem2d_Mortar;
class fem2d_MtchBndr;
class fem2d_Neumann;
class fem2d_NodalBndcd;
class fem2d_PointList;
class fem_SourceList;

class fem2d_BndcdList {
public:
    int next_reference = 0; // one more than the largest panel of the source terminals made
    fem2d_Dirichlet* dirichlet_head = nullptr;
    fem2d_Dirichlet* dirichlet_tail = nullptr;
    int num_dirichlet = 0;
    fem2d_NodalBndcd* nodal_head = nullptr;
    fem2d_NodalBndcd* nodal_tail = nullptr;
    int num_nodal = 0;
    fem2d_Floating* floating_head = nullptr;
    fem2d_Floating* floating_tail = nullptr;
    int num_floats = 0;
    fem2d_Neumann* neumann_head = nullptr;
    fem2d_Neumann* neumann_tail = nullptr;
    int num_neumann = 0;
    fem2d_Mixed* mixed_head = nullptr;
    fem2d_Mixed* mixed_tail = nullptr;
    int num_mixed = 0;
    fem2d_MtchBndr* matching_head = nullptr;
    fem2d_MtchBndr* matching_tail = nullptr;
    int num_matching = 0;
    fem2d_Mortar* mortar_head = nullptr;
    fem2d_Mortar* mortar_tail = nullptr;
    int num_mortar = 0;

    fem2d_BndcdList() = default;
    fem2d_BndcdList(const fem2d_BndcdList&) = delete;
    fem2d_BndcdList& operator=(const fem2d_BndcdList&) = delete;
    ~fem2d_BndcdList() = default;

    // Append the entry (the list takes it). Only add_matching and add_mortar
    // raise their count; the first mortar of a list with matching entries
    // takes the first matching entry's centre.
    void add_dirichlet(fem2d_Dirichlet* d);
    void add_nodal_bndcd(fem2d_NodalBndcd* n);
    void add_floating(fem2d_Floating* f);
    void add_neumann(fem2d_Neumann* n);
    void add_mixed(fem2d_Mixed* m);
    void add_matching(fem2d_MtchBndr* m);
    void add_mortar(fem2d_Mortar* m);

    // Copies into a local list: new entries appended to target.
    void copy_dirichlet_to(fem2d_BndcdList* target) const; // the active ones, with their phase
    void copy_nodal_bndcd_to(fem2d_BndcdList* target) const;
    void copy_floating_to(fem2d_BndcdList* target) const;
    // Each Neumann entry as a zero-valued Dirichlet entry.
    void copy_neumann_as_dirichlet_to(fem2d_BndcdList* target) const;
    // New master and slave records carry the two ids only.
    void copy_matching_to(fem2d_BndcdList* target) const;
    void copy_mortar_to(fem2d_BndcdList* target) const;

    // The Neumann entry "out_boundary" of the dual formulations, with id
    // nD + nF + nN + 1; remove_out_boundary takes away the "out_boundary"
    // entry with id nD + nF + nN, when there is one (never a user's entry).
    void add_out_boundary();
    void remove_out_boundary();
    // Unreferenced border edges (mode 1 also the edges between excluded and
    // included triangles) and their end points get reference nD + nF + 1.
    void label_out_boundary_edges(fem2d_EdgeList& edges, int mode);

    // Dirichlet (and floating) terminal entries for the current and voltage
    // sources on panels (a source on a domain alone has none);
    // remove_source_terminals takes away the entries it added.
    void add_source_terminals(fem_SourceList* sources);
    void remove_source_terminals(fem_SourceList* sources);
    // An "axis" Dirichlet entry for each reference of edges on x = 0.
    void add_axis_dirichlet(fem2d_EdgeList& edges);

    // Writes the non-zero Dirichlet and nodal values into the points'
    // solution array and fixes their dofs; a second non-zero value on one
    // point throws yException2D (11, 16).
    void assign_dirichlet_values(fem2d_PointList& points, fem2d_EdgeList& edges);
    // The same into the edges' aux_value; a conflict throws yException2D (11, 15).
    void assign_dirichlet_values_to_edges(fem2d_EdgeList& edges);
    // Dirichlet values at time t from their expression or table.
    void update_transient_values(double t);

    // Master id, then slave id, of each matching entry.
    void collect_matching_references(std::vector<int>& refs) const;
    // Deletes every entry of the seven chains and leaves them empty.
    void delete_bndcd_list();
    void info() const;
};
