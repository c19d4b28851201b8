// Domain groups: membership, the eddy-current mark and the group list.
#include "fem2d_DomainGroup.h"

#include "Fem_Matrix.h"
#include "fem2d_Domain.h"
#include "fem2d_DomainGroupList.h"

#include "detail/list_chain.h"

#include <algorithm>

fem2d_DomainGroup::~fem2d_DomainGroup()
{
    for (Fem_Matrix* m : {mtx, nl_mtx}) {
        if (!m)
            continue;
        m->matrix_clear();
        m->matrix2_clear();
        m->matrix3_clear();
        delete m;
    }
}

bool fem2d_DomainGroup::contains_domain(const fem2d_Domain* d) const
{
    return std::find(domains.begin(), domains.end(), d) != domains.end();
}

void fem2d_DomainGroup::identity_eddy_current()
{
    for (const fem2d_Domain* d : domains)
        if (d && d->is_eddycurrent())
            eddy_current = true;
}

void fem2d_DomainGroupList::build_domaingroup_list(fem2d_DomainGroup* g)
{
    if (!g)
        return;
    g->grp_id = count++;
    planix_detail::append_to_chain(head, tail, g);
}

fem2d_DomainGroup* fem2d_DomainGroupList::get_grp_by_id(int id) const
{
    for (fem2d_DomainGroup* g = head; g; g = g->next)
        if (g->grp_id == id)
            return g;
    return nullptr;
}

void fem2d_DomainGroupList::identify_eddy_current_group()
{
    for (fem2d_DomainGroup* g = head; g; g = g->next)
        g->identity_eddy_current();
}

void fem2d_DomainGroupList::delete_domaingroup_list()
{
    planix_detail::delete_chain(head);
    head = tail = nullptr;
    count = 0;
}
