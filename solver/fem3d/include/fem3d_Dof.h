// One unknown of a 3-D system: its row, its column list (entry 0 is the row
// itself, the others unique and in insertion order) and the points or edges
// that carry it. The record owns its column array (room for 16 columns at
// first, doubled when full; see assembly/detail/dof_columns.h) and the
// storage of its vectors; the entities and group records belong to others.
// Records and their first column arrays are pooled.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

class fem3d_Edge;
class fem3d_Point;

class fem3d_Dof {
public:
    enum Attach { attach_none = 0, attach_point = 1, attach_edge = 2 };

    fem3d_Dof* next = nullptr;
    int row = -1;
    int* col = nullptr; // owned
    int ncol = 1;
    int ncol_fem = 0;
    bool bem = false;
    int bem_index = -1;
    Attach attach_to = attach_none;
    std::vector<std::pair<int, fem3d_Dof*>> grp_pairs;
    int remesh_state = 0;
    std::vector<fem3d_Point*> related_pts;
    std::vector<fem3d_Edge*> related_egs;
    std::vector<int> related_pts_id;
    std::vector<int> related_egs_id;

    explicit fem3d_Dof(int row_);
    // Every field; the copy gets its own column array with the same entries.
    fem3d_Dof(const fem3d_Dof& other);
    fem3d_Dof& operator=(const fem3d_Dof& other);
    ~fem3d_Dof();

    // Append unless already listed (linear search).
    void add_pt(fem3d_Point* p);
    void add_eg(fem3d_Edge* e);
    // Appends (group_id, group_dof) unless the group id is listed: the
    // first pair of a group stays.
    void add_grp_pair(int group_id, fem3d_Dof* group_dof);
    void set_attach_to(Attach a) { attach_to = a; }
    std::vector<fem3d_Point*>* _related_pts() { return &related_pts; }
    std::vector<fem3d_Edge*>* _related_egs() { return &related_egs; }
    std::vector<int>* _related_pts_id() { return &related_pts_id; }
    std::vector<int>* _related_egs_id() { return &related_egs_id; }
    // related_pts_id (related_egs_id) := the ids of the listed entities.
    void get_related_pts_id();
    void get_related_egs_id();
    // Columns 1 .. ncol - 1 become -1 and ncol 1; the array keeps its size.
    void reset_col();

    // Pooled storage, as for the mesh entities.
    static void* operator new(std::size_t size);
    static void operator delete(void* block, std::size_t size) noexcept;
};
