// The material list: a chain through fem_Material::next, freed on request.
#include "fem_MaterialList.h"

#include "fem_Material.h"

fem_MaterialList::fem_MaterialList() : head(nullptr), tail(nullptr), count(0) {}

void fem_MaterialList::delete_mat_list()
{
    fem_Material* material = head;
    while (material != nullptr) {
        fem_Material* const following = material->next;
        delete material;
        material = following;
    }
    head = nullptr;
    tail = nullptr;
}
