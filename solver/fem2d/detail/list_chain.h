// Chain surgery shared by the point, edge and triangle lists. Each list is a
// singly linked chain through `next` with head, tail and count, and its
// entities carry consecutive ids in list order.
#pragma once

namespace planix_detail {

// Ids 0, 1, 2, ... in chain order.
template <class Node>
void reassign_ids_from_0(Node* head)
{
    int next_id = 0;
    for (Node* n = head; n; n = n->next)
        n->id = next_id++;
}

// Unlinks the entities from id n on and returns the removed chain's head,
// or null when nothing was cut (no entity n - 1 directly followed by n).
// The list keeps the first n entities.
template <class List>
auto cut_chain(List& list, int n) -> decltype(list.head)
{
    decltype(list.head) cut = nullptr;
    decltype(list.head) first = nullptr;
    for (auto node = list.head; node; node = node->next) {
        if (node->id == n - 1)
            cut = node;
        if (node->id == n) {
            first = node;
            break;
        }
    }
    if (!cut || !first || cut->next != first)
        return nullptr;
    cut->next = nullptr;
    list.tail = cut;
    list.count = n;
    return first;
}

// A new list holding the chain first .. last (empty when first is null).
template <class List, class Node>
List* list_from_chain(Node* first, Node* last)
{
    auto* list = new List();
    if (!first)
        return list;
    list->head = first;
    list->tail = last;
    for (Node* n = first; n; n = n->next)
        ++list->count;
    return list;
}

}  // namespace planix_detail
