// Colours as the controls' properties carry them: 32-bit 0x00BBGGRR.
#pragma once

#include <QColor>
#include <cstdint>

namespace kestrel {

inline QColor ColorFromRef(int32_t value) {
    const auto v = static_cast<uint32_t>(value);
    return QColor(static_cast<int>(v & 0xFF), static_cast<int>((v >> 8) & 0xFF),
                  static_cast<int>((v >> 16) & 0xFF));
}

}  // namespace kestrel
