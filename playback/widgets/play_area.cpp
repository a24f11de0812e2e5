#include "play_area.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QPainter>

#include <cstdlib>
#include <cstring>

#include "record_rules.h"
#include "window_message.h"

namespace kestrel {
namespace {

QPointer<PlayArea>& SharedActivePane() {
    static QPointer<PlayArea> pane;
    return pane;
}

struct ImageCallbacks {
    ImageCallback adjust = nullptr;
    ImageCallback search = nullptr;
};

ImageCallbacks& SharedImageCallbacks() {
    static ImageCallbacks callbacks;
    return callbacks;
}

}  // namespace

PlayArea::PlayArea(QWidget* parent, std::unique_ptr<PlayChannel> channel)
    : ZoomTracker(parent), channel_(channel ? std::move(channel) : std::make_unique<PlayChannel>()) {
    hide();
    setFrameStyle(QFrame::Panel | QFrame::Sunken);  // the sunken edge makes the client area smaller
    setLineWidth(1);
    setAttribute(Qt::WA_OpaquePaintEvent);
    if (!SharedActivePane()) SharedActivePane() = this;
    Init(kMinimumWidth, kMinimumHeight);

    surface_.context = this;
    surface_.querySize = &PlayArea::QuerySize;
    surface_.presentPicture = &PlayArea::PresentPicture;
    // The decode thread reports the end or beginning of the file as a message to this pane.
    channel_->SetRecordEndHandler([this](int32_t direction) {
        QCoreApplication::postEvent(this, new RecordEndMessage(direction));
    });
}

PlayArea::~PlayArea() {
    // The decode thread ends before the pane goes, so it never presents to or posts at a dead pane.
    channel_->Destroy();
}

void PlayArea::SetIndex(int index) {
    index_ = index;
    setObjectName(QStringLiteral("pane%1").arg(index));
}

void PlayArea::SetBackground(const QBrush& brush) {
    background_ = brush;
    update();
}

void PlayArea::SetIdlePicture(const QImage& picture) {
    idlePicture_ = picture;
    update();
}

PlayArea* PlayArea::ActivePane() { return SharedActivePane(); }

void PlayArea::SetImageCallbacks(ImageCallback adjust, ImageCallback search) {
    SharedImageCallbacks() = ImageCallbacks{adjust, search};
}

QImage PlayArea::PresentedPicture() const {
    std::lock_guard lock(pictureMutex_);
    return presented_;
}

bool PlayArea::IsFileOpen() { return channel_->IsFileOpen(); }

bool PlayArea::OwnerPlaying() const {
    if (owner_ == nullptr) return false;
    const int state = owner_->PlayState();
    return state == int(PlayMode::Play) || state == int(PlayMode::FastForward) ||
           state == int(PlayMode::FastBackward);
}

void PlayArea::RequestRepaint() {
    QMetaObject::invokeMethod(this, [this] { update(); }, Qt::QueuedConnection);
}

void PlayArea::BindChannel(ChannelRecord* record) {
    ChannelRecord* old = bound_.load();
    if (record != old) {
        CloseFile();  // under the old channel number
        currentNode_ = nullptr;
        if (record != nullptr) channel_->SetChannelNumber(static_cast<int32_t>(record->Number()));
    }
    bound_ = record;
    if (record == nullptr) {
        CloseFile();
        currentNode_ = nullptr;
    }
    lastFinished_.reset();
    Reset(false);
    channel_->SetZoomRect(nullptr);
}

int PlayArea::OpenFile(const char* path) {
    if (path == nullptr || *path == '\0') {
        CloseFile();
        return 0;
    }
    if (IsFileOpen()) {
        // File names are compared exactly: a.mp4 and A.mp4 are two files here.
        if (OpenPath() == path) return 1;
        CloseFile();
    }
    channel_->CloseFile();
    if (!channel_->OpenFile(path)) return 0;
    {
        std::lock_guard lock(pathMutex_);
        openPath_ = path;
    }
    if (imageAdjust_) channel_->SetImageCallback1(SharedImageCallbacks().adjust, nullptr);
    if (motionSearch_) channel_->SetImageCallback2(SharedImageCallbacks().search, nullptr);
    ApplyMode();
    return 1;
}

int PlayArea::OpenItem(ListNode* node) {
    ChannelRecord* bound = bound_.load();
    const RecordItem* item = bound ? ChannelRecord::ItemOf(node) : nullptr;
    if (item == nullptr) {
        CloseFile();
        return 0;
    }
    if (OpenFile(item->path) == 0) return 0;
    currentNode_ = node;
    return 1;
}

void PlayArea::CloseFile() {
    if (!IsFileOpen()) return;
    currentNode_ = nullptr;
    channel_->SetImageCallback1(nullptr, nullptr);
    channel_->SetImageCallback2(nullptr, nullptr);
    channel_->CloseFile();
    {
        std::lock_guard lock(pathMutex_);
        openPath_.clear();
    }
    {
        std::lock_guard lock(pictureMutex_);
        presented_ = QImage();
    }
    if (owner_ != nullptr && !OwnerPlaying()) RequestRepaint();
}

int PlayArea::SeekInFile(const SystemTime& time) {
    if (!IsFileOpen()) return 0;
    const SystemTime at{time.year, time.month, 0, time.day, time.hour, time.minute, time.second, 0};
    return channel_->SeekToTime(at) ? 1 : 0;
}

int PlayArea::SeekTo(uint16_t year, uint16_t month, uint16_t day, uint16_t hour, uint16_t minute,
                     uint16_t second) {
    ChannelRecord* bound = bound_.load();
    if (bound == nullptr) {
        CloseFile();
        return 0;
    }
    OpenItem(bound->FindItemAt(year, month, day, hour, minute, second));
    return SeekInFile(SystemTime{year, month, 0, day, hour, minute, second, 0});
}

void PlayArea::PlayFrom(const SystemTime& time, PlayMode mode) {
    ChannelRecord* bound = bound_.load();
    if (bound == nullptr || IsFileOpen()) return;
    const int t = SecondsOfDay(time);
    if (mode == PlayMode::FrameBackward || mode == PlayMode::FastBackward) {
        for (ListNode* node = bound->FindDayTail(time.year, time.month, time.day); node;
             node = ChannelRecord::Prev(node)) {
            const RecordItem* item = ChannelRecord::ItemOf(node);
            if (SecondsOfDay(item->begin) > t) continue;
            if (t <= SecondsOfDay(item->end) && OpenItem(node)) {
                channel_->SeekLast();
                SetPlayMode(mode);
            }
            return;
        }
        return;
    }
    for (ListNode* node = bound->FindDayHead(time.year, time.month, time.day); node;
         node = ChannelRecord::Next(node)) {
        const RecordItem* item = ChannelRecord::ItemOf(node);
        if (SecondsOfDay(item->begin) > t) return;
        if (SecondsOfDay(item->end) < t || IsLastFinished(*item)) continue;
        // The file plays from its beginning, not from t.
        if (OpenItem(node)) SetPlayMode(mode);
        return;
    }
}

bool PlayArea::IsLastFinished(const RecordItem& item) const {
    return lastFinished_ && DateKey(lastFinished_->begin) == DateKey(item.begin) &&
           SecondsOfDay(lastFinished_->begin) == SecondsOfDay(item.begin) && lastFinished_->Path() == item.Path();
}

void PlayArea::SetPlayMode(PlayMode mode) {
    pendingMode_ = static_cast<int>(mode);
    ApplyMode();
}

void PlayArea::ApplyMode() {
    switch (pendingMode_.load()) {
        case int(PlayMode::Play): channel_->Play(); break;
        case int(PlayMode::Stop): channel_->Stop(); break;
        case int(PlayMode::FrameForward): channel_->FrameForward(); break;
        case int(PlayMode::FrameBackward): channel_->FrameBackward(); break;
        case int(PlayMode::FastForward): channel_->FastForward(); break;
        case int(PlayMode::FastBackward): channel_->FastBackward(); break;
        default: break;
    }
    if (owner_ != nullptr) channel_->SetSpeed(owner_->CurrentViewSpeed());
    if (SharedActivePane() == this) MakeActive();  // the channel may have been re-created
    pendingMode_ = -1;
}

void PlayArea::SetSpeed(double factor) { channel_->SetSpeed(factor); }

bool PlayArea::GetCurrentTime(SystemTime* time) {
    if (!IsFileOpen()) return false;
    return channel_->GetCurrentTime(time);
}

bool PlayArea::SaveSnapshot(const char* path) { return channel_->SaveImage(path); }

std::string PlayArea::OpenPath() const {
    std::lock_guard lock(pathMutex_);
    return openPath_;
}

std::string PlayArea::GetCurrentRecordPath() const {
    const RecordItem* item = CurrentItem();
    return item ? std::string(item->Path()) : std::string();
}

void PlayArea::EnableImageAdjust(bool enable) {
    if (enable == imageAdjust_) return;
    imageAdjust_ = enable;
    channel_->SetImageCallback1(enable ? SharedImageCallbacks().adjust : nullptr, nullptr);
}

void PlayArea::EnableMotionSearch(bool enable) {
    if (enable == motionSearch_) return;
    motionSearch_ = enable;
    channel_->SetImageCallback2(enable ? SharedImageCallbacks().search : nullptr, nullptr);
}

void PlayArea::MakeActive() {
    channel_->MakeAudioChannel();
    SharedActivePane() = this;
}

void PlayArea::OnRecordEnd(int direction) {
    if (direction == 1 && owner_ != nullptr && owner_->PlayState() == int(PlayMode::FastBackward)) return;
    ChannelRecord* bound = bound_.load();
    ListNode* finished = currentNode_.load();
    const RecordItem* finishedItem = ChannelRecord::ItemOf(finished);
    if (bound != nullptr) {
        if (finishedItem != nullptr && owner_ != nullptr) owner_->ItemFinished(this, *finishedItem);
        lastFinished_ = finishedItem ? std::optional<RecordItem>(*finishedItem) : std::nullopt;
    }
    CloseFile();
    if (bound == nullptr || finishedItem == nullptr) return;

    const int state = owner_ ? owner_->PlayState() : -1;
    if (direction == 1) {
        ListNode* next = ChannelRecord::Next(finished);
        const RecordItem* nextItem = ChannelRecord::ItemOf(next);
        if (nextItem && std::abs(SecondsOfDay(nextItem->begin) - SecondsOfDay(finishedItem->end)) <
                            kContinuationGapSeconds) {
            if (OpenItem(next)) {
                pendingMode_ = state;
                ApplyMode();
            }
        }
    } else {
        ListNode* previous = ChannelRecord::Prev(finished);
        const RecordItem* previousItem = ChannelRecord::ItemOf(previous);
        if (previousItem && std::abs(SecondsOfDay(finishedItem->begin) - SecondsOfDay(previousItem->end)) <
                                kContinuationGapSeconds) {
            if (OpenItem(previous)) {
                channel_->SeekLast();
                pendingMode_ = state;
                ApplyMode();
            }
        }
    }
}

bool PlayArea::GetVideoSize(int& width, int& height) {
    int32_t w = 0, h = 0;
    if (!channel_->GetVideoSize(&w, &h)) return false;
    width = w;
    height = h;
    return true;
}

void PlayArea::ApplyZoom(bool zoomed, const ZoomRect& rect) {
    if (!IsFileOpen()) return;
    const DplayRect source{rect.left, rect.top, rect.right, rect.bottom};
    channel_->SetZoomRect(zoomed ? &source : nullptr);
    channel_->RenderCurrent();  // from the decoded picture, also while paused
}

bool PlayArea::event(QEvent* event) {
    if (event->type() == static_cast<QEvent::Type>(kPaneRecordEnd)) {
        OnRecordEnd(static_cast<RecordEndMessage*>(event)->Direction());
        return true;
    }
    return ZoomTracker::event(event);
}

int32_t PlayArea::QuerySize(void* context, int32_t* width, int32_t* height) {
    auto* pane = static_cast<PlayArea*>(context);
    *width = pane->surfaceWidth_.load();
    *height = pane->surfaceHeight_.load();
    return *width > 0 && *height > 0;
}

void PlayArea::PresentPicture(void* context, const uint8_t* pixels, int32_t width, int32_t height,
                              int32_t pitch) {
    auto* pane = static_cast<PlayArea*>(context);
    QImage picture(width, height, QImage::Format_RGB32);  // B, G, R, x in memory
    for (int32_t y = 0; y < height; ++y)
        std::memcpy(picture.scanLine(y), pixels + static_cast<std::ptrdiff_t>(y) * pitch, std::size_t(width) * 4);
    {
        std::lock_guard lock(pane->pictureMutex_);
        pane->presented_ = std::move(picture);
    }
    // The newest picture wins; the GUI thread is woken once.
    if (!pane->repaintPending_.exchange(true)) {
        QMetaObject::invokeMethod(
            pane,
            [pane] {
                pane->repaintPending_ = false;
                pane->update();
            },
            Qt::QueuedConnection);
    }
}

void PlayArea::paintEvent(QPaintEvent*) {
    if (channel_->State() == PlayMode::Closed) channel_->Create(&surface_);  // the first paint creates it
    QPainter painter(this);
    const QRect client = contentsRect();
    const QImage picture = PresentedPicture();
    if (IsFileOpen() && !picture.isNull()) {
        painter.drawImage(client, picture);
    } else if (!IsFileOpen() && bound_.load() == nullptr && !idlePicture_.isNull()) {
        painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
        painter.drawImage(client, idlePicture_);
    } else {
        painter.fillRect(client, background_);
    }
    drawFrame(&painter);
}

void PlayArea::resizeEvent(QResizeEvent* event) {
    ZoomTracker::resizeEvent(event);
    surfaceWidth_ = contentsRect().width();
    surfaceHeight_ = contentsRect().height();
    if (IsFileOpen()) channel_->RenderCurrent();  // a picture of the new size
}

void PlayArea::mousePressEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    if (event->button() == Qt::LeftButton) {
        MakeActive();
        TrackLeftDown(event->buttons(), at);
    } else if (event->button() == Qt::RightButton && bound_.load() && IsFileOpen()) {
        TrackRightDown(event->buttons(), at);
    }
    event->accept();
}

void PlayArea::mouseReleaseEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    if (event->button() == Qt::LeftButton) {
        TrackLeftUp(event->buttons(), at);
    } else if (event->button() == Qt::RightButton && bound_.load()) {
        TrackRightUp(event->buttons(), at);
    }
    event->accept();
}

void PlayArea::mouseMoveEvent(QMouseEvent* event) {
    if (bound_.load()) TrackMouseMove(event->buttons(), event->position().toPoint());
    event->accept();
}

void PlayArea::mouseDoubleClickEvent(QMouseEvent* event) {
    // Consumed here either way: a double-click on an unbound pane never reaches the main window.
    event->accept();
    if (event->button() != Qt::LeftButton || owner_ == nullptr || bound_.load() == nullptr) return;
    if (QObject* target = owner_->MessageTarget())
        QCoreApplication::postEvent(target, new PaneDoubleClickMessage(index_));
}

}  // namespace kestrel
