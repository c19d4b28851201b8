// Steps the edge (dual) formulations share: the edge numbering on a local
// copy of the Neumann entries as zero Dirichlet entries, the potentials of
// the terminal points that the terminal-voltage terms of the edge
// assemblies read, and the domain energies of the edge solution.
#pragma once

#include <cstdio>
#include <vector>

class Fem3d_Mesh;
class Fem3d_Sys;
class fem3d_DofList;

namespace voluna::detail {

// Marks (every Neumann surface of the system's list fixes its edges at 0),
// numbers and lays out the pattern of the edge unknowns.
void number_edge_unknowns(Fem3d_Sys* sys, Fem3d_Mesh* mesh, fem3d_DofList& dofs);

// By point id: each Dirichlet entry's value on the points whose reference
// is the entry's (its domain id when it covers a domain, else its id); 0
// elsewhere.
std::vector<double> terminal_potentials(const Fem3d_Sys* sys, const Fem3d_Mesh* mesh);

// Gives the facets their saved references again, and each facet's edges
// and its unlabelled points the facet's reference.
void restore_facet_references(Fem3d_Mesh* mesh, const std::vector<int>& refs);

// The domain energies of the edge solution on the mesh (the edge energy
// integrator in mode 2), its lines to standard output and log_file.
void integrate_edge_energy(Fem3d_Sys* sys, Fem3d_Mesh* mesh, FILE* log_file);

} // namespace voluna::detail
