// The panel list.
#include "fem3d_PanelList.h"

#include "fem3d_Panel.h"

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
    for (fem3d_Panel* p = head; p != nullptr;) {
        fem3d_Panel* const next_panel = p->next;
        delete p;
        p = next_panel;
    }
    head = nullptr;
    aux_tail = nullptr;
    count = 0;
}
