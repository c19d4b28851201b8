/*
 * Builds a domain with a material of its own, puts it in the mesh's list and then walks the
 * element list to attach the elements of that id.
 */
#include "conducting_domain.h"

#include "Fem3d_Mesh.h"
#include "fem3d_Domain.h"
#include "fem3d_DomainList.h"
#include "fem3d_Element.h"
#include "fem3d_ElementList.h"
#include "fem_Material.h"

namespace voluna_test {

void add_conducting_domain(Fem3d_Mesh& mesh, int id, double sigma,
                           std::vector<std::unique_ptr<fem_Material>>& materials, const char* name)
{
    auto* d = new fem3d_Domain;
    d->id = id;
    if (name)
        d->set_name(name);
    materials.push_back(std::make_unique<fem_Material>(3));
    materials.back()->set_permeability(1.0);
    materials.back()->set_conduc(sigma);
    // Growth of materials moves the unique_ptrs and not the materials, so the address passed here
    // stays valid.
    d->set_material(materials.back().get());
    d->conductor_flag = sigma > 0.0;
    mesh.domains->add_domain(d);
    // An element that already has a domain keeps it.
    for (fem3d_Element* el = mesh.elements->head; el; el = el->next)
        if (el->domain_id == id && el->domain == nullptr) {
            el->domain = d;
            if (d->first_element == nullptr)
                d->first_element = el;
        }
}

} // namespace voluna_test
