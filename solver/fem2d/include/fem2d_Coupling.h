// Mortar coupling of a rotating machine: the coupled system joins a master
// system A (master interface unknowns first) and a slave system B (slave
// interface unknowns first, the stationary part after them). The record
// holds four inclusive ranges of unknown numbers and the coupled system's
// dof list (not owned).
#pragma once

class fem2d_DofList;

class fem2d_Coupling {
public:
    struct Range {
        int first = 0;
        int last = -1;  // inclusive; last < first is an empty range
        int count() const { return last >= first ? last - first + 1 : 0; }
    };

    Range master;      // master interface
    Range slave;       // slave interface
    Range moving;      // moving part
    Range stationary;  // stationary part
    fem2d_DofList* dofs = nullptr;

    int num_master_dofs() const { return master.count(); }
    int num_slave_dofs() const { return slave.count(); }
    int num_moving_dofs() const { return moving.count(); }
    int num_stationary_dofs() const { return stationary.count(); }
};
