// Boundary line list: one line per edge reference tag, built from the edge
// list.
#include "fem2d_LineList.h"

#include "Fem2d_Mesh.h"
#include "fem2d_Domain.h"
#include "fem2d_Edge.h"
#include "fem2d_EdgeList.h"
#include "fem2d_Line.h"
#include "fem2d_Triangle.h"

#include "detail/list_chain.h"

namespace {
// Groups mesh edges by reference into boundary lines, each with a summed length and the domains on
// its two sides. build_line_list empties the old list, then walks the edges once, finding or
// creating the line for each nonzero reference and pointing the edge at it. The helpers read the
// domains from an edge's triangles, giving null where there is none.
fem_Domain* domain_of(const fem2d_Triangle* t)
{
    return t ? t->domain : nullptr;
}

void take_sides(fem2d_Line* line, const fem2d_Edge* e)
{
    line->left_domain = domain_of(e->triangle1);
    line->right_domain = domain_of(e->triangle2);
}
} // namespace

void fem2d_LineList::build_line_list(Fem2d_Mesh* mesh)
{
    if (!mesh)
        return;
    if (!mesh->lines)
        mesh->lines = new fem2d_LineList();
    fem2d_LineList& list = *mesh->lines;
    // The edges' line pointers are all cleared below, so the old lines can go.
    list.delete_line_list();
    // The list starts with one blank line, which remains if no edge has a reference.
    list.head = list.tail = new fem2d_Line();
    list.count = 1;
    if (!mesh->edges)
        return;
    bool first = true;
    for (fem2d_Edge* e = mesh->edges->head; e; e = e->next) {
        e->line = nullptr;
        if (e->reference == 0)
            continue;
        fem2d_Line* line = nullptr;
        // The first referenced edge fills the blank line instead of adding one. References 0, 3,
        // 5, 3 give two lines, 3 and 5.
        if (first) {
            line = list.head;
            line->id = e->reference;
            take_sides(line, e);
            first = false;
        } else {
            for (fem2d_Line* l = list.head; l && !line; l = l->next)
                if (l->id == e->reference)
                    line = l;
            if (!line) {
                line = new fem2d_Line();
                line->id = e->reference;
                // The sides come from the line's first edge; later edges add only length.
                take_sides(line, e);
                list.tail->link_next(line);
                list.tail = line;
                ++list.count;
            }
        }
        line->length += e->length();
        e->line = line;
    }
}

void fem2d_LineList::delete_line_list()
{
    planix_detail::delete_chain(head);
    head = tail = nullptr;
    count = 0;
}
