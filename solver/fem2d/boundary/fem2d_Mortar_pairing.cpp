// Mortar interface set-up on the mesh: the duplicated slave side, the bound
// motion and the re-pairing of slave and master points after a mesh update
// of the Lagrange-multiplier solvers.
#include "fem2d_Mortar.h"

#include "Fem2d_Mesh.h"
#include "fem2d_Domain.h"
#include "fem2d_Edge.h"
#include "fem2d_EdgeList.h"
#include "fem2d_MasterRef.h"
#include "fem2d_Motion.h"
#include "fem2d_MotionList.h"
#include "fem2d_PeriodicLink.h"
#include "fem2d_Point.h"
#include "fem2d_PointList.h"
#include "fem_Util.h"
#include "yException2D.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Points tied again by rematch_points carry the slave id or one of these
// two references (at or beyond the ends of the master side).
constexpr int kLowEndReference = 2;
constexpr int kHighEndReference = 8;
constexpr int kNoSideType = 11;
constexpr int kNoSideCode = 13;

// Duplication needs just the master, since it creates the slave itself; re-pairing needs both. The
// message can name the slave whenever a master is present, because then the slave is what failed
// the test.
void require_sides(const fem2d_Mortar& m, bool need_slave)
{
    if (!m.master || (need_slave && !m.slave))
        throw yException2D(kNoSideType, kNoSideCode, "mortar boundary %s has no %s side",
                           m.name() ? m.name() : "", m.master ? "slave" : "master");
}

// Keeps the address of the motion, so the motion must stay alive for as long as the mortar uses
// it.
void bind_rotation(fem2d_Mortar& m, fem2d_Motion& motion)
{
    m.center_x = motion.origin[0];
    m.center_y = motion.origin[1];
    m.motion_values[0] = motion.motion_vector[9];
    m.motion_values[1] = motion.steps_motion;
    m.motion = &motion;
}

void bind_translation(fem2d_Mortar& m, const fem2d_Motion& motion)
{
    m.center_x = motion.origin[0];
    m.center_y = motion.origin[1];
    m.motion_values[2] = motion.motion_vector[3];
    m.step_count = motion.steps_motion;
    // The direction is picked by exact comparison with 1.0, x before y. A vector with neither
    // component equal to 1.0 prints the message and leaves direction as it was.
    if (motion.motion_vector[0] == 1.0)
        m.direction = 1;
    else if (motion.motion_vector[1] == 1.0)
        m.direction = 2;
    else
        std::printf("error! Wrong direction number \n");
}

// An earlier rematch_points call may have moved slave points to 2 or 8, so all three references
// must be accepted or those points would drop out of the next pairing.
bool is_rematched(const fem2d_Point* p, int slave_id)
{
    return p->reference == slave_id || p->reference == kLowEndReference ||
           p->reference == kHighEndReference;
}

} // namespace

void fem2d_Mortar::duplicate_slave_boundary(Fem2d_Mesh* mesh)
{
    require_sides(*this, false);
    auto* side = new fem2d_SlaveRef();
    side->id = -master->id;
    set_slave(side);

    // The edges are gathered first, so the walk over the mesh list is finished before duplication
    // starts.
    std::vector<fem2d_Edge*> boundary;
    for (fem2d_Edge* e = mesh->edges->head; e; e = e->next)
        if (e->reference == master->id)
            boundary.push_back(e);
    for (fem2d_Edge* e : boundary) {
        mesh->points->duplicate(e->p1);
        mesh->points->duplicate(e->p2);
        fem2d_Edge* copy = mesh->edges->duplicate(e, slave->id);
        mesh->points->neighbor_edge_insert(copy->p1, copy->p2, copy);
    }
    for (fem2d_Point* p = mesh->points->head; p; p = p->next) {
        fem2d_Point* twin = p->twin;
        if (!twin)
            continue;
        // Carries a periodic link over to the copies: if p is linked to q with factor -1 and both
        // have twins, p's twin is linked to q's twin with -1. A link the twin already has is kept.
        if (p->link && p->link->target.point && p->link->target.point->twin && !twin->link)
            twin->link = new fem2d_PeriodicLink(p->link->factor, p->link->target.point->twin);
        twin->duplicated = true;
    }
}

void fem2d_Mortar::attach_motion(Fem2d_Mesh* mesh, fem2d_MotionList* motions)
{
    fem2d_Motion* found = nullptr;
    fem2d_Motion* first = motions ? motions->head : nullptr;
    // A negative motion_id skips the search. With several matches the values of the last one
    // stand, but the moving domains of each are marked.
    for (fem2d_Motion* mo = first; mo && motion_id >= 0; mo = mo->next) {
        if (mo->kind != motion_id)
            continue;
        if (mo->is_rotation())
            bind_rotation(*this, *mo);
        else if (mo->is_translation())
            bind_translation(*this, *mo);
        else
            continue;
        for (fem2d_Domain* d : mo->moving_domains)
            if (d)
                d->set_mortar_master(true);
        found = mo;
    }

    master_edges.clear();
    slave_edges.clear();
    for (fem2d_Edge* e = mesh->edges->head; e; e = e->next) {
        if (master && e->reference == master->id)
            master_edges.push_back(e);
        else if (slave && e->reference == slave->id)
            slave_edges.push_back(e);
    }

    // Without a match, the first motion in the list decides between angular and linear set-up;
    // with no motion at all, just the edge lists are rebuilt.
    const fem2d_Motion* chosen = found ? found : first;
    if (!chosen)
        return;
    if (chosen->is_rotation()) {
        slave_angular_coordinates();
        master_angular_coordinates();
        slave_mass_angular();
        build_angular_segments();
    } else if (chosen->is_translation()) {
        slave_linear_coordinates();
        master_linear_coordinates();
        slave_mass_linear();
        build_linear_segments();
    }
}

void fem2d_Mortar::rematch_points(Fem2d_Mesh* mesh, double step_x)
{
    require_sides(*this, true);
    const double tol = 0.01 * step_x;
    std::vector<fem2d_Point*> masters;
    std::vector<fem2d_Point*> slaves;
    // Starting from the opposite mesh limits lets the first master point set both ends of the
    // range.
    double xlo = mesh->xmax();
    double xhi = mesh->xmin();
    for (fem2d_Point* p = mesh->points->head; p; p = p->next) {
        if (p->reference == master->id) {
            masters.push_back(p);
            xlo = std::min(xlo, p->x);
            xhi = std::max(xhi, p->x);
        } else if (is_rematched(p, slave->id)) {
            slaves.push_back(p);
        }
    }
    for (fem2d_Point* s : slaves) {
        delete s->link;
        s->link = nullptr;
    }
    for (fem2d_Point* m : masters) {
        for (fem2d_Point* s : slaves) {
            // When several masters lie within the tolerance of one slave point, the last one wins,
            // and the earlier link is freed before it is replaced.
            if (fem_Util::point_over_point_test(*s, *m, tol)) {
                delete s->link;
                s->link = new fem2d_PeriodicLink(1.0, m);
            }
            if (s->x <= xlo)
                s->reference = kLowEndReference;
            else if (s->x >= xhi)
                s->reference = kHighEndReference;
        }
    }
    // Pairing outranks the end marks. With masters from x = 0 to 10, a paired slave point at 0 is
    // marked 2 above and gets the slave id back here, an unpaired one at 12 stays 8, and an
    // unpaired one at 5 that still has the slave id becomes 2.
    for (fem2d_Point* s : slaves) {
        if (s->reference == slave->id && !s->link)
            s->reference = kLowEndReference;
        else if (s->link && s->reference != slave->id)
            s->reference = slave->id;
    }
}
