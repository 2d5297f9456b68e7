// A doubly linked list of untyped pointers. The list owns its nodes, never its items.
// Not thread-safe: its owner guards it.
#pragma once

#include <cstdint>

class PtrList {
public:
    struct Node {
        void* item = nullptr;
        Node* prev = nullptr;
        Node* next = nullptr;
    };

    PtrList() = default;
    PtrList(const PtrList&) = delete;
    PtrList& operator=(const PtrList&) = delete;
    ~PtrList() { FreeNodes(); }

    // Appends / prepends an item: 1, or 0 when no node can be allocated.
    int AddTail(void* item);
    int AddHead(void* item);
    // The head / tail item, unlinked; null when the list is empty.
    void* RemoveHead();
    void* RemoveTail();
    // Unlinks the first node (from the head) holding the item: 1 when found, else 0.
    int Remove(void* item);
    // The node after the given one; null for the tail or a null node.
    static Node* Next(const Node* node) { return node ? node->next : nullptr; }
    // Frees every node (not the items).
    void FreeNodes();

    Node* Head() const { return m_head; }
    Node* Tail() const { return m_tail; }
    int32_t Count() const { return m_count; }

private:
    void Unlink(Node* node);

    Node* m_head = nullptr;
    Node* m_tail = nullptr;
    int32_t m_count = 0;
};
