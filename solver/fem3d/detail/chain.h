// Release of a chain of records linked through their `next` member.
#pragma once

namespace voluna::detail {

// Deletes every record from head along `next`.
template <class T> void delete_chain(T* head)
{
    while (head != nullptr) {
        T* const next = head->next;
        delete head;
        head = next;
    }
}

} // namespace voluna::detail
