// Vector icons of the shipped skins, drawn into a square box.
#pragma once

#include <QColor>
#include <QPainter>
#include <QRectF>
#include <functional>

namespace kestrel::skingen {

using Icon = std::function<void(QPainter&, const QRectF&, const QColor&)>;

Icon PlayIcon();
Icon StopIcon();
Icon FirstIcon();
Icon LastIcon();
Icon SkipBackIcon();
Icon SkipForIcon();
Icon FrameBackIcon();
Icon FrameForIcon();
Icon CloseIcon();
Icon MinimiseIcon();
Icon SpeakerIcon(bool muted);
Icon PrintIcon();
Icon BackupIcon();
Icon CameraIcon();
Icon LockIcon();
Icon ZoomIcon();
Icon MoreIcon();
Icon CalendarIcon();
Icon TuneIcon();
Icon PlusIcon();
Icon MinusIcon();
Icon MotionSearchIcon();
Icon ChevronIcon(int direction);  // 0 left, 1 right, 2 up, 3 down
// The pane layout for n panes (1, 4, 6, 9, 10, 13, 16, 25).
Icon LayoutIcon(int panes);
Icon MirrorIcon();
Icon NegativeIcon();
Icon ResetIcon();

}  // namespace kestrel::skingen
