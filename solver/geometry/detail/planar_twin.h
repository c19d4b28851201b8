// Filling the 2-D solver's geometry objects from the entities: each mesh
// entity's Planix twin is listed and linked back to the geometry object.
#pragma once

#include <vector>

class geo2d_Entity;

namespace shapel_detail {

// Empties `to`, then lists the twin (mesh->*twin) of every mesh entity that
// has one and sets the twin's link (twin->*link) to g.
template <class Mesh, class Twin>
void fill_twins(const std::vector<Mesh*>& from, Twin* Mesh::*twin, std::vector<Twin*>& to,
                geo2d_Entity* g, geo2d_Entity* Twin::*link)
{
    to.clear();
    for (const Mesh* m : from)
        if (Twin* t = m->*twin) {
            to.push_back(t);
            t->*link = g;
        }
}

} // namespace shapel_detail
