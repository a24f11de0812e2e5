/*
 * Each public change takes the mutex and delegates to a Locked helper that never locks. This lets
 * Preallocate link many nodes, and roll back, under one lock. Ownership runs from head_ through
 * each node's next_; prev_ and tail_ are raw back pointers that each helper keeps in step.
 */
#include "node_list.h"

#include <new>

namespace kestrel {

NodeList::NodePtr NodeList::NewNode(uint32_t size) {
    try {
        // ListNode's constructor allocates the buffer with new[], which throws bad_alloc when
        // memory is short; it is caught here to return null.
        return std::make_unique<ListNode>(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

bool NodeList::Preallocate(uint32_t count, uint32_t size) {
    std::lock_guard lock(mutex_);
    // Only an empty list is filled, so a failed fill can free everything without losing nodes the
    // list held before.
    if (head_) return false;
    for (uint32_t i = 0; i < count; ++i) {
        NodePtr node = NewNode(size);
        if (!node) {
            FreeAllLocked();
            return false;
        }
        LinkAfterLocked(tail_, std::move(node));
    }
    return true;
}

void NodeList::FreeAll() {
    std::lock_guard lock(mutex_);
    FreeAllLocked();
}

void NodeList::FreeAllLocked() {
    // Release front to back so that a long chain never recurses through the nodes' destructors.
    while (head_) head_ = std::move(head_->next_);
    tail_ = nullptr;
}

void NodeList::PushFront(NodePtr node) {
    std::lock_guard lock(mutex_);
    LinkAfterLocked(nullptr, std::move(node));
}

void NodeList::PushBack(NodePtr node) {
    std::lock_guard lock(mutex_);
    LinkAfterLocked(tail_, std::move(node));
}

void NodeList::InsertAfter(ListNode* after, NodePtr node) {
    std::lock_guard lock(mutex_);
    LinkAfterLocked(after, std::move(node));
}

NodeList::NodePtr NodeList::PopFront() {
    std::lock_guard lock(mutex_);
    return UnlinkLocked(head_.get());
}

NodeList::NodePtr NodeList::Remove(ListNode* node) {
    std::lock_guard lock(mutex_);
    return UnlinkLocked(node);
}

void NodeList::LinkAfterLocked(ListNode* after, NodePtr node) {
    if (!node) return;
    ListNode* raw = node.get();
    // slot is the owning pointer that will hold the new node: the predecessor's next_, or head_
    // for the front.
    NodePtr& slot = after ? after->next_ : head_;
    raw->prev_ = after;
    // The node takes over the old successor before slot is overwritten; otherwise the rest of the
    // chain would be destroyed.
    raw->next_ = std::move(slot);
    if (raw->next_) {
        raw->next_->prev_ = raw;
    } else {
        tail_ = raw;
    }
    slot = std::move(node);
}

NodeList::NodePtr NodeList::UnlinkLocked(ListNode* node) {
    if (node == nullptr) return nullptr;
    NodePtr& slot = node->prev_ ? node->prev_->next_ : head_;
    // Moving the node out of its slot first keeps it alive while its successor moves into that
    // slot.
    NodePtr owned = std::move(slot);
    slot = std::move(owned->next_);
    if (slot) {
        slot->prev_ = owned->prev_;
    } else {
        tail_ = owned->prev_;
    }
    // next_ is already null after the move above; clearing prev_ too hands out a node with no
    // links.
    owned->prev_ = nullptr;
    return owned;
}

}  // namespace kestrel
