// Doubly linked list of untyped pointers.
#include "engine/ptr_list.h"

#include <new>

// Keeps caller-owned pointers in a doubly linked list with a head, a tail and a count. Both add
// methods return 0 and leave the list unchanged when no node can be allocated, and the remove
// methods share Unlink. Nodes belong to the list, but the items they point to are not freed here.
int PtrList::AddTail(void* item)
{
    Node* node = new (std::nothrow) Node{item, m_tail, nullptr};
    if (!node)
        return 0;
    if (m_tail)
        m_tail->next = node;
    else
        m_head = node;
    m_tail = node;
    ++m_count;
    return 1;
}

int PtrList::AddHead(void* item)
{
    Node* node = new (std::nothrow) Node{item, nullptr, m_head};
    if (!node)
        return 0;
    if (m_head)
        m_head->prev = node;
    else
        m_tail = node;
    m_head = node;
    ++m_count;
    return 1;
}

// A missing neighbour means the node is at that end, so the head or tail pointer is moved instead.
// For a single node both become null.
void PtrList::Unlink(Node* node)
{
    (node->prev ? node->prev->next : m_head) = node->next;
    (node->next ? node->next->prev : m_tail) = node->prev;
    --m_count;
    delete node;
}

void* PtrList::RemoveHead()
{
    if (!m_head)
        return nullptr;
    void* item = m_head->item;
    Unlink(m_head);
    return item;
}

void* PtrList::RemoveTail()
{
    if (!m_tail)
        return nullptr;
    void* item = m_tail->item;
    Unlink(m_tail);
    return item;
}

int PtrList::Remove(void* item)
{
    // Removes the first match from the head; a pointer added twice keeps its second node.
    for (Node* node = m_head; node; node = node->next) {
        if (node->item == item) {
            Unlink(node);
            return 1;
        }
    }
    return 0;
}

void PtrList::FreeNodes()
{
    Node* node = m_head;
    while (node) {
        // The successor is read before its node is freed.
        Node* next = node->next;
        delete node;
        node = next;
    }
    m_head = m_tail = nullptr;
    m_count = 0;
}
