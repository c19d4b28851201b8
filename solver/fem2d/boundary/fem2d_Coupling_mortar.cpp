// Mortar numbering of a rotating machine's nodal unknowns: the moving part
// (list 1: master interface 0 .. nm-1, then its interior), the stationary
// part (list 2: slave interface 0 .. ns-1, then its interior) and the
// coupled system (master interface, stationary interior, moving interior;
// the slave interface unknowns are eliminated through the mortar
// projection). A point keeps its coupled number in its current slot and its
// side numbers in mech_dof_numbers[0] (moving) and [1] (stationary).
#include "fem2d_Coupling.h"

#include "Fem2d_Mesh.h"
#include "fem2d_Dof.h"
#include "fem2d_DofList.h"
#include "fem2d_Edge.h"
#include "fem2d_EdgeList.h"
#include "fem2d_MortarNode.h"
#include "fem2d_PeriodicLink.h"
#include "fem2d_Point.h"
#include "fem2d_PointList.h"
#include "fem2d_Triangle.h"
#include "fem2d_TriangleList.h"

#include "detail/dof_marks.h"

#include <cstdio>
#include <memory>
#include <vector>

namespace {

using planix_detail::kFixedDof;
using planix_detail::kFreeDof;

constexpr const char* kMasterPointLine = "master point %d: %d\n";
constexpr const char* kMasterCountLine = " number of mortar master dof = %d\n";
constexpr const char* kSlaveCountLine = " number of mortar slave dof = %d\n";
constexpr const char* kMovingCountLine = " number of dofs in moving domain = %d\n";
constexpr const char* kStationaryCountLine = " number of dofs in stationary domain = %d\n";
constexpr const char* kPeriodicLine = "pt->nb=%d, pt->master->nb=%d, dof=%d\n";
constexpr const char* kPatternLines[] = {"Allocating non-zero entries to coupled dof list: ...\n",
                                         "Allocating non-zero entries to local dof list 1: ...\n",
                                         "Allocating non-zero entries to local dof list 2: ...\n"};

// Coupled numbers (nm .. nm + nst - 1, ascending) of the stationary interior
// points that share a triangle with a slave interface point (one whose
// stationary number lies in 0 .. ns - 1).
std::vector<int> slave_neighbours(const Fem2d_Mesh& mesh, int nm, int ns, int nst)
{
    std::vector<char> marked(static_cast<std::size_t>(nst), 0);
    for (const fem2d_Triangle* t = mesh.triangles ? mesh.triangles->head : nullptr; t;
         t = t->next) {
        bool touches_slave = false;
        for (const fem2d_Point* p : t->points)
            touches_slave =
                touches_slave || (p->mech_dof_numbers[1] >= 0 && p->mech_dof_numbers[1] < ns);
        if (!touches_slave)
            continue;
        for (const fem2d_Point* p : t->points) {
            const int c = *p->current_dof_number - nm;
            if (c >= 0 && c < nst)
                marked[static_cast<std::size_t>(c)] = 1;
        }
    }
    std::vector<int> columns;
    for (int c = 0; c < nst; ++c)
        if (marked[static_cast<std::size_t>(c)])
            columns.push_back(nm + c);
    return columns;
}

constexpr int kMasterSide = 0; // mortar node side
constexpr int kSlaveSide = 1;

// Appends dofs numbered 0, 1, ... to one list's chain; the list's own
// chain is cleared first.
class Numbering {
public:
    explicit Numbering(fem2d_DofList& list) : list_(list) { list_.delete_dof_list(); }
    int next() const { return next_; }
    // A new dof with the next number, after the chain's tail.
    fem2d_Dof* take()
    {
        auto* dof = new fem2d_Dof(next_++);
        if (list_.tail)
            list_.tail->next = dof;
        else
            list_.head = dof;
        list_.tail = dof;
        return dof;
    }
    void close() { list_.set_num_dofs(next_); }

private:
    fem2d_DofList& list_;
    int next_ = 0;
};

fem2d_Point* periodic_master(const fem2d_Point& p)
{
    return p.link ? p.link->target.point : nullptr;
}

fem2d_Point* first_point(const Fem2d_Mesh* mesh)
{
    return mesh && mesh->points ? mesh->points->head : nullptr;
}

void link(fem2d_Point& p, fem2d_Dof*& slot, fem2d_Dof* dof)
{
    slot = dof;
    dof->set_link_kind(1);
    dof->add_pt(&p);
}

// The points still free on one side (mech index 0 moving, 1 stationary)
// take that side's next numbers, and the coupled ones where still free.
void number_interior(Fem2d_Mesh* mesh, int side, Numbering& local, Numbering& coupled)
{
    for (fem2d_Point* p = first_point(mesh); p; p = p->next) {
        if (p->mech_dof_numbers[side] != kFreeDof)
            continue;
        p->mech_dof_numbers[side] = local.next();
        link(*p, side == 0 ? p->aux_dof1 : p->aux_dof2, local.take());
        if (*p->current_dof_number == kFreeDof) {
            *p->current_dof_number = coupled.next();
            link(*p, *p->current_dof, coupled.take());
        }
    }
}

int sum_of_rows(const fem2d_DofList& list)
{
    int n = 0;
    for (const fem2d_Dof* d = list.head; d; d = d->next)
        n += d->row_count;
    return n;
}

} // namespace

void fem2d_Coupling::reset_mortar_dof_marks(fem2d_PointList* points, fem2d_EdgeList* edges,
                                            fem2d_TriangleList* triangles)
{
    const bool reset_moving = moving_dofs == nullptr;
    for (fem2d_Point* p = points ? points->head : nullptr; p; p = p->next) {
        *p->current_dof_number = kFixedDof;
        p->mech_dof_numbers[1] = kFixedDof;
        if (reset_moving)
            p->mech_dof_numbers[0] = kFixedDof;
    }
    for (fem2d_Edge* e = edges ? edges->head : nullptr; e; e = e->next) {
        *e->current_dof_number = kFixedDof;
        e->mech_dof_numbers[1] = kFixedDof;
        if (reset_moving)
            e->mech_dof_numbers[0] = kFixedDof;
    }
    for (fem2d_Triangle* t = triangles ? triangles->head : nullptr; t; t = t->next) {
        if (t->excluded)
            continue;
        for (fem2d_Point* v : t->points) {
            *v->current_dof_number = kFreeDof;
            v->label = kFreeDof;
        }
        for (fem2d_Edge* e : t->edges)
            if (e)
                *e->current_dof_number = kFreeDof;
    }
    if (!moving_dofs) {
        moving_dofs = new fem2d_DofList(system, mesh);
        moving_dofs->set_side(1);
    }
    // The replaced lists are released: nothing refers to their dofs once
    // the points are renumbered.
    auto stationary_list = std::make_unique<fem2d_DofList>(system, mesh);
    stationary_list->set_side(2);
    auto coupled_list = std::make_unique<fem2d_DofList>(system, mesh);
    coupled_list->set_side(0);
    delete stationary_dofs;
    delete dofs;
    stationary_dofs = stationary_list.release();
    dofs = coupled_list.release();
}

// The coupled list's nodal initiation marks exactly what the mortar
// numbering needs: every number fixed, the points of included triangles
// free in the coupled numbering and on their triangles' side (the domain's
// mortar-master flag), Dirichlet points fixed with their values, matching
// slaves fixed at 0, the slave interface out of the coupled numbering and
// periodic slaves on either interface out of their side.
void fem2d_Coupling::mortar_dof_initiation(fem2d_BndcdList* local)
{
    if (!mesh || !mesh->points)
        return;
    reset_mortar_dof_marks(mesh->points, mesh->edges, mesh->triangles);
    dofs->nodal_element_dof_initiation(local);
}

void fem2d_Coupling::build_mortar_dof()
{
    if (!dofs || !moving_dofs || !stationary_dofs)
        return;
    Numbering list1(*moving_dofs), list2(*stationary_dofs), coupled(*dofs);

    // Interface: master points take the same number in list 1 and the
    // coupled list; slave points are numbered in list 2 only.
    for (fem2d_Point* p = first_point(mesh); p; p = p->next) {
        if (!p->mortar_node || periodic_master(*p))
            continue;
        const int side = p->mortar_node->mortar_link_side();
        if (side == kMasterSide && *p->current_dof_number == kFreeDof) {
            if (list1.next() > 0)
                std::printf(kMasterPointLine, list1.next(), p->id);
            p->mech_dof_numbers[0] = *p->current_dof_number = list1.next();
            link(*p, p->aux_dof1, list1.take());
            link(*p, *p->current_dof, coupled.take());
        } else if (side == kSlaveSide && p->mech_dof_numbers[1] == kFreeDof) {
            p->mech_dof_numbers[1] = list2.next();
            link(*p, p->aux_dof2, list2.take());
        }
    }
    master = {0, list1.next() - 1};
    slave = {0, list2.next() - 1};
    std::printf(kMasterCountLine, list1.next());
    std::printf(kSlaveCountLine, list2.next());

    // Interiors: the stationary pass before the moving one gives the
    // coupled order master, stationary, moving.
    stationary.first = list2.next();
    number_interior(mesh, 1, list2, coupled);
    stationary.last = list2.next() - 1;
    moving.first = list1.next();
    number_interior(mesh, 0, list1, coupled);
    moving.last = list1.next() - 1;
    std::printf(kMovingCountLine, list1.next());
    std::printf(kStationaryCountLine, list2.next());

    // Periodic slaves share every number and dof of their master.
    for (fem2d_Point* p = first_point(mesh); p; p = p->next) {
        const fem2d_Point* m = periodic_master(*p);
        if (!m || m == p)
            continue;
        *p->current_dof_number = *m->current_dof_number;
        *p->current_dof = *m->current_dof;
        p->mech_dof_numbers[0] = m->mech_dof_numbers[0];
        p->mech_dof_numbers[1] = m->mech_dof_numbers[1];
        p->aux_dof1 = m->aux_dof1;
        p->aux_dof2 = m->aux_dof2;
        std::printf(kPeriodicLine, p->id, m->id, *p->current_dof_number);
    }
    list1.close();
    list2.close();
    coupled.close();
}

void fem2d_Coupling::mortar_non_zero_entries()
{
    if (!dofs || !moving_dofs || !stationary_dofs)
        return;
    fem2d_DofList* lists[] = {moving_dofs, stationary_dofs, dofs};
    for (fem2d_DofList* list : lists) {
        std::printf("%s", kPatternLines[list->side]);
        list->nodal_element_non_zero_entries();
    }
    // Eliminating the slave interface couples each master unknown with every
    // master unknown (the rotor may turn any master over any slave) and with
    // the stationary interior unknowns that R K2 reaches: those sharing a
    // triangle with a slave interface point.
    const int nm = num_master_dofs();
    const std::vector<int> reached =
        slave_neighbours(*mesh, nm, num_slave_dofs(), num_stationary_dofs());
    fem2d_Dof* m = dofs->head;
    for (int k = 0; k < nm && m; ++k, m = m->next) {
        for (int column = m->number + 1; column < nm; ++column)
            dofs->col_insert(m, column);
        for (const int column : reached)
            dofs->col_insert(m, column);
    }
    for (fem2d_DofList* list : lists)
        list->set_non_zero_entries(sum_of_rows(*list));
}
