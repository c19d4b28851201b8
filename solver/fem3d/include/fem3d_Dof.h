// One unknown of a 3-D system: its row, its column list (entry 0 is the row
// itself) and the points or edges that carry it. The record owns its
// column array; the entities belong to the mesh.
#pragma once

#include <utility>
#include <vector>

class fem3d_Edge;
class fem3d_Point;

class fem3d_Dof {
public:
    enum Attach { attach_none = 0, attach_point = 1, attach_edge = 2 };

    fem3d_Dof* next = nullptr;
    int row = -1;
    int* col = nullptr;  // owned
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
    fem3d_Dof(const fem3d_Dof&) = delete;
    fem3d_Dof& operator=(const fem3d_Dof&) = delete;
    ~fem3d_Dof();

    void add_pt(fem3d_Point* p) { related_pts.push_back(p); }
    void add_eg(fem3d_Edge* e) { related_egs.push_back(e); }
};
