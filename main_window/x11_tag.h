// Marks a top-level window with an X property so outside software can find it. Does nothing on a
// platform without X11 window ids (offscreen tests).
#pragma once

#include <cstdint>

class QWidget;

namespace kestrel {

void SetX11CardinalProperty(QWidget* window, const char* name, uint32_t value);

}  // namespace kestrel
