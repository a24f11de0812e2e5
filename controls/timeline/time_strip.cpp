/*
 * Implements a skinned day timeline. TimeStrip creates five child areas (main grid, ruler, button
 * panel, two scroll bars) in Init, skins and places them from its property bag in UpdateUI, and
 * deletes them in UnInit; most public calls return false or do nothing before Init. The ruler and
 * main area keep only a back pointer and, as friends, read and change the strip's view state:
 * content width (one day in pixels, changed by zoom), scroll offsets and the cursor second. The
 * main area shows a cached grid image that buildGrid paints and then hands to the container
 * through OnDrawItem, during which the container calls DrawRect, DrawRectSec and SetItemTip. Every
 * time change passes through setTimeInternal, which clamps, repaints and fires OnTimeChanged on a
 * new minute; clicks, drags and zooms also emit OnTimeSecChanged or OnScrub.
 */
#include "time_strip.h"

#include <QCursor>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>
#include <QWheelEvent>
#include <algorithm>

#include "color_ref.h"
#include "skin_font.h"
#include "skin_image.h"
#include "timeline_geometry.h"

namespace kestrel {

using namespace timestrip;

namespace {

// Each entry pairs a property id with its stored name and kind, plus a default number or string
// where one is given; colour defaults are in the integer form that ColorFromRef converts in
// UpdateUI.
constexpr PropertyInfo kProperties[] = {
    {BtnX1, "BtnX1", PropertyKind::Int},
    {BtnX2, "BtnX2", PropertyKind::Int},
    {BtnY1, "BtnY1", PropertyKind::Int},
    {BtnY2, "BtnY2", PropertyKind::Int},
    {BtnImage, "BtnImage", PropertyKind::String},
    {BtnTextColor, "BtnTextColor", PropertyKind::Int},
    {BtnCount, "BtnCount", PropertyKind::Int},
    {BtnFontHeight, "BtnFontHeight", PropertyKind::Int, 16},
    {BtnFontWeight, "BtnFontWeight", PropertyKind::Int, 900},
    {BtnFontName, "BtnFontName", PropertyKind::String, 0, "fixsys"},
    {BtnFontCharSet, "BtnFontCharSet", PropertyKind::Int},
    {TimeX1, "TimeX1", PropertyKind::Int},
    {TimeX2, "TimeX2", PropertyKind::Int},
    {TimeY1, "TimeY1", PropertyKind::Int},
    {TimeY2, "TimeY2", PropertyKind::Int},
    {TimeImage, "TimeImage", PropertyKind::String},
    {TimeTextColor, "TimeTextColor", PropertyKind::Int, 0xFFFF00},
    {TimeFontHeight, "TimeFontHeight", PropertyKind::Int, 16},
    {TimeFontWeight, "TimeFontWeight", PropertyKind::Int, 900},
    {TimeFontName, "TimeFontName", PropertyKind::String, 0, "fixsys"},
    {TimeFontCharSet, "TimeFontCharSet", PropertyKind::Int},
    {MainX1, "MainX1", PropertyKind::Int},
    {MainX2, "MainX2", PropertyKind::Int},
    {MainY1, "MainY1", PropertyKind::Int},
    {MainY2, "MainY2", PropertyKind::Int},
    {MainClrBack, "MainClrBack", PropertyKind::Int, 0xFFFFFF},
    {MainClrSelect, "MainClrSelect", PropertyKind::Int, 0xFFFAE6},
    {MainClrTick, "MainClrTick", PropertyKind::Int, 0xC0C0C0},
    {MainClrThumb, "MainClrThumb", PropertyKind::Int, 0xFF0000},
    {HorzBarX1, "HorzBarX1", PropertyKind::Int},
    {HorzBarX2, "HorzBarX2", PropertyKind::Int},
    {HorzBarY1, "HorzBarY1", PropertyKind::Int},
    {HorzBarY2, "HorzBarY2", PropertyKind::Int},
    {HorzBarImageBack, "HorzBarImageBack", PropertyKind::String},
    {HorzBarImageBtn1, "HorzBarImageBtn1", PropertyKind::String},
    {HorzBarImageBtn2, "HorzBarImageBtn2", PropertyKind::String},
    {HorzBarImageThumb, "HorzBarImageThumb", PropertyKind::String},
    {VertBarX1, "VertBarX1", PropertyKind::Int},
    {VertBarX2, "VertBarX2", PropertyKind::Int},
    {VertBarY1, "VertBarY1", PropertyKind::Int},
    {VertBarY2, "VertBarY2", PropertyKind::Int},
    {VertBarImageBack, "VertBarImageBack", PropertyKind::String},
    {VertBarImageBtn1, "VertBarImageBtn1", PropertyKind::String},
    {VertBarImageBtn2, "VertBarImageBtn2", PropertyKind::String},
    {VertBarImageThumb, "VertBarImageThumb", PropertyKind::String},
    {ImageBack, "ImageBack", PropertyKind::String},
    {VertBarImageThumbMask, "VertBarImageThumbMask", PropertyKind::String},
    {HorzBarImageThumbMask, "HorzBarImageThumbMask", PropertyKind::String},
};
// Pins the table at 48 entries, so adding or removing a property does not compile until this count
// is changed too.
static_assert(std::size(kProperties) == 48);

}  // namespace

// --- ruler -------------------------------------------------------------------------------------------

TimelineRuler::TimelineRuler(TimeStrip* strip) : QWidget(strip), strip_(strip) {}

namespace {

// A hover text of an area: shown at the pointer, or the tooltip hidden when there is none.
bool ShowHoverText(QWidget* area, QEvent* event, const QString& text) {
    // The cast holds only because both callers pass QEvent::ToolTip events, which Qt delivers as
    // QHelpEvent.
    auto* help = static_cast<QHelpEvent*>(event);
    // With no text, a tip left over from an earlier position is hidden; returning true still tells
    // event() the tooltip event was handled.
    if (text.isEmpty()) {
        QToolTip::hideText();
        event->ignore();
        return true;
    }
    // The 1x1 rectangle makes Qt hide the tip once the pointer leaves that pixel, so the next
    // position asks for its own text.
    QToolTip::showText(help->globalPos(), text, area, QRect(help->pos(), QSize(1, 1)));
    return true;
}

// The cursor: three pixels of the thumb colour on the second's pixel, edged in translucent black so it
// stands out over any bar, with a handle at the top.
void PaintCursor(QPainter& p, int x, int height, const QColor& colour) {
    // The whole cursor spans x-5 to x+5 because of the handle, which is why
    // TimelineMain::paintEvent draws it up to 5 pixels outside the view.
    const QColor edge(0, 0, 0, 140);
    p.fillRect(x - 2, 0, 1, height, edge);
    p.fillRect(x + 2, 0, 1, height, edge);
    // Drawn after the edges, so the three coloured pixels at x-1..x+1 sit between the two dark
    // lines at x-2 and x+2.
    p.fillRect(x - 1, 0, 3, height, colour);
    const QPoint handle[] = {QPoint(x - 5, 0), QPoint(x + 5, 0), QPoint(x, 5)};
    p.setPen(edge);
    p.setBrush(colour);
    p.drawPolygon(handle, 3);
}

}  // namespace

// Hovering the ruler shows the clock time of the second under the pointer.
bool TimelineRuler::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip)
        return ShowHoverText(this, event, strip_->rulerTipAt(static_cast<QHelpEvent*>(event)->pos().x()));
    return QWidget::event(event);
}

void TimelineRuler::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // The background is drawn unscaled at the top-left; without an image the ruler shows only
    // marks and labels.
    if (!strip_->rulerBack_.isNull()) p.drawImage(0, 0, strip_->rulerBack_);
    p.setFont(strip_->rulerFont_);
    const int bottom = height() - 1;
    // The range starts 200 pixels left of the view so a label whose tick has scrolled just off the
    // left edge still shows its text, which may be up to 200 pixels wide.
    for (const RulerMark& mark :
         RulerMarksIn(strip_->contentWidth_, strip_->scrollX_ - 200, strip_->scrollX_ + width() + 1)) {
        // Marks are in content coordinates; for example scrollX_ 1000 and a mark at 1030 give
        // ruler x 30.
        const int x = mark.x - strip_->scrollX_;
        // A black line with a white one a pixel to its right, both rising mark.height pixels from
        // the bottom row, gives each tick a raised look.
        p.setPen(Qt::black);
        p.drawLine(x, bottom, x, bottom - mark.height + 1);
        p.setPen(Qt::white);
        p.drawLine(x + 1, bottom, x + 1, bottom - mark.height + 1);
        if (mark.label.isEmpty()) continue;
        p.setPen(strip_->rulerText_);
        // Marks 12 pixels high are the labelled ones that buildGrid also turns into grid lines;
        // their text sits 3 pixels right of the tick, others 2.
        const int left = x + (mark.height == 12 ? 3 : 2);
        // The text box leaves 6 pixels at the bottom for the ticks but is kept at least 1 pixel
        // high.
        p.drawText(QRect(left, 0, 200, std::max(1, height() - 6)),
                   Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, mark.label);
    }
}

// A click moves the cursor straight to the clicked second (firing OnTimeChanged on a new minute)
// and then always emits OnTimeSecChanged, even when the second did not change.
void TimelineRuler::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    strip_->setTimeInternal(
        SecondAtClick(event->position().toPoint().x(), strip_->scrollX_, strip_->contentWidth_), true);
    emit strip_->OnTimeSecChanged(strip_->timeSec_);
}

void TimelineRuler::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) strip_->zoomAt(event->position().toPoint().x());
}

// Ctrl+wheel zooms around the pointer, the plain wheel scrolls in time; accepting keeps the event
// from reaching TimeStrip::wheelEvent, which would scroll the channels instead.
void TimelineRuler::wheelEvent(QWheelEvent* event) {
    strip_->wheelAt(event->position().toPoint().x(), event->angleDelta().y(),
                    event->modifiers().testFlag(Qt::ControlModifier));
    event->accept();
}

// --- main area ---------------------------------------------------------------------------------------

TimelineMain::TimelineMain(TimeStrip* strip) : QWidget(strip), strip_(strip) {
    // paintEvent fills every pixel, so Qt may skip erasing the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TimelineMain::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // Filled first because the grid image can be smaller than the view (fewer channels than rows)
    // or null.
    p.fillRect(rect(), strip_->mainBack_);
    // May rebuild the grid here, so OnDrawItem can fire from inside this paint.
    const QImage& grid = strip_->gridImage();
    if (!grid.isNull())
        p.drawImage(QPoint(0, 0), grid,
                    QRect(strip_->scrollX_ - strip_->gridOrigin_, strip_->scrollY_, width(), height()));
    const int x = XOfSecond(strip_->timeSec_, strip_->contentWidth_) - strip_->scrollX_;
    if (x >= -5 && x < width() + 5) PaintCursor(p, x, height(), strip_->mainThumb_);
}

bool TimelineMain::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip)
        return ShowHoverText(this, event, strip_->itemTipAt(static_cast<QHelpEvent*>(event)->pos()));
    return QWidget::event(event);
}

// The press only starts the drag and moves the cursor; OnScrub comes with moves and
// OnTimeSecChanged with the release.
void TimelineMain::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    dragging_ = true;  // Qt keeps delivering moves here until the release, like a mouse capture
    strip_->setTimeInternal(
        SecondAtDrag(event->position().toPoint().x(), strip_->scrollX_, strip_->contentWidth_), true);
}

// Moves count only between a left press and its release; OnScrub fires only when the second
// actually changed, while OnTimeChanged still fires on each new minute.
void TimelineMain::mouseMoveEvent(QMouseEvent* event) {
    if (!dragging_) return;
    const int before = strip_->timeSec_;
    strip_->setTimeInternal(
        SecondAtDrag(event->position().toPoint().x(), strip_->scrollX_, strip_->contentWidth_), true);
    if (strip_->timeSec_ != before) emit strip_->OnScrub(strip_->timeSec_);
}

// The release reports the final second once, whatever the drag passed through.
void TimelineMain::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !dragging_) return;
    dragging_ = false;
    emit strip_->OnTimeSecChanged(strip_->timeSec_);
}

void TimelineMain::wheelEvent(QWheelEvent* event) {
    strip_->wheelAt(event->position().toPoint().x(), event->angleDelta().y(),
                    event->modifiers().testFlag(Qt::ControlModifier));
    event->accept();
}

void TimelineMain::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) strip_->zoomAt(event->position().toPoint().x());
}

void TimelineMain::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // A disabled area gets no release: the drag ends here, so that the container's clock moves the cursor
    // again.
    if (event->type() == QEvent::EnabledChange && !isEnabled()) dragging_ = false;
}

// Runs on every size change of the main area, including the first geometry set by UpdateUI.
void TimelineMain::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Unzoomed content follows the visible width; the grid image is rebuilt for the new size.
    const bool fitted = strip_->contentWidth_ == event->oldSize().width() || strip_->contentWidth_ < width();
    strip_->layOutContent(fitted);
}

// --- control -----------------------------------------------------------------------------------------

TimeStrip::TimeStrip(QWidget* parent) : QWidget(parent), properties_(kProperties) {}

// The areas and buttons are Qt children of the strip or its panel and are destroyed with it.
TimeStrip::~TimeStrip() = default;

bool TimeStrip::Init() {
    // A second Init does nothing, so the areas are never created twice.
    if (initialised_) return true;
    main_ = new TimelineMain(this);
    ruler_ = new TimelineRuler(this);
    panel_ = new QWidget(this);
    hbar_ = new SkinScrollBar(this, QRect(), kFirstAreaId + HorzBarArea);
    vbar_ = new SkinScrollBar(this, QRect(), kFirstAreaId + VertBarArea);
    // A bar with nothing to scroll (the whole day fits, every channel fits) is hidden.
    hbar_->setAutoHide(true);
    vbar_->setAutoHide(true);
    // Areas are numbered from kFirstAreaId in the order areas() returns them, main area first.
    int id = kFirstAreaId;
    for (QWidget* area : areas()) area->setProperty("controlId", id++);
    initialised_ = true;
    return true;
}

void TimeStrip::UnInit() {
    if (!initialised_) return;
    // The buttons are children of panel_, so deleting the areas destroys them; the QPointers in
    // areas and buttons then read null, which visibleWidth relies on.
    buttons_.clear();
    for (QWidget* area : areas()) delete area;
    // Properties, cursor time and scroll offsets survive, so a later Init and UpdateUI start from
    // them.
    gridValid_ = false;
    grid_ = QImage();
    initialised_ = false;
}

// Rereads every property each call, so it can be called again after properties change; the buttons
// are rebuilt each time.
bool TimeStrip::UpdateUI() {
    if (!initialised_) return false;
    const PropertyBag& p = properties_;
    const QRect buttonArea =
        NormalisedArea(p.number(BtnX1), p.number(BtnY1), p.number(BtnX2), p.number(BtnY2));
    const QRect rulerArea =
        NormalisedArea(p.number(TimeX1), p.number(TimeY1), p.number(TimeX2), p.number(TimeY2));
    const QRect mainArea =
        NormalisedArea(p.number(MainX1), p.number(MainY1), p.number(MainX2), p.number(MainY2));
    const QRect hbarArea =
        NormalisedArea(p.number(HorzBarX1), p.number(HorzBarY1), p.number(HorzBarX2), p.number(HorzBarY2));
    const QRect vbarArea =
        NormalisedArea(p.number(VertBarX1), p.number(VertBarY1), p.number(VertBarX2), p.number(VertBarY2));

    // Pictures are looked up under resourceRoot_, which must be set before this call to take
    // effect.
    LoadSkinImage(p.text(ImageBack), &back_, resourceRoot_);
    LoadSkinImage(p.text(TimeImage), &rulerBack_, resourceRoot_);
    buttonFont_ = MakeSkinFont(p.text(BtnFontName), p.number(BtnFontHeight), 0, p.number(BtnFontWeight));
    rulerFont_ = MakeSkinFont(p.text(TimeFontName), p.number(TimeFontHeight), 0, p.number(TimeFontWeight));
    rulerText_ = ColorFromRef(p.number(TimeTextColor));
    mainBack_ = ColorFromRef(p.number(MainClrBack));
    mainSelect_ = ColorFromRef(p.number(MainClrSelect));
    mainTick_ = ColorFromRef(p.number(MainClrTick));
    mainThumb_ = ColorFromRef(p.number(MainClrThumb));

    // Deleting a null pointer does nothing, so buttons already destroyed elsewhere are skipped.
    for (const QPointer<SkinButton>& b : buttons_) delete b.data();
    buttons_.clear();
    // A negative count gives no buttons, and counts above kMaxButtons are cut to it.
    const int count = std::clamp(p.number(BtnCount), 0, kMaxButtons);
    buttonHeight_ = 0;
    for (int i = 0; i < count; ++i) {
        // Ids run from kFirstButtonId so onButtonCommand can subtract it to recover the channel
        // index.
        auto* b = new SkinButton(panel_, kFirstButtonId + i);
        b->setCheckStyle(true);
        b->setFocusPolicy(Qt::NoFocus);
        b->setButtonImages(p.text(BtnImage), resourceRoot_);
        b->setCaptionFont(buttonFont_);
        b->setCaptionColor(ColorFromRef(p.number(BtnTextColor)));
        connect(b, &SkinButton::command, this, &TimeStrip::onButtonCommand);
        // The channel row height is the height of the last button created; with no buttons it
        // stays 0, so content height is 0 and buildGrid produces no image.
        buttonHeight_ = b->height();
        b->show();
        buttons_.emplace_back(b);
    }

    panel_->setGeometry(buttonArea);
    ruler_->setGeometry(rulerArea);
    main_->setGeometry(mainArea);
    hbar_->setGeometry(hbarArea);
    vbar_->setGeometry(vbarArea);
    hbar_->setScrollImages(p.text(HorzBarImageBack), p.text(HorzBarImageBtn1), p.text(HorzBarImageBtn2),
                           p.text(HorzBarImageThumb), p.text(HorzBarImageThumbMask), resourceRoot_);
    vbar_->setScrollImages(p.text(VertBarImageBack), p.text(VertBarImageBtn1), p.text(VertBarImageBtn2),
                           p.text(VertBarImageThumb), p.text(VertBarImageThumbMask), resourceRoot_);
    for (QWidget* area : areas()) area->show();
    // A fresh layout resets the zoom so the whole day fits the visible width.
    layOutContent(true);
    update();
    return true;
}

std::array<QWidget*, 5> TimeStrip::areas() const {
    return {main_.data(), ruler_.data(), panel_.data(), hbar_.data(), vbar_.data()};
}

// Zero before Init or after UnInit, since main_ then reads null.
int TimeStrip::visibleWidth() const { return main_ ? main_->width() : 0; }

// Pixels per minute of the day, for example 2880 pixels of content give 2.0.
double TimeStrip::cxOneMinute() const { return contentWidth_ / double(kMinutesPerDay); }

// Before Init the whole day counts as shown.
int TimeStrip::GetShownSeconds() const {
    return initialised_ ? ShownSeconds(contentWidth_, visibleWidth()) : kSecondsPerDay;
}

// Zero with no channels, which itemTipAt checks before dividing by it.
double TimeStrip::cyOneChannel() const {
    return buttons_.empty() ? 0.0 : contentHeight_ / double(buttons_.size());
}

// Returns null for any index outside the current buttons.
SkinButton* TimeStrip::button(int index) const {
    if (index < 0 || index >= buttonCount()) return nullptr;
    return buttons_[static_cast<size_t>(index)];
}

// Order matters: content sizes first, then scroll offsets clamped to them, then the bars and
// buttons read the clamped offsets, and the grid is rebuilt for the new size.
void TimeStrip::layOutContent(bool fitWidth) {
    if (!initialised_) return;
    const int visible = visibleWidth();
    if (fitWidth) contentWidth_ = visible;
    // For example 5 buttons 24 pixels high give a content height of 120.
    contentHeight_ = buttonCount() * buttonHeight_;
    scrollX_ = ClampScroll(scrollX_, contentWidth_, visible);
    scrollY_ = ClampScroll(scrollY_, contentHeight_, main_->height());
    updateScrollBars();
    placeButtons();
    invalidateGrid();
    ruler_->update();
}

void TimeStrip::updateScrollBars() {
    const int visible = visibleWidth();
    // The range ends where the view's right edge meets the content's end, and is 0 when everything
    // fits.
    hbar_->setRange(0, std::max(0, contentWidth_ - visible));
    hbar_->setPageStep(visible);
    // One line step is a 144th of the day, that is ten minutes, and at least one pixel.
    hbar_->setLineStep(std::max(1, contentWidth_ / 144));
    hbar_->setPosition(scrollX_);
    vbar_->setRange(0, std::max(0, contentHeight_ - main_->height()));
    vbar_->setPageStep(main_->height());
    // One vertical line step scrolls one channel.
    vbar_->setLineStep(std::max(1, buttonHeight_));
    vbar_->setPosition(scrollY_);
}

void TimeStrip::placeButtons() {
    for (int i = 0; i < buttonCount(); ++i)
        buttons_[static_cast<size_t>(i)]->move(0, i * buttonHeight_ - scrollY_);
}

void TimeStrip::invalidateGrid() {
    if (buildingGrid_) return;  // a RedrawItem from inside OnDrawItem must not start another round
    // The repaint this schedules rebuilds the grid lazily through gridImage.
    gridValid_ = false;
    if (main_) main_->update();
}

const QImage& TimeStrip::gridImage() {
    // Rebuilt when marked invalid or when a scroll has moved the view out of the image's window.
    if (!gridValid_ || !gridCoversView()) buildGrid();
    return grid_;
}

bool TimeStrip::gridCoversView() const {
    // An image of the whole content covers any view.
    if (contentWidth_ <= kWholeGridLimit) return true;
    return scrollX_ >= gridOrigin_ && scrollX_ + visibleWidth() <= gridOrigin_ + grid_.width();
}

void TimeStrip::buildGrid() {
    // Marked valid before the early return, so empty content leaves a valid null image that is not
    // rebuilt on every paint.
    gridValid_ = true;
    itemTips_.clear();  // the container gives them again while it draws
    const int w = contentWidth_;
    const int h = contentHeight_;
    if (w <= 0 || h <= 0) {
        grid_ = QImage();
        gridOrigin_ = 0;
        return;
    }
    // Up to kWholeGridLimit the image holds the whole day; deeper zooms keep the view and one view's
    // width on either side, so scrolling rebuilds it only after a view's width.
    int left = 0, right = w;
    // Example: for a content width above the limit, with a 1000-pixel view and scrollX_ 5000, the
    // image spans content x 4000 to 7000, and any scrollX_ from 4000 to 6000 still falls inside
    // it.
    if (w > kWholeGridLimit) {
        const int visible = std::max(1, visibleWidth());
        left = std::max(0, scrollX_ - visible);
        right = std::min(w, scrollX_ + 2 * visible);
    }
    gridOrigin_ = left;
    const int gw = std::max(1, right - left);
    // The image is reallocated only when its size changes; the fill clears a reused one.
    if (grid_.size() != QSize(gw, h)) grid_ = QImage(gw, h, QImage::Format_RGB32);
    grid_.fill(mainBack_);
    QPainter p(&grid_);
    p.translate(-left, 0);  // OnDrawItem paints in content coordinates
    const double cy = cyOneChannel();
    // Checked channels get the selection colour across the image's span, in rows from int(i * cy)
    // to int((i + 1) * cy) - 1, the same rows DrawRect uses.
    for (int i = 0; i < buttonCount(); ++i)
        if (buttons_[static_cast<size_t>(i)]->skinChecked())
            p.fillRect(QRect(QPoint(left, int(i * cy)), QPoint(right - 1, int((i + 1) * cy) - 1)),
                       mainSelect_);
    p.setPen(mainTick_);
    if (w <= kWholeGridLimit) {
        for (int hour = 0; hour < 24; ++hour) {
            // 64-bit arithmetic keeps w * hour from overflowing; width 1200 puts hour 5 at x 250.
            const int x = static_cast<int>(int64_t(w) * hour / 24);
            p.drawLine(x, 0, x, h - 1);
        }
    } else {
        // The grid's lines follow the ruler's labels.
        for (const RulerMark& mark : RulerMarksIn(w, left, right))
            if (mark.height == 12) p.drawLine(mark.x, 0, mark.x, h - 1);
    }
    // Channel separators; i 0 draws the top edge.
    for (int i = 0; i < buttonCount(); ++i) {
        const int y = h * i / buttonCount();
        p.drawLine(left, y, right - 1, y);
    }
    // The content's right and bottom edges; lines outside the image's window are simply clipped.
    p.drawLine(w - 1, 0, w - 1, h - 1);
    p.drawLine(left, h - 1, right - 1, h - 1);
    // OnDrawItem is handled synchronously, so the flag covers all the container's drawing and
    // makes a RedrawItem from that handler do nothing.
    buildingGrid_ = true;
    emit OnDrawItem(&p, cxOneMinute(), cy);
    buildingGrid_ = false;
}

void TimeStrip::setTimeInternal(int second, bool notify) {
    // Seconds are clamped to the day and an unchanged second returns early, so nothing repaints or
    // fires.
    const int t = std::clamp(second, 0, kSecondsPerDay - 1);
    if (t == timeSec_) return;
    // Compared before timeSec_ is overwritten: going from 59 to 60 crosses from minute 0 to 1 and
    // fires OnTimeChanged(1) if notify is set, while 60 to 119 fires nothing.
    const bool minuteChanged = t / 60 != timeSec_ / 60;
    timeSec_ = t;
    if (main_) main_->update();
    if (notify && minuteChanged) emit OnTimeChanged(t / 60);
}

// The minute is clamped to the day first, so minute 90 becomes second 5400.
bool TimeStrip::SetTime(int minute) { return SetTimeSec(std::clamp(minute, 0, kMinutesPerDay - 1) * 60); }

// Setting the time this way never fires OnTimeChanged; it only moves the cursor and scrolls.
bool TimeStrip::SetTimeSec(int second) {
    if (!initialised_) return false;
    if (dragging()) return true;  // the person holding the cursor decides where it is
    setTimeInternal(second, false);
    const int cx = XOfSecond(timeSec_, contentWidth_);
    // Scrolls only as far as needed to bring the cursor into view; the grid window is checked at
    // the next paint.
    const int scroll = ScrollToShow(cx, scrollX_, contentWidth_, visibleWidth());
    if (scroll != scrollX_) {
        scrollX_ = scroll;
        hbar_->setPosition(scrollX_);
        ruler_->update();
        main_->update();
    }
    return true;
}

// The clicked minute and second are both taken from the old width before zooming, so ZoomedScroll
// can keep that minute in view and the cursor lands on the clicked second.
void TimeStrip::zoomAt(int x) {
    const int oldWidth = contentWidth_;
    // Nothing to zoom before any layout has given the content a width.
    if (oldWidth <= 0) return;
    const int minute = MinuteAtClick(x, scrollX_, oldWidth);
    setTimeInternal(SecondAtClick(x, scrollX_, oldWidth), true);
    const int visible = visibleWidth();
    const int newWidth = ZoomedWidth(oldWidth, visible);
    applyView(newWidth, ZoomedScroll(scrollX_, oldWidth, newWidth, minute, visible));
    // Moving the pointer onto the cursor after the zoom lets the next double click zoom in on the
    // same point.
    movePointerOntoCursor();
    emit OnTimeSecChanged(timeSec_);
}

void TimeStrip::applyView(int contentWidth, int scrollX) {
    // Only a width change needs a new grid; a pure scroll is handled by gridCoversView when the
    // main area paints.
    const bool widthChanged = contentWidth != contentWidth_;
    contentWidth_ = contentWidth;
    scrollX_ = ClampScroll(scrollX, contentWidth_, visibleWidth());
    updateScrollBars();
    if (widthChanged) invalidateGrid();
    ruler_->update();
    main_->update();
}

void TimeStrip::wheelAt(int x, int delta, bool zoom) {
    // Ignored before Init, for a zero wheel delta and before the content has a width.
    if (!initialised_ || delta == 0 || contentWidth_ <= 0) return;
    const int visible = visibleWidth();
    if (zoom) {
        const ZoomView view = WheelZoom(contentWidth_, scrollX_, visible, x, delta);
        applyView(view.contentWidth, view.scrollX);
    } else {
        applyView(contentWidth_, WheelScroll(scrollX_, contentWidth_, visible, delta));
    }
}

bool TimeStrip::SetShownSeconds(int seconds) {
    if (!initialised_ || seconds <= 0 || contentWidth_ <= 0) return false;
    const int visible = visibleWidth();
    // The second at the middle of the view stays at the middle after the zoom.
    const int centre = SecondAtClick(visible / 2, scrollX_, contentWidth_);
    const ZoomView view = ZoomToSeconds(seconds, visible, centre, visible / 2);
    applyView(view.contentWidth, view.scrollX);
    return true;
}

void TimeStrip::movePointerOntoCursor() {
    // Best effort: a display server may refuse to move the pointer.
    const int x = XOfSecond(timeSec_, contentWidth_) - scrollX_;
    // Only x moves; the pointer keeps its current height over the main area.
    const QPoint local = main_->mapFromGlobal(QCursor::pos());
    QCursor::setPos(main_->mapToGlobal(QPoint(x, local.y())));
}

void TimeStrip::onButtonCommand(int controlId) {
    // Ids from outside the current buttons map to no button and are ignored.
    const int index = controlId - kFirstButtonId;
    SkinButton* b = button(index);
    if (b == nullptr) return;
    // The grid is rebuilt so the selection tint follows the new check state before the container
    // hears of it.
    invalidateGrid();
    emit OnBtnChecked(index, b->skinChecked());
}

bool TimeStrip::BtnSetText(int index, const QString& text) {
    SkinButton* b = initialised_ ? button(index) : nullptr;
    if (b == nullptr) return false;
    b->setText(text);
    return true;
}

bool TimeStrip::GetBtnChecked(int index) const {
    const SkinButton* b = initialised_ ? button(index) : nullptr;
    return b != nullptr && b->skinChecked();
}

bool TimeStrip::SetBtnChecked(int index, bool checked) {
    SkinButton* b = initialised_ ? button(index) : nullptr;
    if (b == nullptr) return false;
    b->setSkinChecked(checked);
    invalidateGrid();
    return true;
}

bool TimeStrip::SetBtnTooltip(int index, const QString& tip) {
    SkinButton* b = initialised_ ? button(index) : nullptr;
    if (b == nullptr) return false;
    b->setToolTip(tip);
    return true;
}

// Meant for the painter given by OnDrawItem, in content coordinates. With cx 2.0 and cy 20,
// channel 1 from minute 30 to 45 fills (60,20) to (89,39).
void TimeStrip::DrawRect(QPainter* painter, int32_t color, int channel, int beginMinute, int endMinute) {
    if (painter == nullptr) return;
    // The brush colour is converted only when the colour differs from the last call; the initial
    // -1 forces the first conversion.
    if (color != brushColor_) {
        brushColor_ = color;
        brush_ = ColorFromRef(color);
    }
    const double cx = cxOneMinute();
    const double cy = cyOneChannel();
    // The right and bottom edges are excluded: the rectangle covers [begin, end) in both directions.
    const QRect r(QPoint(int(beginMinute * cx), int(channel * cy)),
                  QPoint(int(endMinute * cx) - 1, int((channel + 1) * cy) - 1));
    // A span that rounds to nothing, such as begin equal to end, gives an invalid rectangle and
    // draws nothing.
    if (r.isValid()) painter->fillRect(r, brush_);
}

void TimeStrip::DrawRectSec(QPainter* painter, int32_t color, int channel, int beginSecond, int endSecond) {
    if (painter == nullptr) return;
    if (color != brushColor_) {
        brushColor_ = color;
        brush_ = ColorFromRef(color);
    }
    const double cy = cyOneChannel();
    // Uses the cursor's own second-to-pixel mapping, so bars drawn in seconds line up with the
    // cursor.
    const QRect r(QPoint(XOfSecond(beginSecond, contentWidth_), int(channel * cy)),
                  QPoint(XOfSecond(endSecond, contentWidth_) - 1, int((channel + 1) * cy) - 1));
    if (r.isValid()) painter->fillRect(r, brush_);
}

// Area indexes are those of the timestrip area constants; any other value returns false. Disabling
// the main area also ends a drag through its changeEvent.
bool TimeStrip::EnableCtrl(int area, bool enable) {
    if (!initialised_) return false;
    QWidget* target = nullptr;
    switch (area) {
        case MainArea:
            target = main_;
            break;
        case RulerArea:
            target = ruler_;
            break;
        case ButtonArea:
            target = panel_;
            break;
        case HorzBarArea:
            target = hbar_;
            break;
        case VertBarArea:
            target = vbar_;
            break;
        default:
            return false;
    }
    target->setEnabled(enable);
    return true;
}

// The container's request to redraw the items; it takes effect at the next paint, and not at all
// while the grid is being built.
void TimeStrip::RedrawItem() {
    if (!initialised_) return;
    invalidateGrid();
}

bool TimeStrip::event(QEvent* event) {
    // Only the scroll bars' own event is handled here; everything else goes to QWidget.
    if (event->type() != SkinScrollEvent::eventType()) return QWidget::event(event);
    const auto* scroll = static_cast<SkinScrollEvent*>(event);
    SkinScrollBar* bar = scroll->bar();
    // A position the bar has left since is stale (this control moves the bars itself too).
    if (bar == nullptr || !initialised_ || scroll->position() != bar->position()) return true;
    if (bar == hbar_) {
        // A horizontal scroll only repaints; the main area's paint rebuilds the grid if the view
        // left its window.
        scrollX_ = ClampScroll(scroll->position(), contentWidth_, visibleWidth());
        ruler_->update();
        main_->update();
    } else if (bar == vbar_) {
        // A vertical scroll moves the buttons with the rows; the grid image already spans the full
        // height.
        scrollY_ = ClampScroll(scroll->position(), contentHeight_, main_->height());
        placeButtons();
        main_->update();
    }
    return true;
}

bool TimeStrip::SetItemTip(int channel, int beginSecond, int endSecond, const QString& text) {
    // Items are kept in call order and cleared at the next grid build, so the container must give
    // them again during each OnDrawItem.
    if (!initialised_ || channel < 0 || channel >= buttonCount() || endSecond < beginSecond) return false;
    itemTips_.push_back({channel, beginSecond, endSecond, text});
    return true;
}

bool TimeStrip::SetLegend(const QString& text) {
    if (!initialised_) return false;
    // The legend shows over the whole control and over the button panel.
    setToolTip(text);
    panel_->setToolTip(text);
    return true;
}

QString TimeStrip::itemTipAt(QPoint point) const {
    // No tip before Init, without content or for points left of or above the area.
    if (!initialised_ || contentWidth_ <= 0 || point.x() < 0 || point.y() < 0) return {};
    const double cy = cyOneChannel();
    if (cy <= 0) return {};
    // The point is moved into content coordinates: y 10 with scrollY_ 40 and rows of 24 gives
    // channel 2.
    const int channel = static_cast<int>((point.y() + scrollY_) / cy);
    const int first = SecondAtClick(point.x(), scrollX_, contentWidth_);
    // The seconds covered by the pixel at x, at least one, so at a zoom where one pixel spans many
    // seconds any item touching that pixel matches.
    const int last = std::max(first, SecondAtClick(point.x() + 1, scrollX_, contentWidth_) - 1);
    // The fixed zoom levels (up to 4 pixels a minute) show whole minutes.
    const bool wholeMinutes = cxOneMinute() <= 4.0;
    // The item drawn last lies on top.
    for (auto tip = itemTips_.rbegin(); tip != itemTips_.rend(); ++tip)
        if (tip->channel == channel && ItemUnder(first, last, tip->beginSecond, tip->endSecond, wholeMinutes))
            return tip->text;
    return {};
}

QString TimeStrip::rulerTipAt(int x) const {
    // No text before Init or while the content has no width.
    if (!initialised_ || contentWidth_ <= 0) return {};
    return ClockText(SecondAtClick(x, scrollX_, contentWidth_));
}

void TimeStrip::wheelEvent(QWheelEvent* event) {
    // Before Init the base class handles the wheel.
    if (!initialised_ || !main_) return QWidget::wheelEvent(event);
    const int scroll =
        ChannelWheelScroll(scrollY_, contentHeight_, main_->height(), buttonHeight_, event->angleDelta().y());
    event->accept();
    // The event stays accepted even when already at an end, so it does not pass on to the parent.
    if (scroll == scrollY_) return;
    scrollY_ = scroll;
    updateScrollBars();
    placeButtons();
    main_->update();
}

void TimeStrip::paintEvent(QPaintEvent*) {
    // Without a background image the control draws nothing itself; the areas cover their own
    // rectangles.
    if (back_.isNull()) return;
    QPainter p(this);
    p.drawImage(0, 0, back_);
}

}  // namespace kestrel
