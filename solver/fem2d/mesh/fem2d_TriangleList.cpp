// Triangle list: the chain's release.
#include "fem2d_TriangleList.h"

#include "fem2d_Triangle.h"

#include "detail/list_chain.h"

// Also empties the record, so a second call finds nothing to free.
void fem2d_TriangleList::delete_triangle_list()
{
    planix_detail::delete_chain(head);
    head = tail = nullptr;
    count = 0;
    excluded_count = 0;
}
