// The stored properties of a control module, addressed by DISPID: numbers, colours, booleans and texts.
#pragma once

#include <QString>
#include <cstdint>
#include <map>
#include <span>

namespace kestrel {

enum class PropertyKind { Int = 1, Bool = 2, String = 3 };

struct PropertyInfo {
    int32_t dispid = 0;
    const char* name = "";
    PropertyKind kind = PropertyKind::Int;
    int32_t defaultValue = 0;      // Int and Bool
    const char* defaultText = "";  // String
};

class PropertyBag {
public:
    // The table is referenced, not copied, so it must outlive the bag. Every entry gets a number
    // slot, String ones included, and a Bool default is stored as given: a default of 5 stays 5
    // until setNumber.
    explicit PropertyBag(std::span<const PropertyInfo> table) : table_(table) {
        for (const PropertyInfo& info : table_) {
            numbers_[info.dispid] = info.defaultValue;
            if (info.kind == PropertyKind::String) texts_[info.dispid] = QString::fromUtf8(info.defaultText);
        }
    }

    // This is a linear search. With duplicate dispids it returns the first entry, while the
    // constructor's maps keep the last one's defaults.
    const PropertyInfo* find(int32_t dispid) const {
        for (const PropertyInfo& info : table_)
            if (info.dispid == dispid) return &info;
        return nullptr;
    }
    std::span<const PropertyInfo> table() const { return table_; }

    // An unknown dispid reads as 0. A String property reads as its defaultValue.
    int32_t number(int32_t dispid) const {
        const auto it = numbers_.find(dispid);
        return it == numbers_.end() ? 0 : it->second;
    }
    // Any non-zero stored number counts as true, including an unnormalised default.
    bool flag(int32_t dispid) const { return number(dispid) != 0; }
    QString text(int32_t dispid) const {
        const auto it = texts_.find(dispid);
        return it == texts_.end() ? QString() : it->second;
    }
    // False when dispid is no property of that kind. A boolean is stored as 0 or 1.
    bool setNumber(int32_t dispid, int32_t value) {
        const PropertyInfo* info = find(dispid);
        if (info == nullptr || info->kind == PropertyKind::String) return false;
        // setNumber(id, 7) on a Bool property stores 1. Int values are stored unchanged.
        numbers_[dispid] = info->kind == PropertyKind::Bool ? (value != 0 ? 1 : 0) : value;
        return true;
    }
    bool setText(int32_t dispid, const QString& value) {
        const PropertyInfo* info = find(dispid);
        if (info == nullptr || info->kind != PropertyKind::String) return false;
        texts_[dispid] = value;
        return true;
    }

private:
    std::span<const PropertyInfo> table_;
    std::map<int32_t, int32_t> numbers_;
    std::map<int32_t, QString> texts_;
};

}  // namespace kestrel
