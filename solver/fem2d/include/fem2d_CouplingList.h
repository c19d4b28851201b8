// A system's coupling records, chained through fem2d_Coupling::next. The
// list owns its records (delete_couplings frees them).
#pragma once

class fem2d_Coupling;

class fem2d_CouplingList {
public:
    fem2d_Coupling* head = nullptr;
    fem2d_Coupling* tail = nullptr;
    int count = 0;

    fem2d_CouplingList() = default;
    fem2d_CouplingList(const fem2d_CouplingList&) = delete;
    fem2d_CouplingList& operator=(const fem2d_CouplingList&) = delete;

    // Deletes every record; the list is empty afterwards.
    void delete_couplings();
};
