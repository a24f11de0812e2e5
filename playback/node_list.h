// A doubly linked list of heap nodes with byte buffers, guarded by a lock for each changing operation.
//
// The list owns its nodes; a node moves between lists by ownership (Remove/PopFront hand it out,
// PushBack/PushFront/InsertAfter take it), so a node keeps its address for as long as it lives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

namespace kestrel {

class NodeList;

class ListNode {
public:
    explicit ListNode(uint32_t capacity) : data_(new std::byte[capacity]()) {}
    ListNode(const ListNode&) = delete;
    ListNode& operator=(const ListNode&) = delete;

    std::byte* Data() { return data_.get(); }
    const std::byte* Data() const { return data_.get(); }
    uint32_t Used() const { return used_; }
    void SetUsed(uint32_t used) { used_ = used; }

private:
    friend class NodeList;
    std::unique_ptr<std::byte[]> data_;
    ListNode* prev_ = nullptr;
    std::unique_ptr<ListNode> next_;  // the list owns each node through its predecessor
    uint32_t used_ = 0;
};

class NodeList {
public:
    using NodePtr = std::unique_ptr<ListNode>;

    NodeList() = default;
    ~NodeList() { FreeAll(); }
    NodeList(const NodeList&) = delete;
    NodeList& operator=(const NodeList&) = delete;

    // A node with a zeroed buffer of `size` bytes, or null when memory is short.
    static NodePtr NewNode(uint32_t size);

    // Fills an empty list with `count` nodes of `size` bytes; false when the list is not empty or a
    // node cannot be made (nothing is kept then).
    bool Preallocate(uint32_t count, uint32_t size);
    void FreeAll();

    void PushFront(NodePtr node);
    void PushBack(NodePtr node);
    // `after` must be a node of this list; a null `after` inserts at the front.
    void InsertAfter(ListNode* after, NodePtr node);
    NodePtr PopFront();
    // Unlinks `node`, which must be in this list, and hands it back.
    NodePtr Remove(ListNode* node);

    // Reads without the lock: a list is walked on the thread that changes it, or under its owner's lock.
    ListNode* Head() const { return head_.get(); }
    ListNode* Tail() const { return tail_; }
    static ListNode* Prev(const ListNode* node) { return node ? node->prev_ : nullptr; }
    static ListNode* Next(const ListNode* node) { return node ? node->next_.get() : nullptr; }
    bool Empty() const { return head_ == nullptr; }

private:
    void FreeAllLocked();
    void LinkAfterLocked(ListNode* after, NodePtr node);
    NodePtr UnlinkLocked(ListNode* node);

    std::mutex mutex_;
    NodePtr head_;
    ListNode* tail_ = nullptr;
};

}  // namespace kestrel
