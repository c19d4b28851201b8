// The motion's three domain groups (moving, stationary, the band around
// the moving part), the remeshed part put in the pose of a stored
// position, and the release of the system's chain of motions with their
// groups. The record itself is mesh/fem3d_Motion.cpp.
#include "fem3d_Motion.h"

#include "Fem3d_Mesh.h"
#include "fem3d_Bndcd.h"
#include "fem3d_Domain.h"
#include "fem3d_DomainGroup.h"
#include "fem3d_DomainGroupList.h"
#include "fem3d_DomainList.h"
#include "fem3d_Element.h"
#include "fem3d_ElementList.h"
#include "fem3d_Facet.h"
#include "fem3d_Panel.h"
#include "fem3d_PanelList.h"
#include "fem3d_Point.h"

#include "detail/chain.h"

#include "fem_Source.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <set>

namespace {

// The two values of a source's type() that make contain_dc_source_domain answer true.
constexpr int kCurrentSource = 1;
constexpr int kVoltageSource = 2;

// The axis as a unit vector, as the moving steps turn and shift along it.
void unit_direction(const double given[3], double out[3])
{
    // A zero axis has no direction and falls back to z, (0, 0, 1), which also keeps the division
    // away from a zero length. An axis (0, 3, 4) has length 5 and gives (0, 0.6, 0.8).
    const double length = std::hypot(given[0], given[1], given[2]);
    for (int k = 0; k < 3; ++k)
        out[k] = length > 0.0 ? given[k] / length : (k == 2 ? 1.0 : 0.0);
}

bool has_motion(const fem3d_Domain* d)
{
    return d != nullptr && d->motion != nullptr;
}

} // namespace

// Fills the groups in three passes whose order matters: group 0 takes the moving domains, group 2
// the domains that share a facet with them, group 1 whatever is left. Each later pass tests
// membership in the groups before it, so those must be complete by then.
void fem3d_Motion::build_mv_groups(Fem3d_Sys* sys, Fem3d_Mesh* mesh)
{
    // moving_groups is set only at the end, so an exception during the passes leaves it as it was.
    auto groups = std::make_unique<fem3d_DomainGroupList>(sys, mesh);
    fem3d_DomainGroup* group[3];
    for (fem3d_DomainGroup*& g : group) {
        g = new fem3d_DomainGroup;
        groups->build_domaingroup_list(g);
    }
    // Many elements name the same domain, so join keeps one entry for each and ignores null.
    // Entries stay in the order in which they were first met, which decides the domain that
    // get_remesh_domain_id returns.
    auto join = [](fem3d_DomainGroup* g, fem3d_Domain* d) {
        if (d && !g->contains_domain(d))
            g->domains.push_back(d);
    };
    fem3d_ElementList* elements = mesh ? mesh->elements : nullptr;
    for (fem3d_Element* el = elements ? elements->head : nullptr; el; el = el->next)
        if (is_motion_domain(el->domain_id) && mesh->domains)
            join(group[0], mesh->domains->get_domain_by_id(el->domain_id));
    // A second walk over the elements, because a neighbour can be told from a moving domain only
    // once group 0 is full.
    for (fem3d_Element* el = elements ? elements->head : nullptr; el; el = el->next) {
        if (!is_motion_domain(el->domain_id) || !mesh->domains)
            continue;
        for (int k = 0; k < el->n_facets && k < 4; ++k) {
            const fem3d_Facet* f = el->facets[k];
            // A facet with an element on one side only lies on the outer boundary and has no
            // neighbour to offer.
            if (!f->elem[0] || !f->elem[1])
                continue;
            // By id: the reader builds the groups before the elements
            // know their domain records.
            fem3d_Domain* a = mesh->domains->get_domain_by_id(f->elem[0]->domain_id);
            fem3d_Domain* b = mesh->domains->get_domain_by_id(f->elem[1]->domain_id);
            fem3d_Domain* own = mesh->domains->get_domain_by_id(el->domain_id);
            // Facets inside one domain, or between two moving domains, do not border the band.
            if (a == b || (group[0]->contains_domain(a) && group[0]->contains_domain(b)))
                continue;
            // The neighbour is the side that is not the element's own domain; with moving domain 5
            // and air 7 it is 7, whichever side of the facet comes first.
            fem3d_Domain* other = a == own ? b : b == own ? a : nullptr;
            if (other && !group[0]->contains_domain(other)) {
                join(group[2], other);
                other->set_remesh(true);
            }
        }
    }
    // Without a mesh this loop, like the two before it, does nothing and the three groups stay
    // empty.
    for (fem3d_Domain* d = mesh && mesh->domains ? mesh->domains->head : nullptr; d; d = d->next)
        if (!group[0]->contains_domain(d) && !group[2]->contains_domain(d))
            join(group[1], d);
    moving_groups = groups.release();
}

// Gives the first domain of the band, or -1 when the three groups are not built or the band is
// empty. Both adjust methods take -1 as nothing to move.
int fem3d_Motion::get_remesh_domain_id() const
{
    if (!moving_groups || moving_groups->count != 3)
        return -1;
    const fem3d_DomainGroup* band = moving_groups->get_grp_by_id(2);
    return band && !band->domains.empty() ? band->domains.front()->id : -1;
}

bool fem3d_Motion::contain_dc_source_domain() const
{
    const fem3d_DomainGroup* moving = moving_groups ? moving_groups->get_grp_by_id(0) : nullptr;
    // The conditional yields a copy of the domain list, kept alive for the whole loop, or an empty
    // list when there is no moving group.
    for (const fem3d_Domain* d : moving ? moving->domains : std::vector<fem3d_Domain*>())
        for (const fem3d_Panel* p : d->panels)
            if (p && p->source &&
                (p->source->type() == kCurrentSource || p->source->type() == kVoltageSource))
                return true;
    return false;
}

// A stored position s is part s + 1 (1: the remeshed domain as first
// meshed), for the turn as for the shift.
void fem3d_Motion::adjust_mesh_rotation(int step, Fem3d_Mesh* mesh, bool undo)
{
    // step_angle is in degrees: 2 degrees at step 45 gives pi/2 and part 46, while undo gives
    // -pi/2 and part 1. Step 0 turns nothing and returns below.
    const double angle = step_angle * 3.141592653589793 / 180.0 * step * (undo ? -1.0 : 1.0);
    const int part = get_remesh_domain_id();
    if (angle == 0.0 || part < 0 || mesh == nullptr)
        return;
    double c[3];
    get_ref_pt(c);
    fem3d_Point centre;
    centre.set_coor(c[0], c[1], c[2]);
    double direction[3];
    unit_direction(axis, direction);
    mesh->restore_mesh_rotate(part, angle, &centre, direction, undo ? 1 : step + 1);
    mesh->recalculate_num_elements_show();
}

void fem3d_Motion::adjust_mesh_translation(int step, Fem3d_Mesh* mesh, bool undo)
{
    // The axis gives only the direction, not the length: a translation_step of 0.5 at step 3 along
    // (0, 0, 2) shifts by (0, 0, 1.5) and asks for part 4; undo shifts by (0, 0, -1.5) and asks
    // for part 1.
    const double shift = translation_step * step * (undo ? -1.0 : 1.0);
    double d[3];
    unit_direction(axis, d);
    for (double& component : d)
        component *= shift;
    const int part = get_remesh_domain_id();
    if ((d[0] == 0.0 && d[1] == 0.0 && d[2] == 0.0) || part < 0 || mesh == nullptr)
        return;
    mesh->restore_mesh_translation(part, d[0], d[1], d[2], undo ? 1 : step + 1);
    mesh->recalculate_num_elements_show();
}

void fem3d_Motion::get_min_max_angle_rotation(const fem3d_MtchBndr* match, double& min,
                                              double& max) const
{
    // Both outputs keep their old values here, so the caller must set them beforehand.
    if (local_coordinate_type != 0 || match == nullptr)
        return;
    const double a = match->master_angle();
    const double b = match->slave_angle();
    min = std::min(a, b);
    max = std::max(a, b);
}

// Appends to ids without clearing it first.
void fem3d_Motion::get_moving_boundary_for_mortar(const Fem3d_Mesh* mesh,
                                                  std::vector<int>& ids) const
{
    if (mesh == nullptr || mesh->panels == nullptr)
        return;
    for (const fem3d_Panel* p = mesh->panels->head; p != nullptr; p = p->next) {
        const fem3d_Domain* a = p->side_domain[0];
        const fem3d_Domain* b = p->side_domain[1];
        // Exactly one side must have a motion: panels between two moving or two still domains are
        // left out, as are those with no domain on one side.
        if (a != nullptr && b != nullptr && has_motion(a) != has_motion(b))
            ids.push_back(p->id);
    }
}

// The motions' moving groups go with the list (copies of a motion share
// them), each once.
void fem3d_MotionList::delete_motions()
{
    // The group pointers are read from the records, so they must be gathered before the chain is
    // deleted; the set drops repeats, so two records sharing one list lead to one delete.
    std::set<fem3d_DomainGroupList*> groups;
    for (fem3d_Motion* m = head; m; m = m->next)
        if (m->moving_groups)
            groups.insert(m->moving_groups);
    voluna::detail::delete_chain(head);
    for (fem3d_DomainGroupList* g : groups)
        delete g;
    // The list is left empty, so a second call finds nothing to delete.
    head = tail = nullptr;
    count = 0;
}
