// Sensitivity parameters of a 3-D problem, chained by `next` (and `next2`,
// which always holds the same value); the same list holds the circular
// coils of the bioelectromagnetic configuration. An entry uses one of two
// sets of members: the design parameter (direction, panel or domain ids,
// orientation flags) or the coil (radii, excitation, normal, centre). Each
// entry owns its id arrays and name; the list's delete operations free the
// entries.
#pragma once

#include <cstdint>

class fem3d_SenstvPrmt {
public:
    int aux_int = 0;
    // Design parameter.
    void* aux_pointers[2] = {nullptr, nullptr};
    int direction[3] = {0, 0, 0};
    int n_panel_ids = 0;
    int n_domain_ids = 0;
    int* panel_ids = nullptr;  // owned (new[])
    int* domain_ids = nullptr; // owned (new[])
    std::uint8_t domain_oriented = 0;
    std::uint8_t out_normal = 0;
    // Coil.
    double outer_radius = 0.0;
    double inner_radius = 0.0;
    double excitation = 0.0;
    int normal[3] = {0, 0, 0};
    double centre[3] = {0.0, 0.0, 0.0};
    fem3d_SenstvPrmt* next = nullptr;
    fem3d_SenstvPrmt* next2 = nullptr;
    char* name = nullptr; // owned (new[])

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
    int coil_type = 0; // coil list: 0 none, 1 without air region, 2 virtual coils

    // Appends e (owned from now on), setting both of its next links.
    void add(fem3d_SenstvPrmt* e);
    // Frees every entry with its arrays; a second call frees nothing.
    void delete_senstvprmt_list();
};

// Frees the entries of the coil list (the same form as the parameters).
void delete_coil_list(fem3d_SenstvPrmtList* coils);
