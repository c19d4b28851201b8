// Small set operations shared by the entity kinds.
#pragma once

#include "GFace.h"

#include <list>
#include <set>
#include <vector>

namespace shapel_detail {

// The distinct volumes of the surfaces, in ascending address order.
inline std::list<GRegion*> regions_of_faces(const std::vector<GFace*>& faces)
{
    std::set<GRegion*> distinct;
    for (GFace* f : faces)
        for (GRegion* r : f->regions())
            distinct.insert(r);
    return std::list<GRegion*>(distinct.begin(), distinct.end());
}

// Appends p to out unless it is there already.
template <class T> void push_unique(std::vector<T*>& out, T* p)
{
    for (T* q : out)
        if (q == p)
            return;
    out.push_back(p);
}

// Removes the first occurrence of p; false when absent.
template <class T> bool erase_first(std::vector<T*>& v, const T* p)
{
    for (auto it = v.begin(); it != v.end(); ++it)
        if (*it == p) {
            v.erase(it);
            return true;
        }
    return false;
}

} // namespace shapel_detail
