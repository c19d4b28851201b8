// Sensitivity parameters of a 3-D problem, chained by `next`; the same
// list holds the coils of the bioelectromagnetic configuration. Each entry
// owns its three arrays; the list's delete operations free the entries.
#pragma once

class fem3d_SenstvPrmt {
public:
    fem3d_SenstvPrmt* next = nullptr;
    int id = 0;
    int n_values = 0;
    int* ids = nullptr;         // owned (new[])
    double* values = nullptr;   // owned (new[])
    double* weights = nullptr;  // owned (new[])

    fem3d_SenstvPrmt() = default;
    fem3d_SenstvPrmt(const fem3d_SenstvPrmt&) = delete;
    fem3d_SenstvPrmt& operator=(const fem3d_SenstvPrmt&) = delete;
    ~fem3d_SenstvPrmt();
};

class fem3d_SenstvPrmtList {
public:
    fem3d_SenstvPrmt* head = nullptr;
    fem3d_SenstvPrmt* tail = nullptr;
    int count = 0;
    int coil_type = 0;

    // Frees every entry with its arrays; a second call frees nothing.
    void delete_senstvprmt_list();
};

// Frees the entries of the coil list (the same form as the parameters).
void delete_coil_list(fem3d_SenstvPrmtList* coils);
