// The domains of a 2-D mesh, chained through fem2d_Domain::next. The list
// owns its domains (delete_domain_list frees them); the list record itself
// frees nothing.
#pragma once

class fem2d_CircuitList;
class fem2d_Domain;
class fem2d_TriangleList;
class fem_Circuit_Port;
class fem_SourceList;

class fem2d_DomainList {
public:
    fem2d_Domain* head = nullptr;
    fem2d_Domain* tail = nullptr;
    int count = 0;
    int n_eddy_current = 0; // eddy-current domains, counted by identify_domains

    fem2d_DomainList() = default;
    fem2d_DomainList(const fem2d_DomainList&) = delete;
    fem2d_DomainList& operator=(const fem2d_DomainList&) = delete;

    // Conductor and nonlinear flags from each domain's material; sensitivity
    // on for ids 0 to 7; nonlinear domains get 0 edge dofs and 3 element
    // dofs; n_eddy_current counted. A domain without a material throws
    // yException2D(1, 1).
    void identify_domains();
    // Binds each domain to the first circuit of the chain that lists its id,
    // with the circuit's sign (+1 or -1) as direction.
    void assign_circuits(fem2d_CircuitList* circuits);
    // Attaches to each domain of `domains` the sources that list it; a
    // Current (Charge) source becomes a CurrentDensity (ChargeDensity)
    // divided by the area of the first domain it meets. A domain of zero
    // area throws yException2D (1, 2).
    void assign_sources(fem_SourceList* sources, fem2d_DomainList* domains);
    // Rechains the triangles so that each domain's triangles form one run,
    // domains in list order, triangles in their former order within a
    // domain; sets first_triangle and num_triangles. Triangles of no domain
    // follow at the end in their former order; head, tail and count describe
    // the new chain. Nothing is done while a domain is to be remeshed.
    void group_triangles_by_domain(fem2d_TriangleList* triangles);
    void compute_areas(fem2d_TriangleList* triangles);

    // Post-processing selections: every flag cleared, then set on the
    // domains whose id is listed. A flux id in both lists gets direction -1.
    void set_force_domains(const int* ids, int n);
    void set_flux_domains(const int* plus_ids, int n_plus, const int* minus_ids, int n_minus);
    void set_energy_domains(const int* ids, int n);
    void set_coreloss_domains(const int* ids, int n);
    // Adds the number of force domains to count; when the sum is positive,
    // ids becomes a new[] array of that size with their ids in list order
    // (the caller frees it). Otherwise ids is left untouched.
    void force_domain_ids(int& count, int*& ids) const;

    // Deletes every domain of the chain; the list is empty afterwards.
    void delete_domain_list();
    // First domain with that id, or null.
    fem2d_Domain* get_domain_by_id(int id) const;
    // Sum of the areas of the port's domains with a positive side (entry i
    // of pid_1 > 0 adds the domain with id pid_0[i]); areas must have been
    // computed. A listed id without a domain throws yException2D(1, 1).
    double port_conductor_area(const fem_Circuit_Port* port) const;
};
