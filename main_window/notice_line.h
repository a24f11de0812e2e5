// A notice of the main window (Play found nothing to play): one line over the video area that fades.
#pragma once

#include <QLabel>
#include <QPointer>

class QGraphicsOpacityEffect;
class QPropertyAnimation;
class QTimer;

namespace kestrel {

class NoticeLine : public QLabel {
    Q_OBJECT

public:
    static constexpr int kShownMs = 3000;
    static constexpr int kFadeMs = 800;

    explicit NoticeLine(QWidget* parent);
    // Shows the line centred near the bottom of `area` (the parent's coordinates), fully visible for
    // kShownMs, then fading out over kFadeMs. A new line replaces the one on show.
    void ShowLine(const QString& text, const QRect& area);

private:
    QGraphicsOpacityEffect* opacity_;
    QPropertyAnimation* fade_;
    QTimer* hold_;
};

}  // namespace kestrel
