// A system's sensitive parameters, chained through fem2d_SenstvPrmt::next.
// The list owns its records (delete_records frees them).
#pragma once

class fem2d_SenstvPrmt;

class fem2d_SenstvPrmtList {
public:
    fem2d_SenstvPrmt* head = nullptr;
    fem2d_SenstvPrmt* tail = nullptr;
    int count = 0;

    fem2d_SenstvPrmtList() = default;
    fem2d_SenstvPrmtList(const fem2d_SenstvPrmtList&) = delete;
    fem2d_SenstvPrmtList& operator=(const fem2d_SenstvPrmtList&) = delete;

    // The first record becomes head and tail; later ones follow the tail.
    void add(fem2d_SenstvPrmt* p);
    void delete_records();
};
