// One video pane: plays the recordings of the channel bound to it through its own decode channel, moves
// on to the adjacent file when one ends, paints an idle picture while nothing plays, reports
// double-clicks to the main window and zooms with the mouse.
#pragma once

#include <QBrush>
#include <QImage>
#include <QPointer>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

#include "channel_record.h"
#include "play_channel.h"
#include "zoom_tracker.h"

namespace kestrel {

class PlayArea;

// What a pane needs of the main window.
class PlayAreaOwner {
public:
    virtual ~PlayAreaOwner() = default;
    // The last play mode given to all panes, or -1 before the first.
    virtual int PlayState() const = 0;
    // The speed of the view the main window shows now (multi or single view).
    virtual double CurrentViewSpeed() const = 0;
    // A pane's file ended (or began, going backward).
    virtual void ItemFinished(PlayArea* pane, const RecordItem& item) = 0;
    // The window that receives the pane's double-click message.
    virtual QObject* MessageTarget() = 0;
};

class PlayArea : public ZoomTracker {
    Q_OBJECT

public:
    static constexpr int kFirstControlId = 43968;
    static constexpr int kContinuationGapSeconds = 20;

    // `channel`: the decode channel to own (tests give one over a fake reader); null means a channel that
    // reads through the plug-in.
    explicit PlayArea(QWidget* parent = nullptr, std::unique_ptr<PlayChannel> channel = nullptr);
    ~PlayArea() override;

    void SetIndex(int index);
    int Index() const { return index_; }
    int ControlId() const { return kFirstControlId + index_; }
    void SetOwner(PlayAreaOwner* owner) { owner_ = owner; }
    void SetBackground(const QBrush& brush);
    void SetIdlePicture(const QImage& picture);

    void BindChannel(ChannelRecord* record);
    ChannelRecord* BoundChannel() const { return bound_.load(); }
    bool IsFileOpen();
    // Shows the frame at that time and halts there; 0 when no recording covers it (the file is closed).
    // Also called from the motion search's worker thread: touches only the channel, the reader and atomics.
    int SeekTo(uint16_t year, uint16_t month, uint16_t day, uint16_t hour, uint16_t minute, uint16_t second);
    // Joins playback at a time when bound and no file is open.
    void PlayFrom(const SystemTime& time, PlayMode mode);
    void SetPlayMode(PlayMode mode);
    void SetSpeed(double factor);
    bool GetCurrentTime(SystemTime* time);
    bool SaveSnapshot(const char* path);
    // The path of the open recording, or empty.
    std::string GetCurrentRecordPath() const;
    void EnableImageAdjust(bool enable);
    void EnableMotionSearch(bool enable);
    // This pane becomes the active pane and its channel the audio channel.
    void MakeActive();

    // The program-wide active pane (null when none).
    static PlayArea* ActivePane();
    // The picture callbacks that EnableImageAdjust and EnableMotionSearch install.
    static void SetImageCallbacks(ImageCallback adjust, ImageCallback search);

    PlayChannel& Channel() { return *channel_; }
    // The picture last presented by the decode channel (for tests and printing).
    QImage PresentedPicture() const;

    // Internal operations, public for the main window and tests.
    int OpenItem(ListNode* node);
    int OpenFile(const char* path);
    void CloseFile();
    int SeekInFile(const SystemTime& time);

protected:
    bool GetVideoSize(int& width, int& height) override;
    void ApplyZoom(bool zoomed, const ZoomRect& rect) override;

    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    static int32_t QuerySize(void* context, int32_t* width, int32_t* height);
    static void PresentPicture(void* context, const uint8_t* pixels, int32_t width, int32_t height, int32_t pitch);
    void OnRecordEnd(int direction);
    void ApplyMode();
    void RequestRepaint();
    bool OwnerPlaying() const;
    const RecordItem* CurrentItem() const { return ChannelRecord::ItemOf(currentNode_.load()); }
    bool IsLastFinished(const RecordItem& item) const;
    std::string OpenPath() const;

    std::unique_ptr<PlayChannel> channel_;
    int index_ = -1;
    PlayAreaOwner* owner_ = nullptr;
    std::atomic<ListNode*> currentNode_{nullptr};
    std::atomic<ChannelRecord*> bound_{nullptr};
    QBrush background_{Qt::black};
    QImage idlePicture_;
    std::atomic<int> pendingMode_{-1};
    std::optional<RecordItem> lastFinished_;
    bool imageAdjust_ = false;
    bool motionSearch_ = false;

    // The surface the decode channel presents to, from any thread.
    DplaySurface surface_{};
    std::atomic<int32_t> surfaceWidth_{0};
    std::atomic<int32_t> surfaceHeight_{0};
    mutable std::mutex pathMutex_;
    std::string openPath_;  // the file the channel has open, also when it was opened by path
    mutable std::mutex pictureMutex_;
    QImage presented_;
    std::atomic<bool> repaintPending_{false};
};

}  // namespace kestrel
