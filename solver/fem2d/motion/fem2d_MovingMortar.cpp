// Moving-mesh mortar solver: the node patches of the moving parts.
#include "fem2d_MovingMortar.h"

#include "fem2d_Domain.h"
#include "fem2d_DomainGroup.h"
#include "fem2d_DomainGroupList.h"
#include "fem2d_Motion.h"
#include "fem2d_MotionList.h"

namespace {
// The band group is the one rebuilt at every motion step.
const fem2d_DomainGroup* band_group(const fem2d_Motion& motion)
{
    if (!motion.domain_groups)
        return nullptr;
    for (const fem2d_DomainGroup* g = motion.domain_groups->head; g; g = g->next)
        if (g->upd_matrix_motion)
            return g;
    return nullptr;
}
}  // namespace

int fem2d_MovingMortar::build_node_patches(fem2d_MotionList* motions)
{
    if (!motions)
        return 0;
    for (fem2d_Motion* m = motions->head; m; m = m->next) {
        if (!m->moving_domains.empty() && m->moving_domains.front()) {
            const int material = m->moving_domains.front()->material_id;
            for (fem2d_Domain* d : m->moving_domains)
                if (d && d->material_id == material)
                    d->build_node_patches();
        }
        if (const fem2d_DomainGroup* band = band_group(*m))
            for (fem2d_Domain* d : band->domains)
                if (d)
                    d->build_node_patches();
    }
    return 0;
}
