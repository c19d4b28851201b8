// Sensitive parameters and their list.
#include "fem2d_SenstvPrmt.h"

#include "fem2d_SenstvPrmtList.h"

#include "detail/list_chain.h"

#include <cstring>

void fem2d_SenstvPrmt::set_name(const char* text)
{
    const std::size_t n = text ? std::strlen(text) : 0;
    // The value-initialised buffer supplies the terminator, and a null text gives an empty name.
    char* copy = new char[n + 4]();
    if (n)
        std::memcpy(copy, text, n);
    // Freed after copying, so text may point into the current name.
    delete[] name;
    name = copy;
}

void fem2d_SenstvPrmtList::add(fem2d_SenstvPrmt* p)
{
    if (!head) {
        head = tail = p;
        return;
    }
    // p becomes the tail itself, so it must arrive without followers.
    tail->set_next(p);
    tail = p;
}

void fem2d_SenstvPrmtList::delete_records()
{
    planix_detail::delete_chain(head);
    head = tail = nullptr;
    count = 0;
}
