// The timeline control: channel check buttons, a time ruler, the channel x time grid with its cursor,
// and two skinned scroll bars. The container draws the record bars when the control rebuilds its
// cached grid image (OnDrawItem).
#pragma once

#include <QFont>
#include <QImage>
#include <QPointer>
#include <QWidget>
#include <array>
#include <vector>

#include "property_bag.h"
#include "skin_button.h"
#include "skin_slider.h"
#include "time_strip_dispids.h"

class QPainter;

namespace kestrel {

class TimeStrip;

// The time ruler (area 1): the hour scale over the main area, scrolled with it.
class TimelineRuler : public QWidget {
    Q_OBJECT
public:
    explicit TimelineRuler(TimeStrip* strip);

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    TimeStrip* strip_;
};

// The main area (area 0): the visible part of the cached grid image and the cursor.
class TimelineMain : public QWidget {
    Q_OBJECT
public:
    explicit TimelineMain(TimeStrip* strip);
    // The left button went down here and has not been released yet.
    bool dragging() const { return dragging_; }

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    TimeStrip* strip_;
    bool dragging_ = false;
};

class TimeStrip : public QWidget {
    Q_OBJECT
public:
    explicit TimeStrip(QWidget* parent = nullptr);
    ~TimeStrip() override;

    PropertyBag& properties() { return properties_; }

    // The methods of the automation interface.
    bool Init();
    void UnInit();
    bool UpdateUI();
    bool BtnSetText(int index, const QString& text);
    bool SetTime(int minute);
    int GetTime() const { return initialised_ ? timeSec_ / 60 : 0; }
    bool GetBtnChecked(int index) const;
    bool SetBtnChecked(int index, bool checked);
    void DrawRect(QPainter* painter, int32_t color, int channel, int beginMinute, int endMinute);
    bool EnableCtrl(int area, bool enable);
    int GetVersion() const { return timestrip::kVersion; }
    bool SetBtnTooltip(int index, const QString& tip);
    void RedrawItem();
    bool SetTimeSec(int second);
    int GetTimeSec() const { return initialised_ ? timeSec_ : 0; }
    void DrawRectSec(QPainter* painter, int32_t color, int channel, int beginSecond, int endSecond);
    int GetShownSeconds() const;
    bool SetShownSeconds(int seconds);
    bool SetItemTip(int channel, int beginSecond, int endSecond, const QString& text);
    bool SetLegend(const QString& text);

    // What hovering shows (empty: nothing): the item's text at a point of the main area, the time as
    // HH:MM:SS at x of the ruler.
    QString itemTipAt(QPoint point) const;
    QString rulerTipAt(int x) const;

    // Geometry, for the container and tests.
    bool isInitialised() const { return initialised_; }
    int buttonCount() const { return static_cast<int>(buttons_.size()); }
    SkinButton* button(int index) const;
    TimelineMain* mainArea() const { return main_; }
    TimelineRuler* ruler() const { return ruler_; }
    QWidget* buttonPanel() const { return panel_; }
    SkinScrollBar* horizontalBar() const { return hbar_; }
    SkinScrollBar* verticalBar() const { return vbar_; }
    int contentWidth() const { return contentWidth_; }
    int contentHeight() const { return contentHeight_; }
    int visibleWidth() const;
    int scrollX() const { return scrollX_; }
    int scrollY() const { return scrollY_; }
    bool dragging() const { return main_ && main_->dragging(); }
    double cxOneMinute() const;
    double cyOneChannel() const;
    // The cached grid image, built (firing OnDrawItem) when missing or when the view has left it. It covers
    // the whole content up to kWholeGridLimit pixels, beyond that a window around the view starting at
    // content x gridOrigin().
    const QImage& gridImage();
    int gridOrigin() const { return gridOrigin_; }
    bool hasGridImage() const { return gridValid_; }
    // Where "#ID" and "#Name" pictures of the properties are found.
    void setResourceRoot(const QString& root) { resourceRoot_ = root; }

signals:
    void OnTimeChanged(int minute);
    void OnBtnChecked(int index, bool checked);
    // Synchronous: painter draws on the grid image, origin at the top-left of the whole content.
    void OnDrawItem(QPainter* painter, double cxOneMinute, double cyOneChannel);
    void OnScrub(int second);
    void OnTimeSecChanged(int second);

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    // The wheel that reaches the control itself (over the channel buttons) scrolls the channels.
    void wheelEvent(QWheelEvent* event) override;

private:
    friend class TimelineRuler;
    friend class TimelineMain;

    // The five areas in the order of EnableCtrl's indexes.
    std::array<QWidget*, 5> areas() const;
    // Sets the cursor's second; notify fires OnTimeChanged when the minute changed.
    void setTimeInternal(int second, bool notify);
    void zoomAt(int x);
    // Ctrl+wheel zooms around x (main-area coordinates), the plain wheel scrolls in time.
    void wheelAt(int x, int delta, bool zoom);
    void applyView(int contentWidth, int scrollX);
    // The cached grid image still covers what the view shows.
    bool gridCoversView() const;
    void layOutContent(bool fitWidth);
    void updateScrollBars();
    void placeButtons();
    void invalidateGrid();
    void buildGrid();
    void movePointerOntoCursor();
    void onButtonCommand(int controlId);

    PropertyBag properties_;
    bool initialised_ = false;
    QString resourceRoot_ = QStringLiteral(":/TimeStrip");

    QPointer<QWidget> panel_;
    QPointer<TimelineRuler> ruler_;
    QPointer<TimelineMain> main_;
    QPointer<SkinScrollBar> hbar_;
    QPointer<SkinScrollBar> vbar_;
    std::vector<QPointer<SkinButton>> buttons_;

    // Applied by UpdateUI.
    QImage back_;
    QImage rulerBack_;
    QFont buttonFont_;
    QFont rulerFont_;
    QColor rulerText_;
    QColor mainBack_, mainSelect_, mainTick_, mainThumb_;
    int buttonHeight_ = 0;

    int contentWidth_ = 0;
    int contentHeight_ = 0;
    int scrollX_ = 0;
    int scrollY_ = 0;
    int timeSec_ = 0;
    QImage grid_;
    int gridOrigin_ = 0;
    bool gridValid_ = false;
    bool buildingGrid_ = false;
    int32_t brushColor_ = -1;  // the colour of the cached DrawRect brush
    QColor brush_;

    struct ItemTip {
        int channel = 0;
        int beginSecond = 0;
        int endSecond = 0;
        QString text;
    };
    std::vector<ItemTip> itemTips_;
};

}  // namespace kestrel
