/*
 * Caches one channel's recorded items in ten node lists, one per day, plus a free list whose nodes
 * are reused before new ones are allocated. `AddItem` checks the time order, chooses a day list (a
 * matching day, an empty list, or the evicted oldest day), and inserts the copied item sorted by
 * begin second. Lookups identify a day by the begin date of a list's head and walk forward from
 * it. The public copy methods take the mutex, while the node walkers do not.
 */
#include "channel_record.h"

#include <cstring>

#include "record_rules.h"
#include "utf8.h"

namespace kestrel {
namespace {

bool SameDay(const SystemTime& t, uint16_t year, uint16_t month, uint16_t day) {
    return t.year == year && t.month == month && t.day == day;
}

}  // namespace

bool RecordItem::SetPath(std::string_view text) {
    // The limit leaves room for the terminator, so 191 bytes fit and 192 do not. An embedded NUL
    // is rejected because `Path` reads only up to the first NUL.
    if (text.size() >= kPathSize || text.find('\0') != std::string_view::npos) return false;
    std::memcpy(path, text.data(), text.size());
    path[text.size()] = '\0';
    return true;
}

ChannelRecord::ChannelRecord(uint32_t number, std::string_view buttonText, std::string_view tooltipText)
    : number_(number),
      buttonText_(Utf8Cut(buttonText, kTextMax)),
      tooltipText_(Utf8Cut(tooltipText, kTextMax)) {}

const RecordItem* ChannelRecord::ItemOf(const ListNode* node) {
    // A node whose used size is smaller than a whole item is treated as holding none.
    if (node == nullptr || node->Used() < sizeof(RecordItem)) return nullptr;
    return reinterpret_cast<const RecordItem*>(node->Data());
}

NodeList* ChannelRecord::ListForDay(const SystemTime& begin) {
    for (NodeList& list : days_) {
        const RecordItem* head = ItemOf(list.Head());
        // Every item in one list shares its begin date, so the head alone identifies the day.
        if (head && SameDay(head->begin, begin.year, begin.month, begin.day)) return &list;
    }
    for (NodeList& list : days_)
        if (list.Empty()) return &list;
    // All ten in use: recycle the day with the smallest date key (the lower index on a tie).
    NodeList* oldest = nullptr;
    int oldestKey = 0;
    for (NodeList& list : days_) {
        // Every list is non-empty at this point, so each head holds an item.
        const int key = DateKey(ItemOf(list.Head())->begin);
        if (oldest == nullptr || key < oldestKey) {
            oldest = &list;
            oldestKey = key;
        }
    }
    while (NodeList::NodePtr node = oldest->PopFront()) free_.PushBack(std::move(node));
    return oldest;
}

int ChannelRecord::AddItem(const RecordItem& item) {
    std::lock_guard lock(mutex_);
    const int beginKey = DateKey(item.begin), endKey = DateKey(item.end);
    const int beginSeconds = SecondsOfDay(item.begin);
    // An item that ends before it begins is rejected, for example 10:00 to 09:59 on the same day.
    // An item that ends the same second it begins is kept.
    if (endKey < beginKey || (endKey == beginKey && SecondsOfDay(item.end) < beginSeconds)) return 0;

    NodeList* list = ListForDay(item.begin);
    NodeList::NodePtr node = free_.PopFront();
    if (!node) node = NodeList::NewNode(sizeof(RecordItem));
    if (!node) return 0;
    std::memcpy(node->Data(), &item, sizeof(RecordItem));
    node->SetUsed(sizeof(RecordItem));

    // The walk starts at the tail, so an item later than all the others is placed after the tail
    // in one step.
    for (ListNode* at = list->Tail(); at != nullptr; at = NodeList::Prev(at)) {
        const int atSeconds = SecondsOfDay(ItemOf(at)->begin);
        if (beginSeconds == atSeconds) {
            // A duplicate begin second returns the node to the free list instead of leaking it.
            free_.PushBack(std::move(node));
            return 0;
        }
        if (beginSeconds > atSeconds) {
            list->InsertAfter(at, std::move(node));
            return 1;
        }
    }
    // Reached for an empty list or an item earlier than every other.
    list->PushFront(std::move(node));
    return 1;
}

void ChannelRecord::ClearDays() {
    std::lock_guard lock(mutex_);
    for (NodeList& list : days_)
        while (NodeList::NodePtr node = list.PopFront()) free_.PushBack(std::move(node));
}

ListNode* ChannelRecord::FindDayHead(uint16_t year, uint16_t month, uint16_t day) const {
    for (const NodeList& list : days_) {
        const RecordItem* item = ItemOf(list.Head());
        if (item && SameDay(item->begin, year, month, day)) return list.Head();
    }
    return nullptr;
}

ListNode* ChannelRecord::FindDayTail(uint16_t year, uint16_t month, uint16_t day) const {
    for (const NodeList& list : days_) {
        const RecordItem* item = ItemOf(list.Tail());
        if (item && SameDay(item->begin, year, month, day)) return list.Tail();
    }
    return nullptr;
}

ListNode* ChannelRecord::FindItemAt(uint16_t year, uint16_t month, uint16_t day, uint16_t hour,
                                    uint16_t minute, uint16_t second) const {
    // For example, 10:15:30 gives 36930.
    const int target = (hour * 60 + minute) * 60 + second;
    for (ListNode* node = FindDayHead(year, month, day); node != nullptr; node = Next(node)) {
        const RecordItem* item = ItemOf(node);
        const int begin = SecondsOfDay(item->begin);
        // With items 10:00:00 to 10:14:00 and one beginning 10:15:45, target 10:15:30 passes the
        // first item (it ends at 36840) and returns the second, because both fall in minute 615.
        if (begin == target) return node;
        if (begin < target) {
            if (SecondsOfDay(item->end) >= target) return node;
        } else {
            return begin / 60 == target / 60 ? node : nullptr;
        }
    }
    return nullptr;
}

std::optional<RecordItem> ChannelRecord::CopyOf(const ListNode* node) {
    const RecordItem* item = ItemOf(node);
    return item ? std::optional<RecordItem>(*item) : std::nullopt;
}

std::optional<RecordItem> ChannelRecord::ItemAt(uint16_t year, uint16_t month, uint16_t day, uint16_t hour,
                                                uint16_t minute, uint16_t second) const {
    std::lock_guard lock(mutex_);
    return CopyOf(FindItemAt(year, month, day, hour, minute, second));
}

std::optional<RecordItem> ChannelRecord::Adjacent(const RecordItem& item, int direction) const {
    std::lock_guard lock(mutex_);
    const int begin = SecondsOfDay(item.begin);
    for (ListNode* node = FindDayHead(item.begin.year, item.begin.month, item.begin.day); node != nullptr;
         node = Next(node)) {
        // The match is by begin second only. At either end of the day, `Next` or `Prev` is null
        // and `CopyOf` gives none. Any direction other than 1 looks backward.
        if (SecondsOfDay(ItemOf(node)->begin) == begin)
            return CopyOf(direction == 1 ? Next(node) : Prev(node));
    }
    return std::nullopt;
}

std::vector<RecordItem> ChannelRecord::DayItems(uint16_t year, uint16_t month, uint16_t day) const {
    std::lock_guard lock(mutex_);
    std::vector<RecordItem> items;
    for (ListNode* node = FindDayHead(year, month, day); node != nullptr; node = Next(node))
        items.push_back(*ItemOf(node));
    return items;
}

}  // namespace kestrel
