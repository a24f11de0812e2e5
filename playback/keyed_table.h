// A small table of owned values under non-zero unique 32-bit keys, in the order they were added.
// Every operation takes the table's lock.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

namespace kestrel {

template <typename Value>
class KeyedTable {
public:
    KeyedTable() = default;
    KeyedTable(const KeyedTable&) = delete;
    KeyedTable& operator=(const KeyedTable&) = delete;

    // False when the table already has its entries or memory is short.
    bool Allocate(int capacity) {
        std::lock_guard lock(mutex_);
        if (capacity_ > 0 || capacity <= 0) return false;
        try {
            entries_.reserve(static_cast<std::size_t>(capacity));
        } catch (const std::bad_alloc&) {
            return false;
        }
        capacity_ = capacity;
        return true;
    }

    void Clear() {
        std::lock_guard lock(mutex_);
        entries_.clear();
        entries_.shrink_to_fit();
        capacity_ = 0;
    }

    // -1 for key 0 or a missing key.
    int IndexOf(uint32_t key) const {
        std::lock_guard lock(mutex_);
        return IndexOfLocked(key);
    }

    // The new index; -1 (and the value dropped) when the key is 0, already present, or the table is full.
    int Add(uint32_t key, std::unique_ptr<Value> value) {
        std::lock_guard lock(mutex_);
        if (key == 0 || IndexOfLocked(key) >= 0 || Count() >= capacity_) return -1;
        entries_.push_back(Entry{key, std::move(value)});
        return Count() - 1;
    }

    // Null for an index outside 0 .. count - 1.
    Value* ValueAt(int index) const {
        std::lock_guard lock(mutex_);
        return InRange(index) ? entries_[static_cast<std::size_t>(index)].value.get() : nullptr;
    }

    // 0 for an index outside 0 .. count - 1.
    uint32_t KeyAt(int index) const {
        std::lock_guard lock(mutex_);
        return InRange(index) ? entries_[static_cast<std::size_t>(index)].key : 0;
    }

    int GetCount() const {
        std::lock_guard lock(mutex_);
        return Count();
    }

private:
    struct Entry {
        uint32_t key = 0;
        std::unique_ptr<Value> value;
    };

    int Count() const { return static_cast<int>(entries_.size()); }
    bool InRange(int index) const { return index >= 0 && index < Count(); }
    int IndexOfLocked(uint32_t key) const {
        if (key == 0) return -1;
        for (int i = 0; i < Count(); ++i)
            if (entries_[static_cast<std::size_t>(i)].key == key) return i;
        return -1;
    }

    mutable std::mutex mutex_;
    std::vector<Entry> entries_;
    int capacity_ = 0;
};

}  // namespace kestrel
