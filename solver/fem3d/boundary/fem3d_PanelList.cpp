// The panel list.
#include "fem3d_PanelList.h"

#include "fem3d_Panel.h"

#include "detail/chain.h"

// Appends panels in call order by walking to the last one, and empties the list by handing the
// whole chain to delete_chain.
void fem3d_PanelList::add_panel(fem3d_Panel* p)
{
    p->next = nullptr;
    if (head == nullptr) {
        head = p;
    } else {
        fem3d_Panel* last = head;
        while (last->next)
            last = last->next;
        last->next = p;
    }
    ++count;
}

void fem3d_PanelList::delete_panel_list()
{
    voluna::detail::delete_chain(head);
    head = nullptr;
    aux_tail = nullptr;
    count = 0;
}
