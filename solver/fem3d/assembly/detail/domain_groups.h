// Steps shared by the domain groups and their list: the element filter of a
// group, the relinking of the mesh's points and edges to DOF records, the
// release of a group's matrices, the point components and the fixed
// boundary's pieces of the tree gauges (the whole mesh's tree takes the
// pieces too) and the registration of one group record in the global
// numbering.
#pragma once

#include "fem3d_Dof.h"

#include <vector>

class Fem3d_Mesh;
class Fem3d_Sys;
class fem3d_BndcdList;
class Fem_Matrix;
class fem3d_DofList;
class fem3d_DomainGroup;
class fem3d_Element;

namespace voluna::detail {

// Whether a walk restricted to group (null: every element) takes el.
bool in_group(const fem3d_DomainGroup* group, const fem3d_Element* el);

// Every point's first DOF slot and every edge's DOF link back to -1 and null.
void reset_entity_links(Fem3d_Mesh* mesh);
// The related points and edges of d linked to d with number row.
void link_related(fem3d_Dof& d, int row);
// matrix_clear of every value set, then the record; m becomes null.
void delete_matrix(Fem_Matrix*& m);

// The largest point id of the mesh plus one.
int point_span(const Fem3d_Mesh* mesh);

// Components of the points 0 .. span - 1 and of one more node for each piece
// of the fixed boundary (every Dirichlet point of that piece), as a tree
// gauge takes its edges.
class PointComponents {
public:
    explicit PointComponents(int span, int pieces = 1);
    int dirichlet(int piece = 0) const { return dirichlet_ + piece; }
    // Joins the components of a and b; false when they were one already.
    bool join(int a, int b);
    // The node that stands for x's component.
    int find(int x);

private:
    std::vector<int> parent_;
    int dirichlet_ = 0;
};

// The pieces of the fixed boundary that a tree gauge roots on, by point id.
// A point is fixed when its reference names a Dirichlet entry of L; two fixed
// points lie in one piece when a Dirichlet facet or edge, or a matching pair,
// joins them. Without `separate` every fixed point lies in piece 0.
class FixedPieces {
public:
    FixedPieces(const Fem3d_Mesh* mesh, const fem3d_BndcdList* L, bool separate);
    // The piece of the point with this id; -1 for a point that is not fixed.
    int of(int id) const
    {
        return id >= 0 && id < static_cast<int>(piece_.size()) ? piece_[id] : -1;
    }
    int count() const { return count_; }

private:
    std::vector<int> piece_;
    int count_ = 0;
};

// Whether the edge marking's tree gauge keeps the fixed boundary's pieces
// apart: the magnetostatic vector potential, whose gradient between two
// pieces is free unless a tree path fixes it, without the cut links whose
// constraint rows hold such paths' integrals.
bool separates_fixed_pieces(const Fem3d_Sys* sys, const Fem3d_Mesh* mesh);

// One group record entering the global numbering: the global record it
// makes (at most one) or the one it shares, and its row in the group's map.
class GlobalRegistration {
public:
    GlobalRegistration(fem3d_DomainGroup& group, fem3d_Dof& group_dof, fem3d_DofList& global,
                       int& counter, fem3d_Dof*& new_dof);
    // A new global record with the next row, appended to the global chain.
    void make();
    // The entity takes the record made for this group record (made first).
    template <class Entity> void link_new(Entity* x)
    {
        if (!made_)
            make();
        x->link_to_dof(made_, made_->row);
    }
    // The group record stands for the existing global record `shared` too.
    void share(fem3d_Dof* shared);

private:
    void map_to(int row);

    fem3d_DomainGroup& group_;
    fem3d_Dof& group_dof_;
    fem3d_DofList& global_;
    int& counter_;
    fem3d_Dof*& new_dof_;
    fem3d_Dof* made_ = nullptr;
};

} // namespace voluna::detail
