// One video pane: plays the recordings of the channel bound to it through its own decode channel, moves
// on to the adjacent file when one ends, paints an idle picture while nothing plays, reports
// double-clicks to the main window and zooms with the mouse. The picture keeps its display shape (bars in
// the background colour) unless stretching to the pane is chosen.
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

// Threads: the GUI thread, except where a method says "any thread". Operations that change the open
// file (binding, opening, closing, seeking, moving on at a file's end) are serialised by the pane, so a
// worker's SeekTo and the GUI thread's commands never interleave.
class PlayArea : public ZoomTracker {
    Q_OBJECT

public:
    static constexpr int kContinuationGapSeconds = 20;

    // `channel`: the decode channel to own (tests give one over a fake reader); null means a channel that
    // reads through the plug-in.
    explicit PlayArea(QWidget* parent = nullptr, std::unique_ptr<PlayChannel> channel = nullptr);
    ~PlayArea() override;

    void SetIndex(int index);
    void SetOwner(PlayAreaOwner* owner) { owner_ = owner; }
    void SetBackground(const QBrush& brush);
    void SetIdlePicture(const QImage& picture);
    // The line a bound pane shows while its channel has no recording at its time.
    void SetNoRecordingText(const QString& text) { noRecordingText_ = text; }

    // Returns once no SeekTo of another thread uses the previous record any more.
    void BindChannel(ChannelRecord* record);
    ChannelRecord* BoundChannel() const { return bound_.load(); }  // any thread
    bool IsFileOpen();                                             // any thread
    // Shows the frame at that time and halts there; 0 when no recording covers it (the file is closed).
    // Any thread (the motion search calls it from its worker): it reads a copy of the record's item and
    // touches the channel, the reader and atomics; a request to make the pane active goes to the GUI thread.
    int SeekTo(uint16_t year, uint16_t month, uint16_t day, uint16_t hour, uint16_t minute, uint16_t second);
    // Like SeekTo, but to the millisecond: shows the last picture at or before the instant (the channel's
    // SeekToPicture), so that panes bound anew show the frame another pane showed, and panes stopped
    // from playing land on the instant another shows. Any thread.
    int SeekToPicture(const SystemTime& time);
    // Waits until the channel has shown the frame a Stop leaves on show. Any thread.
    bool WaitUntilHalted(std::chrono::milliseconds timeout);
    // Joins playback at a time when bound and no file is open.
    void PlayFrom(const SystemTime& time, PlayMode mode);
    void SetPlayMode(PlayMode mode);  // any thread
    // True while the pane is the single view: its pictures are then always decoded in full; in a grid
    // the decoder skips the loop filter of pictures shown at a quarter of their area or less.
    void SetFullDecode(bool full) { channel_->SetFullDecode(full); }
    void SetSpeed(double factor);           // any thread
    bool GetCurrentTime(SystemTime* time);  // any thread
    // The time of the picture on show, with its milliseconds, and, when `frameInSecond` is given, its
    // number within its second (the channel's GetPictureTime); false while the pane shows no picture of
    // an open recording. Any thread.
    bool GetPictureTime(SystemTime* time, int* frameInSecond = nullptr);
    // The path of the open recording, or empty. Any thread.
    std::string GetCurrentRecordPath() const;
    // Writes the picture on show to `path` (the channel's SaveImage). The GUI thread, or a worker while
    // the GUI thread keeps the pane alive.
    bool SaveSnapshot(const char* path);
    // While held, an end or beginning of the file that the channel reports is left alone: the pane
    // neither closes the file nor moves on to the adjacent recording (a snapshot series steps to both
    // ends of the recording and back). Reports that arrive while held are dropped. Any thread.
    void HoldRecordEnd(bool hold) { holdRecordEnd_ = hold; }
    // Install or remove the picture hooks of SetImageCallbacks on this pane's channel. Any thread.
    void EnableImageAdjust(bool enable);
    void EnableMotionSearch(bool enable);
    bool ImageAdjustEnabled() const { return imageAdjust_.load(); }  // any thread
    // Renders the current picture again through the adjust hook (when installed), also while paused: what
    // a changed adjustment needs (an update() alone would show the old picture). Nothing without an open
    // file. GUI thread.
    void RenderCurrent();
    // This pane becomes the active pane and its channel the audio channel. From another thread the
    // request is posted to the GUI thread.
    void MakeActive();

    // The program-wide active pane (null when none).
    static PlayArea* ActivePane();
    // The picture hooks that EnableImageAdjust and EnableMotionSearch install: `adjust` in the channel's
    // slot 1, `search` in slot 2. Each runs on the pane's decode thread, once for every new picture,
    // with the pane as its user pointer; changing them reaches the panes that have them enabled. Any thread.
    static void SetImageCallbacks(ImageCallback adjust, ImageCallback search);
    // The hooks SetImageCallbacks installed last (to change one and keep the other). Any thread.
    static ImageCallback AdjustHook();
    static ImageCallback SearchHook();
    // Changes the search hook alone, leaving the adjustment's. Any thread.
    static void SetSearchCallback(ImageCallback search);

    // Program-wide: pictures fill their panes (true) or keep their display shape (false, the default).
    static void SetStretchToPane(bool stretch);
    static bool StretchToPane();

    PlayChannel& Channel() { return *channel_; }
    // A copy of the picture last presented by the decode channel (for tests and printing). Any thread.
    QImage PresentedPicture() const;
    // Changes when another picture is presented (the presented picture's cache key). Any thread.
    qint64 PresentedPictureKey() const;

    // Internal operations, public for the main window and tests. OpenItem walks the record's nodes, so it
    // is for the GUI thread; the others are for any thread.
    int OpenItem(ListNode* node);
    int OpenFile(const char* path);
    void CloseFile();
    int SeekInFile(const SystemTime& time);
    // The decoded picture's size (the motion search's whole-picture area).
    bool GetVideoSize(int& width, int& height) override;
    // The part of the client area that shows the picture: all of it when stretching, else the picture's
    // display shape fitted and centred (bars elsewhere).
    QRect PictureArea() const override;

protected:
    void ApplyZoom(bool zoomed, const ZoomRect& rect) override;

    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    // The picture on show, shared with the pane (the GUI thread paints it).
    QImage PictureToPaint() const;

    static int32_t QuerySize(void* context, int32_t* width, int32_t* height);
    static void PresentPicture(void* context, const uint8_t* pixels, int32_t width, int32_t height,
                               int32_t pitch);
    void OnRecordEnd(int direction);
    // Queued to the GUI thread by name: MakeActive from another thread, and a new picture's repaint.
    Q_INVOKABLE void MakeActiveHere();
    Q_INVOKABLE void OnPictureReady();
    // Gives the channel the mode (when set), the owner's speed and, on the active pane, the audio.
    void ApplyMode(std::optional<PlayMode> mode);
    void InstallHooks(ImageCallback adjust, ImageCallback search);
    void RequestRepaint();
    bool OwnerPlaying() const;
    bool IsLastFinished(const RecordItem& item) const;
    // The picture with its bars and, while zoomed, the magnification in a corner.
    void PaintPicture(QPainter& painter, const QRect& client, const QImage& picture);
    // Takes the decoded picture's size and sample aspect ratio; a changed shape resizes the surface.
    void UpdatePictureShape();
    // The surface takes the size of PictureArea; a changed size renders the picture again.
    void UpdateSurfaceSize(bool renderAlways);
    // The adjacent recording that playback continues in after `finished` ends (direction 1) or begins
    // (direction 0): one that follows within kContinuationGapSeconds; none otherwise.
    std::optional<RecordItem> Continuation(ChannelRecord* bound, const std::optional<RecordItem>& finished,
                                           int direction) const;

    // File lock held.
    int OpenFileLocked(const char* path);
    int OpenRecordLocked(const RecordItem& item);
    void CloseFileLocked();
    // Opens the bound record's recording that covers the time, or closes the file when none does; true
    // when a file is open then.
    bool OpenCoveringLocked(const SystemTime& time);
    int SeekInFileLocked(const SystemTime& time);

    std::unique_ptr<PlayChannel> channel_;
    int index_ = -1;
    std::atomic<PlayAreaOwner*> owner_{nullptr};
    std::atomic<ChannelRecord*> bound_{nullptr};  // written with the file lock held
    QBrush background_{Qt::black};
    QImage idlePicture_;
    QString noRecordingText_;
    std::atomic<bool> imageAdjust_{false};
    std::atomic<bool> motionSearch_{false};
    std::atomic<bool> holdRecordEnd_{false};
    // This pane is the active pane (the active pane itself is kept on the GUI thread).
    std::atomic<bool> active_{false};

    // The open file; nodes are recycled, so the item is a copy.
    mutable std::mutex fileMutex_;
    std::string openPath_;  // also when the file was opened by path
    std::optional<RecordItem> currentItem_;
    std::optional<RecordItem> lastFinished_;
    // The channel's serial of the last end or beginning it reported (0: none known, e.g. a message sent
    // by hand).
    std::atomic<uint64_t> endSerial_{0};

    // The surface the decode channel presents to, from any thread.
    DplaySurface surface_{};
    std::atomic<int32_t> surfaceWidth_{0};
    std::atomic<int32_t> surfaceHeight_{0};
    mutable std::mutex pictureMutex_;
    QImage presented_;
    QImage spare_;  // the picture presented before, reused for the next one
    std::atomic<bool> repaintPending_{false};
    // The decoded picture's size and sample aspect ratio, as the GUI thread last took them.
    int pictureWidth_ = 0;
    int pictureHeight_ = 0;
    int sarNumerator_ = 1;
    int sarDenominator_ = 1;
};

}  // namespace kestrel
