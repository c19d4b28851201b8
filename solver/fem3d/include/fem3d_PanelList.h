// The boundary panels of a 3-D mesh, chained by fem3d_Panel::next. The list
// owns its panels: delete_panel_list and the destructor release them once.
#pragma once

class fem3d_Panel;

class fem3d_PanelList {
public:
    fem3d_Panel* head = nullptr;
    fem3d_Panel* aux_tail = nullptr;
    int count = 0;

    fem3d_PanelList() = default;
    fem3d_PanelList(const fem3d_PanelList&) = delete;
    fem3d_PanelList& operator=(const fem3d_PanelList&) = delete;
    ~fem3d_PanelList() { delete_panel_list(); }

    // Appends p (owned from now on) and counts it.
    void add_panel(fem3d_Panel* p);
    void delete_panel_list();
};
