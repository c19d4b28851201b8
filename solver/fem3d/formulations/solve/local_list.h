// The local boundary list a numbering marks from: filled by the caller,
// freed (entries, then the list) when the owner goes.
#pragma once

#include "fem3d_BndcdList.h"

namespace voluna::detail {

struct LocalList {
    fem3d_BndcdList* list = new fem3d_BndcdList;
    LocalList() = default;
    LocalList(const LocalList&) = delete;
    LocalList& operator=(const LocalList&) = delete;
    ~LocalList()
    {
        list->delete_bndcd_list();
        delete list;
    }
};

} // namespace voluna::detail
