// The electrostatic boundary-element solve: the surface charge densities of
// the facets of a multi-domain conductor system (one value per facet) and
// the conductors' charges, from the system's boundary-element mesh, panels
// and conditions, through the block structure and solver of the coupled
// boundary-element systems. It runs on rank 0 alone.
#pragma once

class Fem3d_Mesh;
class Fem3d_Sys;
class bem_Mesh;
class fem3d_Solution;

class bem_ElectroStatic {
public:
    Fem3d_Sys* sys = nullptr;
    bem_Mesh* mesh = nullptr;
    fem3d_Solution* solution = nullptr;

    // Solves and writes "multidomain_notsame_side1.vtk" in the working
    // folder; 0, or yException3D from the steps.
    int bem_electrostatic(Fem3d_Sys* sys, Fem3d_Mesh* mesh);
};
