// Triangle list: the chain's release.
#include "fem2d_TriangleList.h"

#include "fem2d_Triangle.h"

// Also empties the record, so a second call finds nothing to free.
void fem2d_TriangleList::delete_triangle_list()
{
    fem2d_Triangle* t = head;
    while (t) {
        fem2d_Triangle* following = t->next;
        delete t;
        t = following;
    }
    head = tail = nullptr;
    count = 0;
    excluded_count = 0;
}
