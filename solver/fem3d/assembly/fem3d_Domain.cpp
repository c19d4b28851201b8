// 3-D domains and the domain list.
#include "fem3d_Domain.h"

#include "fem3d_DomainList.h"
#include "fem3d_Element.h"

#include "detail/chain.h"

// Creates and frees domains, computes their volumes on demand, and chains them into a list that
// hands its whole chain to delete_chain on destruction.
fem3d_Domain::fem3d_Domain()
{
    aux_int_a = 0;  // the conductor-group number
}

fem3d_Domain::~fem3d_Domain()
{
    delete[] pair_matrix;
}

double fem3d_Domain::calc_volume()
{
    if (volume != 0.0)
        return volume;
    // Stops at the first foreign domain_id, so a domain's elements must stand consecutively. A
    // nonzero sum is reused on later calls.
    for (const fem3d_Element* el = first_element; el != nullptr && el->domain_id == id; el = el->next)
        volume += el->volume;
    return volume;
}

fem3d_DomainList::~fem3d_DomainList()
{
    delete_domain_list();
}

void fem3d_DomainList::add_domain(fem3d_Domain* d)
{
    d->next = nullptr;
    // Both next pointers, derived and base, must stay in step.
    d->fem_Domain::next = nullptr;
    if (tail) {
        tail->next = d;
        tail->fem_Domain::next = d;
    } else {
        head = d;
    }
    tail = d;
    ++count;
}

fem3d_Domain* fem3d_DomainList::get_domain_by_id(int id) const
{
    for (fem3d_Domain* d = head; d != nullptr; d = d->next)
        if (d->id == id)
            return d;
    return nullptr;
}

void fem3d_DomainList::delete_domain_list()
{
    voluna::detail::delete_chain(head);
    head = tail = nullptr;
    count = 0;
}
