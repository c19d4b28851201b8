// Id maps of the unified mesh: entity by id, sized to the largest id + 1.
#pragma once

#include <cstddef>
#include <vector>

namespace gridova_detail {

// Clears `map` and stores every entity of the list from `head` at its id;
// negative ids are left out.
template <class T> void rebuild_map(std::vector<T*>& map, T* head)
{
    map.clear();
    int largest = -1;
    for (T* e = head; e; e = e->next)
        largest = e->id > largest ? e->id : largest;
    map.assign(static_cast<std::size_t>(largest + 1), nullptr);
    for (T* e = head; e; e = e->next)
        if (e->id >= 0)
            map[static_cast<std::size_t>(e->id)] = e;
}

// The entity of `id`, null when the id is outside the map.
template <class T> T* lookup(const std::vector<T*>& map, long long id)
{
    return (id >= 0 && static_cast<std::size_t>(id) < map.size())
               ? map[static_cast<std::size_t>(id)]
               : nullptr;
}

} // namespace gridova_detail
