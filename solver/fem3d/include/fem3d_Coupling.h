// The record of a coupled (multiphysics) problem: the reader makes it with
// one system per analysis of "coupling_info" on the one shared mesh; the
// run entry stores its own system as the main system and hands the record
// to the multiphysics driver.
//
// The record owns its analysis systems and its work array (the chains keep
// the mesh points' temperature array there); it never owns the main
// system or the mesh. An analysis system shares the main system's material
// list, motion list and parameters: the record unlinks them before it
// releases the analysis system.
#pragma once

#include <cstdint>
#include <vector>

class Fem3d_Mesh;
class Fem3d_Sys;
class fem_MaterialList;
class fem3d_MotionList;
class fem_Param;

class fem3d_Coupling {
public:
    std::uint64_t reserved[4] = {0, 0, 0, 0};
    std::uint64_t mask = ~std::uint64_t{0};
    int number = -1;
    int coupling_type = -1;
    Fem3d_Sys* main_sys = nullptr;       // not owned
    Fem3d_Mesh* mesh = nullptr;          // not owned
    std::vector<Fem3d_Sys*> sub_systems; // owned
    bool strong = false;
    double* work = nullptr; // owned (new[]); the points' temperatures of a chain

    explicit fem3d_Coupling(Fem3d_Mesh* mesh_) : mesh(mesh_) {}
    fem3d_Coupling(const fem3d_Coupling&) = delete;
    fem3d_Coupling& operator=(const fem3d_Coupling&) = delete;
    // Releases the work array (unlinking it from the mesh's points) and the
    // analysis systems, after unlinking what they share with the main system.
    ~fem3d_Coupling();

    // Notes what analysis systems share with the main system, so that
    // releasing them leaves those alone.
    void note_shared(fem_MaterialList* materials, fem3d_MotionList* motions,
                     const std::vector<fem_Param*>& params);
    // A new zeroed work array of n doubles (the old one freed).
    double* allocate_work(int n);

private:
    fem_MaterialList* shared_materials_ = nullptr;
    fem3d_MotionList* shared_motions_ = nullptr;
    std::vector<fem_Param*> shared_params_;
};
