// The 2-D motion record: release of what it owns (its name and its domain
// groups).
#include "fem2d_Motion.h"

#include "Fem2d_Mesh.h"
#include "fem2d_Domain.h"
#include "fem2d_DomainList.h"
#include "fem2d_DomainGroup.h"
#include "fem2d_DomainGroupList.h"
#include "fem2d_Edge.h"
#include "fem2d_EdgeList.h"
#include "fem2d_Point.h"
#include "fem2d_PointList.h"
#include "fem2d_Triangle.h"
#include "fem2d_TriangleList.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>

namespace {
constexpr int kMortarReference = 120;  // edge reference of the automatic moving-band interface
}  // namespace

fem2d_Motion::~fem2d_Motion()
{
    delete[] name;
    name = nullptr;
    delete domain_groups;
    domain_groups = nullptr;
}

void fem2d_Motion::set_name(const char* text)
{
    const std::size_t n = text ? std::strlen(text) : 0;
    char* copy = new char[n + 4]();
    if (n)
        std::memcpy(copy, text, n);
    delete[] name;
    name = copy;
}

void fem2d_Motion::set_step_from_speed(double dt)
{
    if (is_rotation()) {
        if (motion_vector[9] > 0.0)
            set_step_delta(motion_vector[9] * dt);
        motion_vector[10] = step_delta();
    } else if (is_translation()) {
        if (motion_vector[3] > 0.0)
            set_step_delta(motion_vector[3] * dt);
        else if (step > 0.0)
            set_step_delta(step);
    }
}

void fem2d_Motion::find_mortar_boundary(Fem2d_Mesh* mesh, int* reference)
{
    if (!mesh || !mesh->points || !mesh->edges || !mesh->triangles)
        return;
    const auto moving = [this](int domain_number) {
        return std::any_of(moving_domains.begin(), moving_domains.end(),
                           [domain_number](const fem2d_Domain* d) { return d && d->id == domain_number; });
    };
    for (fem2d_Point* p = mesh->points->head; p; p = p->next)
        p->label = 0;
    for (fem2d_Triangle* t = mesh->triangles->head; t; t = t->next)
        if (moving(t->domain_index))
            for (fem2d_Point* p : t->points)
                p->label = 1;
    int count = 0;
    for (fem2d_Triangle* t = mesh->triangles->head; t; t = t->next) {
        const int marked = t->points[0]->label + t->points[1]->label + t->points[2]->label;
        if (marked != 2)
            continue;
        for (fem2d_Edge* e : t->edges)
            if (e && e->p1->label == 1 && e->p2->label == 1 && e->reference != kMortarReference) {
                e->reference = kMortarReference;
                ++count;
            }
    }
    for (fem2d_Point* p = mesh->points->head; p; p = p->next)
        p->label = 0;
    if (count > 0 && reference)
        *reference = kMortarReference;
    std::printf(" find mortar bnd id = %d , mortar edge num: %d \n", kMortarReference, count);
}

void fem2d_Motion::build_motion_domain_groups(fem2d_Motion* motion, Fem2d_Sys* system, Fem2d_Mesh* mesh)
{
    if (!motion || !mesh || !mesh->domains)
        return;
    std::set<int> moving_ids;
    for (const fem2d_Domain* d : motion->moving_domains)
        if (d)
            moving_ids.insert(d->id);
    std::set<int> owning_ids;
    std::set<int> band_ids;
    if (mesh->triangles)
        for (const fem2d_Triangle* t = mesh->triangles->head; t; t = t->next)
            owning_ids.insert(t->domain_index);
    if (mesh->edges)
        for (const fem2d_Edge* e = mesh->edges->head; e; e = e->next) {
            if (!e->triangle1 || !e->triangle2)
                continue;
            const int a = e->triangle1->domain_index, b = e->triangle2->domain_index;
            if (moving_ids.count(a) && !moving_ids.count(b))
                band_ids.insert(b);
            if (moving_ids.count(b) && !moving_ids.count(a))
                band_ids.insert(a);
        }
    auto* groups = new fem2d_DomainGroupList(system, mesh);
    fem2d_DomainGroup* parts[3] = {new fem2d_DomainGroup(), new fem2d_DomainGroup(), new fem2d_DomainGroup()};
    for (fem2d_Domain* d = mesh->domains->head; d; d = d->next) {
        if (moving_ids.count(d->id)) {
            if (owning_ids.count(d->id))
                parts[0]->domains.push_back(d);
        } else if (band_ids.count(d->id)) {
            parts[2]->domains.push_back(d);
            if (motion->remesh())
                d->set_remesh(true);
            else if (motion->mesh_deformation_on)
                d->set_mesh_deformation(true);
        } else {
            parts[1]->domains.push_back(d);
        }
    }
    for (fem2d_DomainGroup* g : parts)
        groups->build_domaingroup_list(g);
    delete motion->domain_groups;
    motion->domain_groups = groups;
}
