// What the player keeps of one channel: its number, texts and a cache of the recorded files of up to
// ten days, each day sorted by begin time.
#pragma once

#include <ppi.h>

#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "node_list.h"

namespace kestrel {

// One recorded file, copied whole into a list node.
struct RecordItem {
    static constexpr std::size_t kPathSize = 192;  // at most 191 bytes and the terminator

    SystemTime begin{};
    SystemTime end{};
    uint32_t recordType = 0;
    char path[kPathSize] = {};

    // False (and the path unchanged) when it does not fit: a cut path would name another file.
    bool SetPath(std::string_view text);
    std::string_view Path() const { return path; }
};
static_assert(sizeof(RecordItem) == 228, "a record item is 228 bytes");

// Threads: the lists change only on the user-interface thread (AddItem, ClearDays), under the record's
// lock. That thread may walk the nodes directly; any other thread reads copies (ItemAt, Adjacent,
// DayItems), which take the lock.
class ChannelRecord {
public:
    static constexpr int kDayLists = 10;
    static constexpr std::size_t kTextMax = 63;

    // Texts are cut to 63 bytes at a character boundary.
    ChannelRecord(uint32_t number, std::string_view buttonText, std::string_view tooltipText);
    virtual ~ChannelRecord() = default;
    ChannelRecord(const ChannelRecord&) = delete;
    ChannelRecord& operator=(const ChannelRecord&) = delete;

    uint32_t Number() const { return number_; }
    const std::string& ButtonText() const { return buttonText_; }
    const std::string& TooltipText() const { return tooltipText_; }

    // The last day the main window enumerated for this channel (0, 0, 0 at first).
    uint16_t cachedYear = 0;
    uint16_t cachedMonth = 0;
    uint16_t cachedDay = 0;

    // 1 when stored; 0 for an item that ends before it begins, a second item with the same begin second
    // on its day, or no memory. An eleventh day evicts the cached day with the smallest date.
    int AddItem(const RecordItem& item);
    // Moves every cached node to the free list; nodes keep their addresses.
    void ClearDays();

    ListNode* FindDayHead(uint16_t year, uint16_t month, uint16_t day) const;
    ListNode* FindDayTail(uint16_t year, uint16_t month, uint16_t day) const;
    static ListNode* Next(const ListNode* node) { return NodeList::Next(node); }
    static ListNode* Prev(const ListNode* node) { return NodeList::Prev(node); }
    static const RecordItem* ItemOf(const ListNode* node);
    // The file that covers the time, or one that begins later within the same minute; null otherwise.
    ListNode* FindItemAt(uint16_t year, uint16_t month, uint16_t day, uint16_t hour, uint16_t minute,
                         uint16_t second) const;

    // Copies, from any thread. ItemAt: as FindItemAt. Adjacent: the item after (direction 1) or before
    // (direction 0) the one of the same day that begins when `item` begins; none when that item is gone.
    // DayItems: the day's items in order.
    std::optional<RecordItem> ItemAt(uint16_t year, uint16_t month, uint16_t day, uint16_t hour,
                                     uint16_t minute, uint16_t second) const;
    std::optional<RecordItem> Adjacent(const RecordItem& item, int direction) const;
    std::vector<RecordItem> DayItems(uint16_t year, uint16_t month, uint16_t day) const;

private:
    NodeList* ListForDay(const SystemTime& begin);
    static std::optional<RecordItem> CopyOf(const ListNode* node);

    mutable std::mutex mutex_;
    uint32_t number_ = 0;
    std::string buttonText_;
    std::string tooltipText_;
    std::array<NodeList, kDayLists> days_;
    NodeList free_;
};

}  // namespace kestrel
