// Legacy line segments and their list.
#include "fem2d_LinLine.h"

#include "fem2d_LinLineList.h"
#include "fem2d_Point.h"

#include "detail/list_chain.h"

// Holds line segments that own private copies of their end points, made from id and coordinates
// alone, so a segment outlives the points it was built from.
fem2d_LinLine::fem2d_LinLine(int index_, const fem2d_Point& a, const fem2d_Point& b)
    : index(index_), first_point(new fem2d_Point(a.id, a.x, a.y)),
      second_point(new fem2d_Point(b.id, b.x, b.y))
{
}

fem2d_LinLine::~fem2d_LinLine()
{
    delete first_point;
    delete second_point;
}

void fem2d_LinLineList::append(fem2d_LinLine* line)
{
    planix_detail::append_to_chain(head, tail, line);
    ++count;
}

void fem2d_LinLineList::delete_lines()
{
    // Frees the appended lines, so they must be heap-allocated.
    planix_detail::delete_chain(head);
    head = tail = nullptr;
    count = 0;
}
