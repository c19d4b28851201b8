// Coil sources, phase coils and port conductors of the motor applications,
// and the winding state a d-q sweep puts back.
#include "circuits/detail/motor_coils.h"

#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "fem2d_Domain.h"
#include "fem2d_DomainList.h"
#include "fem2d_Flux.h"
#include "fem2d_PortList.h"
#include "fem2d_Triangle.h"
#include "fem2d_TriangleList.h"
#include "fem_Circuit_Port.h"
#include "fem_Source.h"
#include "fem_SourceList.h"
#include "yException2D.h"

#include <cstring>

namespace planix_circuits {

namespace {

constexpr int kCurrent = 1;
constexpr int kCurrentDensity = 4;
constexpr int kPermanentMagnet = 6;
constexpr int kNoAreaType = 11;
constexpr int kNoAreaCode = 33;

bool is_coil(const fem_Source* s)
{
    return s != nullptr && (s->type() == kCurrent || s->type() == kCurrentDensity);
}

const fem_Source* first_source(const fem2d_Domain* d)
{
    // Only the front source of a domain decides its coil type and name in the functions below;
    // further sources are not looked at.
    return d->sources.empty() ? nullptr : d->sources.front();
}

double area_of(fem2d_Domain* d, Fem2d_Mesh* mesh)
{
    // The area is recomputed from the mesh's triangles at each call and also stays stored in the
    // domain.
    d->compute_area(mesh->triangles);
    return d->area;
}

} // namespace

bool has_source_for(const Fem2d_Sys* sys, int domain_id)
{
    // The search goes through the problem's source list and not through the domains, so a source
    // counts even if no mesh domain refers to it.
    if (sys->source_list)
        for (const fem_Source* s : sys->source_list->sources)
            if (s && s->is_domain_id(domain_id) != 0)
                return true;
    return false;
}

fem2d_Domain* add_port_source(Fem2d_Sys* sys, Fem2d_Mesh* mesh, char* name, int id)
{
    // The list is created on first need. The new source carries zero current density, so it names
    // the conductor without driving it.
    if (sys->source_list == nullptr)
        sys->source_list = new fem_SourceList;
    auto* source = new fem_Source(2);
    source->set_type(kCurrentDensity);
    source->set_domain_id(id);
    source->set_value(0.0);
    source->set_name(name);
    sys->source_list->sources.push_back(source);
    // The list keeps its own count beside the vector, and both must grow together.
    ++sys->source_list->count;
    fem2d_Domain* d = domain_by_id(mesh, id);
    // If the mesh has no such domain the source still stays in the list, and the null result tells
    // the caller so.
    if (d)
        d->set_source(source);
    return d;
}

std::vector<fem_Source*> coil_sources(const Fem2d_Sys* sys)
{
    std::vector<fem_Source*> coils;
    if (sys->source_list)
        for (fem_Source* s : sys->source_list->sources)
            if (is_coil(s))
                coils.push_back(s);
    return coils;
}

bool same_name(const char* a, const char* b)
{
    return a != nullptr && b != nullptr && std::strcmp(a, b) == 0;
}

fem2d_Domain* domain_by_id(const Fem2d_Mesh* mesh, int id)
{
    for (fem2d_Domain* d = mesh->domains ? mesh->domains->head : nullptr; d; d = d->next)
        if (d->id == id)
            return d;
    return nullptr;
}

std::vector<PhaseCoil> phase_coils(Fem2d_Mesh* mesh)
{
    std::vector<PhaseCoil> coils;
    for (fem2d_Domain* d = mesh->domains ? mesh->domains->head : nullptr; d; d = d->next) {
        fem_Source* s = d->sources.empty() ? nullptr : d->sources.front();
        if (s == nullptr || s->type() != kCurrentDensity || s->get_name() == nullptr)
            continue;
        const char letter = s->get_name()[0];
        // The phase comes from the first letter alone and case matters: "B2" gives phase 1, while
        // "b2", an empty name or another letter is skipped.
        const int phase = letter == 'A' ? 0 : letter == 'B' ? 1 : letter == 'C' ? 2 : -1;
        if (phase < 0)
            continue;
        coils.push_back({d, s, phase, area_of(d, mesh)});
    }
    return coils;
}

// Sources added for one port are seen by the ports after it, so an id that comes up again gets no
// second source.
void give_port_domains_sources(Fem2d_Sys* sys, Fem2d_Mesh* mesh, fem2d_PortList* ports,
                               bool set_directions)
{
    if (ports == nullptr)
        return;
    for (fem_Circuit_Port* port = ports->head; port; port = port->next)
        for (int k = 0; k < port->count_0; ++k) {
            const int id = port->pid_0[k];
            if (!has_source_for(sys, id)) {
                add_port_source(sys, mesh, port->name, id);
            } else if (set_directions && k < port->count_1) {
                // All sources that cover the domain take the direction, and a later port naming
                // the same domain overrides an earlier one. The bound on count_1 keeps k inside
                // the direction array, which may be shorter than the id array.
                for (fem_Source* s : sys->source_list->sources)
                    if (s && s->is_domain_id(id) != 0)
                        s->set_direction(port->pid_1[k]);
            }
        }
}

const char* driving_name(const Fem2d_Mesh* mesh, int id)
{
    // A domain with the id but without sources is passed over, so the search can go on to another
    // domain with the same id.
    for (fem2d_Domain* d = mesh->domains ? mesh->domains->head : nullptr; d; d = d->next)
        if (d->id == id && first_source(d) != nullptr)
            return first_source(d)->get_name();
    return nullptr;
}

std::vector<double> port_areas_by_name(Fem2d_Mesh* mesh, fem2d_PortList* ports)
{
    std::vector<double> areas;
    for (fem_Circuit_Port* port = ports ? ports->head : nullptr; port; port = port->next) {
        // A port is identified by the source name of its first domain, and its area is summed over
        // all coil domains with that name, listed in the port or not. Three such domains of 0.0002
        // give S = 0.0006. A port without domains or name keeps S = 0 and is refused below.
        const char* name = port->count_0 > 0 ? driving_name(mesh, port->pid_0[0]) : nullptr;
        double s = 0.0;
        for (fem2d_Domain* d = mesh->domains->head; name && d; d = d->next)
            if (is_coil(first_source(d)) && same_name(first_source(d)->get_name(), name))
                s += area_of(d, mesh);
        // 1/S is the driving current density: a port without conductor
        // area has no defined row.
        if (!(s > 0.0))
            throw yException2D(kNoAreaType, kNoAreaCode,
                               "Circuit extraction: port %s has no conductor area",
                               port->name ? port->name : "");
        // One area is added per port, so the result has the order of the port list.
        areas.push_back(s);
    }
    return areas;
}

double flux_over_named(Fem2d_Sys* sys, Fem2d_Mesh* mesh, const char* name)
{
    fem2d_Flux flux(sys, mesh);
    double psi = 0.0;
    // The domains are chosen by the same test as in port_areas_by_name, so flux and area cover the
    // same conductors. A null name skips the loop and gives zero.
    for (fem2d_Domain* d = mesh->domains->head; name && d; d = d->next)
        if (is_coil(first_source(d)) && same_name(first_source(d)->get_name(), name))
            psi += flux.flux_linked_to_conductor_1(d->id);
    return psi;
}

// Raw source pointers and the mesh are kept, so both must outlive this object.
WindingState::WindingState(Fem2d_Sys* sys, Fem2d_Mesh* mesh) : mesh_(mesh)
{
    if (sys->source_list)
        for (fem_Source* s : sys->source_list->sources) {
            if (s == nullptr)
                continue;
            values_.emplace_back(s, s->s_value());
            // Magnets also need their two components saved, because magnets_off sets both to zero.
            if (s->type() == kPermanentMagnet)
                magnets_.push_back({s, {s->value(0), s->value(1)}});
        }
    // The frozen reluctivities are stored by position in the triangle list and not by id, so the
    // list must keep its order until the destructor runs.
    for (const fem2d_Triangle* t = mesh->triangles->head; t; t = t->next)
        frozen_.push_back(t->nu_frozen);
}

WindingState::~WindingState()
{
    // The components go back first, so the state is restored even if the magnets were left off
    // when the scope ended.
    magnets_on();
    for (auto& [source, value] : values_)
        source->set_value(value);
    std::size_t k = 0;
    // The bound on k ends the walk at the saved values if the list has grown since.
    for (fem2d_Triangle* t = mesh_->triangles->head; t && k < frozen_.size(); t = t->next)
        t->nu_frozen = frozen_[k++];
}

void WindingState::magnets_on() const
{
    for (const Magnet& m : magnets_) {
        m.source->set_value(0, m.m[0]);
        m.source->set_value(1, m.m[1]);
    }
}

// Only the sources change and the saved components stay, so magnets can be switched off and on
// repeatedly during a sweep.
void WindingState::magnets_off() const
{
    for (const Magnet& m : magnets_) {
        m.source->set_value(0, 0.0);
        m.source->set_value(1, 0.0);
    }
}

} // namespace planix_circuits
