/*
 * Implements the video pane. The decode thread presents pictures through the surface callbacks
 * into a pair of QImages guarded by pictureMutex_, and the GUI thread paints the newest after one
 * queued OnPictureReady. Every change of the open file takes fileMutex_, and the *Locked helpers
 * expect it to be held. The active pane, the stretch flag and the hook registry with its list of
 * live panes are program-wide statics. At a file's end the decode thread posts a RecordEndMessage;
 * OnRecordEnd tells the owner, closes the file and opens an adjacent recording that continues
 * within the gap.
 */
#include "play_area.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QThread>
#include <QWheelEvent>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "pane_feedback.h"
#include "record_rules.h"
#include "window_message.h"

namespace kestrel {
namespace {

// GUI thread only.
QPointer<PlayArea>& SharedActivePane() {
    // Being a QPointer, it reads as null once the active pane is destroyed, so ActivePane never
    // returns a dead pane.
    static QPointer<PlayArea> pane;
    return pane;
}

// The hooks of SetImageCallbacks and the panes that may have them installed.
struct HookRegistry {
    std::mutex mutex;
    ImageCallback adjust = nullptr;
    ImageCallback search = nullptr;
    // Every pane between its constructor and destructor, both of which change the list under the
    // mutex.
    std::vector<PlayArea*> panes;
};

HookRegistry& Hooks() {
    static HookRegistry registry;
    return registry;
}

std::atomic<bool>& SharedStretch() {
    // Atomic because PictureArea reads it from whichever thread calls UpdateSurfaceSize.
    static std::atomic<bool> stretch{false};
    return stretch;
}

}  // namespace

PlayArea::PlayArea(QWidget* parent, std::unique_ptr<PlayChannel> channel)
    : ZoomTracker(parent), channel_(channel ? std::move(channel) : std::make_unique<PlayChannel>()) {
    hide();
    setFrameStyle(QFrame::Panel | QFrame::Sunken);  // the sunken edge makes the client area smaller
    setLineWidth(1);
    // Each paint covers the whole client area with the picture, the idle picture or the
    // background, so Qt need not clear it first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // The first pane constructed becomes active, so an active pane exists as soon as any pane
    // does.
    if (!SharedActivePane()) {
        SharedActivePane() = this;
        active_ = true;
    }
    Init(kMinimumWidth, kMinimumHeight);

    // The callbacks cast the context back to this pane; they can run on the decode thread.
    surface_.context = this;
    surface_.querySize = &PlayArea::QuerySize;
    surface_.presentPicture = &PlayArea::PresentPicture;
    // The decode thread reports the end or beginning of the file as a message to this pane.
    channel_->SetRecordEndHandler([this](int32_t direction) {
        // This runs on the decode thread. The serial is stored before the message is posted, so
        // OnRecordEnd can compare it with the channel's serial at that moment and drop an end that
        // a later open, close or seek made stale.
        endSerial_ = channel_->EndSerial();
        QCoreApplication::postEvent(this, new RecordEndMessage(direction));
    });
    HookRegistry& hooks = Hooks();
    std::lock_guard lock(hooks.mutex);
    // Once registered, the pane receives hook changes from SetImageCallbacks and size updates from
    // SetStretchToPane.
    hooks.panes.push_back(this);
}

PlayArea::~PlayArea() {
    {
        HookRegistry& hooks = Hooks();
        std::lock_guard lock(hooks.mutex);
        // Removed first, so no hook install or stretch update reaches a pane being destroyed.
        std::erase(hooks.panes, this);
    }
    // The decode thread ends before the pane goes, so it never presents to or posts at a dead pane.
    channel_->Destroy();
}

void PlayArea::SetIndex(int index) {
    index_ = index;
    // For example, index 3 gives the object name "pane3".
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

void PlayArea::SetStretchToPane(bool stretch) {
    // exchange returns the previous value. Setting the value already in force touches no pane.
    if (SharedStretch().exchange(stretch) == stretch) return;
    std::vector<PlayArea*> panes;
    {
        HookRegistry& hooks = Hooks();
        std::lock_guard lock(hooks.mutex);
        // The list is copied so that the panes are updated after the registry lock is released.
        panes = hooks.panes;
    }
    for (PlayArea* pane : panes) {
        pane->UpdateSurfaceSize(false);
        pane->update();
    }
}

bool PlayArea::StretchToPane() { return SharedStretch().load(); }

QRect PlayArea::PictureArea() const {
    const QRect client = contentsRect();
    if (SharedStretch().load()) return client;
    // The fitted rectangle is relative to the client area, so the client's offset is added back.
    const ZoomRect fit = AspectFitRect(pictureWidth_, pictureHeight_, sarNumerator_, sarDenominator_,
                                       client.width(), client.height());
    return QRect(client.left() + fit.left, client.top() + fit.top, fit.Width(), fit.Height());
}

void PlayArea::UpdatePictureShape() {
    int32_t width = 0, height = 0, numerator = 1, denominator = 1;
    // With no size known, the previous shape is kept.
    if (!channel_->GetVideoSize(&width, &height)) return;
    // An unknown aspect counts as square samples, 1:1.
    if (!channel_->GetSampleAspect(&numerator, &denominator)) numerator = denominator = 1;
    // An unchanged shape leaves the surface alone, so a stream of same-shaped pictures never
    // resizes it.
    if (width == pictureWidth_ && height == pictureHeight_ && numerator == sarNumerator_ &&
        denominator == sarDenominator_)
        return;
    pictureWidth_ = width;
    pictureHeight_ = height;
    sarNumerator_ = numerator;
    sarDenominator_ = denominator;
    UpdateSurfaceSize(false);
}

void PlayArea::UpdateSurfaceSize(bool renderAlways) {
    const QRect area = PictureArea();
    // Each exchange stores the new size and reports whether that dimension differed. Both always
    // run, so the atomics always hold the current area.
    const bool widthChanged = surfaceWidth_.exchange(area.width()) != area.width();
    const bool heightChanged = surfaceHeight_.exchange(area.height()) != area.height();
    const bool changed = widthChanged || heightChanged;
    // A picture of the new size: at once for a resize, and for a new shape while halted; a playing
    // channel's next picture comes at the new size anyway (and a repaint would run the adjust hook again).
    const PlayMode state = channel_->State();
    const bool playing =
        state == PlayMode::Play || state == PlayMode::FastForward || state == PlayMode::FastBackward;
    // For example, a resize renders at once even while playing. A new shape renders only while the
    // channel is not in Play, FastForward or FastBackward. Nothing renders without an open file.
    if ((renderAlways || (changed && !playing)) && IsFileOpen()) channel_->RenderCurrent();
}

void PlayArea::SetImageCallbacks(ImageCallback adjust, ImageCallback search) {
    HookRegistry& hooks = Hooks();
    std::lock_guard lock(hooks.mutex);
    hooks.adjust = adjust;
    hooks.search = search;
    // Panes that have neither hook enabled keep their channel's slots untouched.
    for (PlayArea* pane : hooks.panes) pane->InstallHooks(adjust, search);
}

ImageCallback PlayArea::AdjustHook() {
    HookRegistry& hooks = Hooks();
    std::lock_guard lock(hooks.mutex);
    return hooks.adjust;
}

ImageCallback PlayArea::SearchHook() {
    HookRegistry& hooks = Hooks();
    std::lock_guard lock(hooks.mutex);
    return hooks.search;
}

void PlayArea::SetSearchCallback(ImageCallback search) {
    HookRegistry& hooks = Hooks();
    std::lock_guard lock(hooks.mutex);
    // Setting the hook already installed does nothing.
    if (hooks.search == search) return;
    hooks.search = search;
    for (PlayArea* pane : hooks.panes)
        if (pane->motionSearch_.load()) pane->channel_->SetImageCallback2(search, pane);
}

// Registry lock held. Slots of hooks that are not enabled are left alone.
void PlayArea::InstallHooks(ImageCallback adjust, ImageCallback search) {
    if (imageAdjust_.load()) channel_->SetImageCallback1(adjust, this);
    if (motionSearch_.load()) channel_->SetImageCallback2(search, this);
}

void PlayArea::EnableImageAdjust(bool enable) {
    HookRegistry& hooks = Hooks();
    std::lock_guard lock(hooks.mutex);
    // exchange returns the old flag, and an unchanged flag leaves the channel alone. Disabling
    // clears both the slot and its user pointer.
    if (imageAdjust_.exchange(enable) == enable) return;
    channel_->SetImageCallback1(enable ? hooks.adjust : nullptr, enable ? this : nullptr);
}

void PlayArea::EnableMotionSearch(bool enable) {
    HookRegistry& hooks = Hooks();
    std::lock_guard lock(hooks.mutex);
    if (motionSearch_.exchange(enable) == enable) return;
    channel_->SetImageCallback2(enable ? hooks.search : nullptr, enable ? this : nullptr);
}

void PlayArea::RenderCurrent() {
    if (IsFileOpen()) channel_->RenderCurrent();
}

QImage PlayArea::PresentedPicture() const {
    std::lock_guard lock(pictureMutex_);
    // A copy of its own: the decode thread writes the next picture into the buffer of an earlier one once
    // no copy of it is left, and a shared copy read on another thread would race with that write.
    return presented_.copy();
}

qint64 PlayArea::PresentedPictureKey() const {
    std::lock_guard lock(pictureMutex_);
    return presented_.cacheKey();
}

QImage PlayArea::PictureToPaint() const {
    std::lock_guard lock(pictureMutex_);
    // This returns a shared reference without a deep copy. While the painter holds it the image is
    // not detached, so PresentPicture allocates a fresh buffer instead of writing into it.
    return presented_;
}

bool PlayArea::IsFileOpen() { return channel_->IsFileOpen(); }

bool PlayArea::OwnerPlaying() const {
    PlayAreaOwner* owner = owner_.load();
    // A pane without an owner counts as not playing.
    if (owner == nullptr) return false;
    const int state = owner->PlayState();
    return state == int(PlayMode::Play) || state == int(PlayMode::FastForward) ||
           state == int(PlayMode::FastBackward);
}

// Queued, so a call from any thread repaints on the pane's own thread.
void PlayArea::RequestRepaint() { QMetaObject::invokeMethod(this, "update", Qt::QueuedConnection); }

void PlayArea::BindChannel(ChannelRecord* record) {
    {
        // Taking the file lock waits out any SeekTo that another thread is running on the previous
        // record.
        std::lock_guard lock(fileMutex_);
        ChannelRecord* old = bound_.load();
        if (record != old) {
            // Binding the same record again keeps the open file and its current item.
            CloseFileLocked();  // under the old channel number
            currentItem_.reset();
            if (record != nullptr) channel_->SetChannelNumber(static_cast<int32_t>(record->Number()));
        }
        bound_ = record;
        // Unbinding closes the file, even when the pane was already unbound.
        if (record == nullptr) {
            CloseFileLocked();
            currentItem_.reset();
        }
        // Cleared so that PlayFrom on the new binding may open any recording, including one that
        // just finished.
        lastFinished_.reset();
    }
    Reset(false);
    // The channel drops its zoom rectangle, so the new binding starts unzoomed.
    channel_->SetZoomRect(nullptr);
}

int PlayArea::OpenFile(const char* path) {
    std::lock_guard lock(fileMutex_);
    return OpenFileLocked(path);
}

int PlayArea::OpenFileLocked(const char* path) {
    // A null or empty path closes any open file and reports failure (0).
    if (path == nullptr || *path == '\0') {
        CloseFileLocked();
        return 0;
    }
    if (channel_->IsFileOpen()) {
        // File names are compared exactly: a.mp4 and A.mp4 are two files here.
        if (openPath_ == path) return 1;
        CloseFileLocked();
    }
    channel_->CloseFile();
    if (!channel_->OpenFile(path)) return 0;
    openPath_ = path;
    // No mode command is given, but the owner's speed and, on the active pane, the audio are
    // applied to the newly opened file.
    ApplyMode(std::nullopt);
    return 1;
}

int PlayArea::OpenItem(ListNode* node) {
    std::lock_guard lock(fileMutex_);
    // An unbound pane opens nothing and closes its file.
    const RecordItem* item = bound_.load() ? ChannelRecord::ItemOf(node) : nullptr;
    if (item == nullptr) {
        CloseFileLocked();
        return 0;
    }
    return OpenRecordLocked(*item);
}

int PlayArea::OpenRecordLocked(const RecordItem& item) {
    if (OpenFileLocked(item.path) == 0) return 0;
    // Set after the open, because closing the previous file inside OpenFileLocked resets
    // currentItem_.
    currentItem_ = item;
    return 1;
}

void PlayArea::CloseFile() {
    std::lock_guard lock(fileMutex_);
    CloseFileLocked();
}

void PlayArea::CloseFileLocked() {
    // With no file open, nothing changes and no repaint is queued.
    if (!channel_->IsFileOpen()) return;
    currentItem_.reset();
    channel_->CloseFile();
    openPath_.clear();
    {
        std::lock_guard lock(pictureMutex_);
        // Dropping the picture makes paint show the background or notice, and makes GetPictureTime
        // return false.
        presented_ = QImage();
    }
    if (owner_.load() != nullptr && !OwnerPlaying()) RequestRepaint();
}

int PlayArea::SeekInFile(const SystemTime& time) {
    std::lock_guard lock(fileMutex_);
    return SeekInFileLocked(time);
}

int PlayArea::SeekInFileLocked(const SystemTime& time) {
    if (!channel_->IsFileOpen()) return 0;
    // The day of week and the sub-second field are zeroed, so the seek goes to a whole second.
    const SystemTime at{time.year, time.month, 0, time.day, time.hour, time.minute, time.second, 0};
    return channel_->SeekToTime(at) ? 1 : 0;
}

int PlayArea::SeekTo(uint16_t year, uint16_t month, uint16_t day, uint16_t hour, uint16_t minute,
                     uint16_t second) {
    std::lock_guard lock(fileMutex_);
    const SystemTime at{year, month, 0, day, hour, minute, second, 0};
    // Opening and seeking happen under one hold of the lock, so no other thread's file change
    // falls between them.
    if (!OpenCoveringLocked(at)) return 0;
    return SeekInFileLocked(at);
}

bool PlayArea::OpenCoveringLocked(const SystemTime& time) {
    ChannelRecord* bound = bound_.load();
    const std::optional<RecordItem> item =
        bound != nullptr ? bound->ItemAt(time.year, time.month, time.day, time.hour, time.minute, time.second)
                         : std::nullopt;
    if (!item) {
        CloseFileLocked();
        return false;
    }
    // The opening result is judged by whether a file is open afterwards. A covering recording
    // whose path is already open stays open as it is.
    OpenRecordLocked(*item);
    return channel_->IsFileOpen();
}

int PlayArea::SeekToPicture(const SystemTime& time) {
    std::lock_guard lock(fileMutex_);
    if (!OpenCoveringLocked(time)) return 0;
    SystemTime at = time;
    // Unlike SeekInFile, this keeps the milliseconds and zeroes only the day of week.
    at.dayOfWeek = 0;
    return channel_->SeekToPicture(at) ? 1 : 0;
}

bool PlayArea::GetPictureTime(SystemTime* time, int* frameInSecond) {
    {
        std::lock_guard lock(pictureMutex_);
        // With no picture presented, for example right after opening, the pane reports no time
        // even though a file is open.
        if (presented_.isNull()) return false;
    }
    return channel_->GetPictureTime(time, frameInSecond);
}

bool PlayArea::WaitUntilHalted(std::chrono::milliseconds timeout) {
    return channel_->WaitUntilHalted(timeout);
}

void PlayArea::PlayFrom(const SystemTime& time, PlayMode mode) {
    std::lock_guard lock(fileMutex_);
    ChannelRecord* bound = bound_.load();
    // A pane that already has a file open is left alone.
    if (bound == nullptr || channel_->IsFileOpen()) return;
    const int t = SecondsOfDay(time);
    const std::vector<RecordItem> items = bound->DayItems(time.year, time.month, time.day);
    // Backward modes scan from the latest recording and take the first that begins at or before t.
    // It is opened at its end only if t also falls within it. For example, with recordings
    // 10:00–10:05 and 10:10–10:15, t = 10:12 opens the second at its end, while t = 10:07 stops at
    // the first and opens nothing.
    if (mode == PlayMode::FrameBackward || mode == PlayMode::FastBackward || mode == PlayMode::StepBackward) {
        for (auto item = items.rbegin(); item != items.rend(); ++item) {
            if (SecondsOfDay(item->begin) > t) continue;
            if (t <= SecondsOfDay(item->end) && OpenRecordLocked(*item)) {
                channel_->SeekLast();
                ApplyMode(mode);
            }
            return;
        }
        return;
    }
    for (const RecordItem& item : items) {
        // The forward scan stops at the first recording beginning after t. It skips recordings
        // that ended before t and the one that last finished, so a file that just ended is not
        // opened again.
        if (SecondsOfDay(item.begin) > t) return;
        if (SecondsOfDay(item.end) < t || IsLastFinished(item)) continue;
        // The file plays from its beginning, not from t.
        if (OpenRecordLocked(item)) ApplyMode(mode);
        return;
    }
}

// File lock held.
bool PlayArea::IsLastFinished(const RecordItem& item) const {
    // A recording is the one that last finished when its date, its starting second and its path
    // all match.
    return lastFinished_ && DateKey(lastFinished_->begin) == DateKey(item.begin) &&
           SecondsOfDay(lastFinished_->begin) == SecondsOfDay(item.begin) &&
           lastFinished_->Path() == item.Path();
}

void PlayArea::SetPlayMode(PlayMode mode) { ApplyMode(mode); }

void PlayArea::ApplyMode(std::optional<PlayMode> mode) {
    // With no mode given, the Closed case applies and no command is sent.
    switch (mode.value_or(PlayMode::Closed)) {
        case PlayMode::Play:
            channel_->Play();
            break;
        case PlayMode::Stop:
            channel_->Stop();
            break;
        case PlayMode::FrameForward:
            channel_->FrameForward();
            break;
        case PlayMode::FrameBackward:
            channel_->FrameBackward();
            break;
        case PlayMode::FastForward:
            channel_->FastForward();
            break;
        case PlayMode::FastBackward:
            channel_->FastBackward();
            break;
        case PlayMode::StepForward:
            channel_->StepForward();
            break;
        case PlayMode::StepBackward:
            channel_->StepBackward();
            break;
        case PlayMode::Closed:
        case PlayMode::Idle:
            break;
    }
    // The owner's speed is applied after every mode command, since the mode command comes first.
    if (PlayAreaOwner* owner = owner_.load()) channel_->SetSpeed(owner->CurrentViewSpeed());
    if (active_.load()) channel_->MakeAudioChannel();  // the channel may have been re-created
}

void PlayArea::SetSpeed(double factor) { channel_->SetSpeed(factor); }

bool PlayArea::GetCurrentTime(SystemTime* time) {
    if (!IsFileOpen()) return false;
    return channel_->GetCurrentTime(time);
}

std::string PlayArea::GetCurrentRecordPath() const {
    std::lock_guard lock(fileMutex_);
    return currentItem_ ? std::string(currentItem_->Path()) : std::string();
}

bool PlayArea::SaveSnapshot(const char* path) { return channel_->SaveImage(path); }

void PlayArea::MakeActive() {
    // From another thread, the request is queued by name to run on the pane's thread.
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(this, "MakeActiveHere", Qt::QueuedConnection);
        return;
    }
    MakeActiveHere();
}

void PlayArea::MakeActiveHere() {
    channel_->MakeAudioChannel();
    PlayArea* previous = SharedActivePane();
    if (previous != nullptr && previous != this) {
        // The previous pane loses its flag, so its next paint draws no outline.
        previous->active_ = false;
        previous->update();  // its outline goes
    }
    active_ = true;
    SharedActivePane() = this;
    update();
}

// File lock held (the record's lists are read as copies under its own lock).
std::optional<RecordItem> PlayArea::Continuation(ChannelRecord* bound,
                                                 const std::optional<RecordItem>& finished,
                                                 int direction) const {
    if (bound == nullptr || !finished) return std::nullopt;
    // Direction 1 asks for the following recording; any other direction asks for the preceding
    // one.
    const std::optional<RecordItem> neighbour = bound->Adjacent(*finished, direction == 1 ? 1 : 0);
    if (!neighbour) return std::nullopt;
    // Only seconds of the day are compared. For example, a file ending at 10:05:00 followed by one
    // beginning at 10:05:12 gives a gap of 12, which continues. One beginning at 10:05:30 gives
    // 30, which does not. The absolute value lets an overlap count too.
    const int gap = direction == 1 ? SecondsOfDay(neighbour->begin) - SecondsOfDay(finished->end)
                                   : SecondsOfDay(finished->begin) - SecondsOfDay(neighbour->end);
    if (std::abs(gap) >= kContinuationGapSeconds) return std::nullopt;
    return neighbour;
}

void PlayArea::OnRecordEnd(int direction) {
    // Ends reported while the hold is on are dropped, not deferred.
    if (holdRecordEnd_.load()) return;
    PlayAreaOwner* owner = owner_.load();
    const bool fastBackward = owner != nullptr && owner->PlayState() == int(PlayMode::FastBackward);
    // An end reached going forward is ignored while the owner runs fast backward.
    if (direction == 1 && fastBackward) return;
    // Stale when the file was opened, closed or sought since the end was found (a seek overtook the
    // message); 0 means a message of unknown origin, taken as current.
    const uint64_t ended = endSerial_.load();
    // The channel's serial is read on each call, because the owner's callback may open or seek in
    // between.
    const auto stale = [&] { return ended != 0 && ended != channel_->Serial(); };
    ChannelRecord* bound = nullptr;
    std::optional<RecordItem> finished;
    {
        std::lock_guard lock(fileMutex_);
        if (stale()) return;
        bound = bound_.load();
        finished = currentItem_;
        // A frame step back that reached the beginning with no earlier recording to continue in keeps the
        // file: its first frame stays shown, the position stays, and Play starts there. Only fast backward
        // gives the file up, so that the main window moves on to an earlier recording or stops.
        if (direction != 1 && !fastBackward && !Continuation(bound, finished, direction)) return;
    }
    // The owner is told with no lock held: it may call back into the pane.
    if (bound != nullptr && finished && owner != nullptr) owner->ItemFinished(this, *finished);

    std::lock_guard lock(fileMutex_);
    if (stale() || bound != bound_.load()) return;  // the owner's call may have sought or rebound
    // Remembered so that PlayFrom does not reopen this recording.
    if (bound != nullptr) lastFinished_ = finished;
    CloseFileLocked();

    // Without an owner the mode is empty, so the neighbour opens without a play command.
    const int state = owner ? owner->PlayState() : -1;
    const std::optional<PlayMode> mode =
        state >= 0 ? std::optional<PlayMode>(static_cast<PlayMode>(state)) : std::nullopt;
    const std::optional<RecordItem> neighbour = Continuation(bound, finished, direction);
    if (!neighbour || !OpenRecordLocked(*neighbour)) return;
    // Continuing backward starts at the end of the earlier recording.
    if (direction != 1) channel_->SeekLast();
    ApplyMode(mode);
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
    // The zoom rectangle is passed field by field as the channel's source rectangle.
    const DplayRect source{rect.left, rect.top, rect.right, rect.bottom};
    channel_->SetZoomRect(zoomed ? &source : nullptr);
    channel_->RenderCurrent();  // from the decoded picture, also while paused
    update();                   // the magnification shown in the corner
}

bool PlayArea::event(QEvent* event) {
    // The custom type posted by the record-end handler carries the direction of the end.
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
    // No usable size is reported until the GUI thread has given the surface a non-empty area.
    return *width > 0 && *height > 0;
}

void PlayArea::PresentPicture(void* context, const uint8_t* pixels, int32_t width, int32_t height,
                              int32_t pitch) {
    auto* pane = static_cast<PlayArea*>(context);
    // The picture before the last one is written over when no painter holds it any more, so a playing
    // pane allocates no image per picture. Only copies taken of presented_ can hold it, and they only go.
    QImage picture;
    {
        std::lock_guard lock(pane->pictureMutex_);
        picture = std::move(pane->spare_);
    }
    // The spare is reused only when it has the same size and no painter still shares it. Otherwise
    // a new image is allocated.
    if (picture.width() != width || picture.height() != height || !picture.isDetached())
        picture = QImage(width, height, QImage::Format_RGB32);  // B, G, R, x in memory
    // Rows are copied one at a time because the source pitch can exceed width × 4. For example, a
    // 1920-pixel row copies 7680 bytes whatever the pitch is.
    for (int32_t y = 0; y < height; ++y)
        std::memcpy(picture.scanLine(y), pixels + static_cast<std::ptrdiff_t>(y) * pitch,
                    std::size_t(width) * 4);
    {
        std::lock_guard lock(pane->pictureMutex_);
        // The picture now leaving the screen becomes the next spare.
        pane->spare_ = std::move(pane->presented_);
        pane->presented_ = std::move(picture);
    }
    // The newest picture wins; the GUI thread is woken once.
    if (!pane->repaintPending_.exchange(true)) {
        QMetaObject::invokeMethod(pane, "OnPictureReady", Qt::QueuedConnection);
    }
}

void PlayArea::OnPictureReady() {
    // The flag is cleared before painting, so a picture presented during this repaint queues
    // another one.
    repaintPending_ = false;
    UpdatePictureShape();
    update();
}

void PlayArea::paintEvent(QPaintEvent*) {
    if (channel_->State() == PlayMode::Closed) channel_->Create(&surface_);  // the first paint creates it
    QPainter painter(this);
    const QRect client = contentsRect();
    const QImage picture = PictureToPaint();
    // An open file with a picture shows the picture. An unbound pane with no file and an idle
    // picture shows that picture, stretched without smoothing. Anything else gets the background,
    // plus the notice when the pane is bound but has no file.
    if (IsFileOpen() && !picture.isNull()) {
        PaintPicture(painter, client, picture);
    } else if (!IsFileOpen() && bound_.load() == nullptr && !idlePicture_.isNull()) {
        painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
        painter.drawImage(client, idlePicture_);
    } else {
        painter.fillRect(client, background_);
        if (bound_.load() != nullptr && !IsFileOpen()) DrawPaneNotice(painter, client, noRecordingText_);
    }
    drawFrame(&painter);
    // Drawn after the frame, so the outline covers it.
    if (active_.load()) DrawActiveOutline(painter, rect(), frameWidth());
}

void PlayArea::PaintPicture(QPainter& painter, const QRect& client, const QImage& picture) {
    const QRect area = PictureArea();
    // The background is filled only when bars exist, that is, when the picture area is smaller
    // than the client.
    if (area != client) painter.fillRect(client, background_);  // the bars
    painter.drawImage(area, picture);
    int width = 0, height = 0;
    // The badge appears only while zoomed and with the video size known.
    if (!IsZoomed() || !GetVideoSize(width, height)) return;
    // The magnification, small, at the right edge's middle: clear of the corners and the top and bottom
    // edges, where pictures carry their captions.
    const QString text = QStringLiteral("%1x").arg(Magnification(ZoomRectangle(), width, height), 0, 'f', 1);
    QFont font = painter.font();
    // For example, a picture area 240 px high gives 20 px, clamped to 14. One 96 px high gives 8,
    // raised to 9.
    font.setPixelSize(std::clamp(area.height() / 12, 9, 14));
    painter.setFont(font);
    const QRect box = painter.fontMetrics().boundingRect(text).adjusted(-3, -1, 3, 1);
    // The badge's right edge sits 2 px inside the picture area, and it is centred vertically on
    // the area.
    const QRect badge(area.right() - box.width() - 2, area.center().y() - box.height() / 2, box.width(),
                      box.height());
    painter.fillRect(badge, QColor(0, 0, 0, 160));
    painter.setPen(Qt::white);
    painter.drawText(badge, Qt::AlignCenter, text);
}

void PlayArea::resizeEvent(QResizeEvent* event) {
    ZoomTracker::resizeEvent(event);
    // A resize always renders again, even when the surface size did not change.
    UpdateSurfaceSize(true);
}

void PlayArea::wheelEvent(QWheelEvent* event) {
    // The event is ignored so that the wheel reaches the parent while the pane is unbound or has
    // no file.
    if (bound_.load() == nullptr || !IsFileOpen()) {
        event->ignore();
        return;
    }
    TrackWheel(event->buttons(), event->position().toPoint(), event->angleDelta().y());
    event->accept();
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
    PlayAreaOwner* owner = owner_.load();
    // Only a left double-click on a bound pane with an owner is reported, and it carries the
    // pane's index.
    if (event->button() != Qt::LeftButton || owner == nullptr || bound_.load() == nullptr) return;
    if (QObject* target = owner->MessageTarget())
        QCoreApplication::postEvent(target, new PaneDoubleClickMessage(index_));
}

}  // namespace kestrel
