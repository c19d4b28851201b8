// Chain surgery shared by the point, edge and triangle lists. Each list is a
// singly linked chain through `next` with head, tail and count, and its
// entities carry consecutive ids in list order.
#pragma once

#include <functional>

namespace planix_detail {

// Links node after tail (or makes it the head of an empty chain) and makes
// it the tail.
template <class Node> void append_to_chain(Node*& head, Node*& tail, Node* node)
{
    node->next = nullptr;
    if (tail)
        tail->next = node;
    else
        head = node;
    tail = node;
}

// Empties the list with release (a member operation or a callable taking
// the list), then deletes the list record and nulls the pointer. A null
// list is left alone, so a second call is harmless.
template <class List, class Release> void delete_list(List*& list, Release release)
{
    if (!list)
        return;
    std::invoke(release, *list);
    delete list;
    list = nullptr;
}

// Deletes every entity of the chain that starts at head.
template <class Node> void delete_chain(Node* head)
{
    while (head) {
        Node* following = head->next;
        delete head;
        head = following;
    }
}

// Ids 0, 1, 2, ... in chain order.
template <class Node> void reassign_ids_from_0(Node* head)
{
    int next_id = 0;
    for (Node* n = head; n; n = n->next)
        n->id = next_id++;
}

// The entity whose next is `node`, or null.
template <class Node> Node* predecessor(Node* head, const Node* node)
{
    for (Node* q = head; q; q = q->next)
        if (q->next == node)
            return q;
    return nullptr;
}

// Removes `node` from the list. Without back pointers, the tail is cut off
// its predecessor, and any other entity takes over its successor
// (absorb(node, successor) copies what identifies it) so that the successor
// is the one freed, by release. A lone entity, or one not in the chain, is
// left in place.
template <class List, class Node, class Absorb, class Release>
void delete_from_chain(List& list, Node& node, Absorb absorb, Release release)
{
    if (&node == list.tail) {
        Node* before = predecessor(list.head, &node);
        if (!before)
            return;
        before->next = nullptr;
        list.tail = before;
        release(&node);
        --list.count;
        return;
    }
    Node* successor = node.next;
    if (!successor)
        return;
    absorb(node, *successor);
    node.next = successor->next;
    if (successor == list.tail)
        list.tail = &node;
    delete successor;
    --list.count;
}

// Unlinks the entities from id n on and returns the removed chain's head,
// or null when nothing was cut (no entity n - 1 directly followed by n).
// The list keeps the first n entities.
template <class List> auto cut_chain(List& list, int n) -> decltype(list.head)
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
template <class List, class Node> List* list_from_chain(Node* first, Node* last)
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

} // namespace planix_detail
