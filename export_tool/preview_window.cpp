/*
 * Plays one recording in a window through the cview library on port 0: a video widget that the
 * library draws into, two picture buttons and a position slider, all laid out by hand.
 * OpenRecording closes any previous file and opens the new one. It then feeds the library an index
 * file found beside the recording, or else waits for the library's index callback, and starts
 * playback and a one-second timer that moves the slider. Pictures and the index callback arrive on
 * the library's threads and are handed to the GUI thread through queued calls; a per-file serial
 * discards callbacks for a file already closed.
 */
#include "preview_window.h"

#include <QCloseEvent>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QPainter>
#include <QSlider>

#include "res_string.h"

namespace kestrel::export_tool {
namespace {

// Loads the localised text with the given resource id.
QString PreviewText(int id) { return QString::fromStdString(LoadResString(id)); }

constexpr int kPreviewBarHeight = 24;  // below the video: the buttons and the slider
constexpr int kPreviewBarOffset = 6;   // from the video's bottom to the controls' top
constexpr int kPreviewButtonSize = 16;
constexpr int kPreviewSliderLeft = 42;
constexpr int kPreviewTimerMs = 1000;

}  // namespace

// The pictures are loaded in the order the paint state indexes them: normal 0, pressed 1, focused
// 2, disabled 3.
PictureButton::PictureButton(const QString& name, QWidget* parent) : QAbstractButton(parent) {
    const char* states[] = {"normal", "pressed", "focused", "disabled"};
    for (int i = 0; i < 4; ++i)
        pictures_[i] = QPixmap(QStringLiteral(":/preview/%1_%2.png").arg(name, QLatin1String(states[i])));
    setFocusPolicy(Qt::StrongFocus);
}

void PictureButton::paintEvent(QPaintEvent*) {
    // Disabled wins over pressed and pressed over focused: a focused button held down shows the
    // pressed picture.
    const int state = !isEnabled() ? 3 : isDown() ? 1 : hasFocus() ? 2 : 0;
    QPainter painter(this);
    painter.drawPixmap(rect(), pictures_[state]);
}

// Opaque painting: paintEvent always fills the whole area, with the picture or with black, so Qt
// skips clearing the background.
PreviewVideo::PreviewVideo(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_OpaquePaintEvent); }

// Runs on the library's thread and reads the size from the atomics that resizeEvent sets; 0 is
// returned until the widget has a non-empty size.
int32_t PreviewVideo::QuerySize(void* context, int32_t* width, int32_t* height) {
    auto* self = static_cast<PreviewVideo*>(context);
    *width = self->width_.load();
    *height = self->height_.load();
    return *width > 0 && *height > 0 ? 1 : 0;
}

void PreviewVideo::Present(void* context, const uint8_t* pixels, int32_t width, int32_t height,
                           int32_t pitch) {
    // Also runs on the library's thread.
    auto* self = static_cast<PreviewVideo*>(context);
    // B, G, R, x bytes are a little-endian 0xffRRGGBB picture.
    QImage copy = QImage(pixels, width, height, pitch, QImage::Format_RGB32).copy();
    {
        std::lock_guard lock(self->mutex_);
        self->picture_ = std::move(copy);
    }
    // update() must run on the GUI thread, so it is queued to the widget's thread.
    QMetaObject::invokeMethod(
        self, [self] { self->update(); }, Qt::QueuedConnection);
}

void PreviewVideo::Clear() {
    {
        std::lock_guard lock(mutex_);
        picture_ = QImage();
    }
    update();
}

// Returns a copy taken under the lock; QImage shares pixel data implicitly, so no pixels are
// duplicated here.
QImage PreviewVideo::Picture() const {
    std::lock_guard lock(mutex_);
    return picture_;
}

void PreviewVideo::resizeEvent(QResizeEvent*) {
    // Mirrored into atomics so QuerySize can read the size from the library's thread without
    // touching the widget.
    width_.store(width());
    height_.store(height());
}

void PreviewVideo::paintEvent(QPaintEvent*) {
    // A repaint shows the current picture again: at a new size the library scales it anew.
    if (Picture().size() != size() && !Picture().isNull()) cviewRefreshPlay(0);
    const QImage picture = Picture();
    QPainter painter(this);
    if (picture.isNull()) {
        painter.fillRect(rect(), Qt::black);
        return;
    }
    // The picture is stretched to the widget's rectangle; after a resize it stays stretched until
    // the library presents one at the new size.
    painter.drawImage(rect(), picture);
}

PreviewWindow::PreviewWindow(QWidget* owner)
    : QWidget(owner, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                         Qt::WindowMinMaxButtonsHint) {
    setAccessibleName(PreviewText(43));
    video_ = new PreviewVideo(this);
    // Each control's object name is "id" plus its PreviewControl value, which Control looks up
    // with findChild.
    video_->setObjectName(QStringLiteral("id%1").arg(kPreviewVideo));
    video_->setAccessibleName(PreviewText(44));
    play_ = new PictureButton(QStringLiteral("play"), this);
    play_->setObjectName(QStringLiteral("id%1").arg(kPreviewPlay));
    play_->setToolTip(PreviewText(40));
    play_->setAccessibleName(PreviewText(40));
    pause_ = new PictureButton(QStringLiteral("pause"), this);
    pause_->setObjectName(QStringLiteral("id%1").arg(kPreviewPause));
    pause_->setToolTip(PreviewText(41));
    pause_->setAccessibleName(PreviewText(41));
    slider_ = new QSlider(Qt::Horizontal, this);
    slider_->setObjectName(QStringLiteral("id%1").arg(kPreviewSlider));
    slider_->setAccessibleName(PreviewText(42));
    // The slider stays empty and disabled until the recording's length is known from an index.
    slider_->setRange(0, 0);
    slider_->setEnabled(false);

    setMinimumSize(kPreviewMinimumSize);
    resize(kPreviewSize);
    Layout();

    timer_.setInterval(kPreviewTimerMs);
    connect(&timer_, &QTimer::timeout, this, [this] { OnTimer(); });
    connect(play_, &QAbstractButton::clicked, this, [this] {
        // Play restarts the library with the current surface, and does nothing without an open
        // file.
        if (!open_) return;
        const CviewSurface surface = video_->Surface();
        cviewPlay(0, &surface);
    });
    connect(pause_, &QAbstractButton::clicked, this, [this] {
        if (open_) cviewPause(0, 1);
    });
    // Every value change reaches OnSliderValue, whether from the user or from code;
    // updatingSlider_ tells the two apart.
    connect(slider_, &QSlider::valueChanged, this, [this](int value) { OnSliderValue(value); });
}

PreviewWindow::~PreviewWindow() { CloseRecording(); }

// Finds a control by its PreviewControl id; nullptr when no child has that name.
QWidget* PreviewWindow::Control(int id) const { return findChild<QWidget*>(QStringLiteral("id%1").arg(id)); }

void PreviewWindow::Layout() {
    // At the starting size of 364 x 295 the video is 364 x 271 and the controls' top is at 277.
    // Play sits at x 2, pause at x 22, and the slider runs from x 42 for 322 pixels.
    const int videoWidth = width();
    const int videoHeight = std::max(0, height() - kPreviewBarHeight);
    const int bar = videoHeight + kPreviewBarOffset;
    video_->setGeometry(0, 0, videoWidth, videoHeight);
    play_->setGeometry(2, bar, kPreviewButtonSize, kPreviewButtonSize);
    pause_->setGeometry(22, bar, kPreviewButtonSize, kPreviewButtonSize);
    slider_->setGeometry(kPreviewSliderLeft, bar, std::max(0, videoWidth - kPreviewSliderLeft),
                         kPreviewButtonSize);
}

void PreviewWindow::resizeEvent(QResizeEvent*) { Layout(); }

void PreviewWindow::OpenRecording(const QString& path) {
    // placed_ leaves later openings where the user put the window.
    if (!placed_ && parentWidget() != nullptr) {
        // Centred on the dialog the first time it is shown.
        const QRect owner = parentWidget()->frameGeometry();
        move(owner.center() - QPoint(width() / 2, height() / 2));
        placed_ = true;
    }
    show();
    raise();
    activateWindow();
    // The previous file is closed even when path is empty, which leaves the window shown with
    // nothing playing.
    CloseRecording();
    if (path.isEmpty()) return;
    const QByteArray name = QFile::encodeName(path);
    // A zero return means the file did not open; open_ stays false and the slider stays disabled.
    if (cviewOpenFile(0, name.constData()) == 0) return;
    open_ = true;
    // Each opened file gets a new serial, so index callbacks for earlier files can be recognised.
    ++serial_;
    setWindowTitle(QFileInfo(path).fileName());

    // The index beside the recording, read with a bound; without an accepted one the library indexes
    // the file itself and reports through the callback.
    bool indexed = false;
    const QString indexPath = path + QStringLiteral(".idx");
    QFile index(indexPath);
    if (QFileInfo(indexPath).isFile() && index.open(QIODevice::ReadOnly)) {
        // One byte beyond the limit is read, so an index that is too long shows up as an oversized
        // read and is rejected rather than passed on cut short.
        const QByteArray data = index.read(qint64{CVIEW_MAX_REF_VALUE_LENGTH} + 1);
        indexed = data.size() <= qsizetype{CVIEW_MAX_REF_VALUE_LENGTH} &&
                  cviewSetRefValue(0, reinterpret_cast<const uint8_t*>(data.constData()),
                                   static_cast<uint32_t>(data.size())) != 0;
    }
    if (indexed) {
        SetUpSlider();
    } else {
        // The ticket stays on the heap until CloseRecording, since its address is handed to the
        // library as the callback's user data.
        ticket_ = std::make_unique<Ticket>(Ticket{this, serial_});
        cviewSetFileRefCallBack(0, &PreviewWindow::IndexCallback, ticket_.get());
    }
    const CviewSurface surface = video_->Surface();
    cviewPlay(0, &surface);
    timer_.start();
}

void PreviewWindow::CloseRecording() {
    // Stops the timer so it does not query the library while no file is open.
    timer_.stop();
    if (open_) {
        cviewStop(0);
        cviewCloseFile(0);  // joins the library's threads: no callback uses the ticket after this
    }
    ticket_.reset();
    open_ = false;
    // The resets happen while updatingSlider_ is set, so OnSliderValue sends no seek for them.
    updatingSlider_ = true;
    slider_->setRange(0, 0);
    slider_->setValue(0);
    slider_->setEnabled(false);
    updatingSlider_ = false;
    video_->Clear();
    setWindowTitle(QString());
}

void PreviewWindow::IndexCallback(int32_t, void* user) {
    // On the library's thread: handed to the GUI thread with the serial of the file it was asked for.
    const Ticket ticket = *static_cast<const Ticket*>(user);
    QMetaObject::invokeMethod(
        ticket.window, [window = ticket.window, serial = ticket.serial] { window->OnIndexed(serial); },
        Qt::QueuedConnection);
}

void PreviewWindow::OnIndexed(quint64 serial) {
    if (!open_ || serial != serial_) return;  // for a file closed meanwhile
    SetUpSlider();
}

void PreviewWindow::SetUpSlider() {
    updatingSlider_ = true;
    // The library's times are unsigned; values above INT32_MAX are clamped to fit the slider's int
    // range.
    slider_->setRange(0, static_cast<int>(std::min<uint32_t>(cviewGetFileTime(0), INT32_MAX)));
    slider_->setValue(static_cast<int>(std::min<uint32_t>(cviewGetPlayedTime(0), INT32_MAX)));
    slider_->setEnabled(true);
    updatingSlider_ = false;
}

void PreviewWindow::OnTimer() {
    if (!open_ || slider_->isSliderDown()) return;  // the user's drag wins
    updatingSlider_ = true;
    slider_->setValue(static_cast<int>(std::min<uint32_t>(cviewGetPlayedTime(0), INT32_MAX)));
    updatingSlider_ = false;
}

void PreviewWindow::OnSliderValue(int value) {
    if (updatingSlider_ || !open_) return;
    // Seeks to the slider's value times 1000: a value of 75 becomes 75000.
    cviewSetPlayedTimeEx(0, static_cast<uint32_t>(value) * 1000u);
}

void PreviewWindow::closeEvent(QCloseEvent* event) {
    // Closing the window stops playback and hides it, so the next OpenRecording reuses the same
    // widget.
    CloseRecording();
    hide();
    event->ignore();  // hidden, never destroyed before the dialog
}

void PreviewWindow::keyPressEvent(QKeyEvent* event) {
    // Escape goes through close(), so it stops and hides the window just as the close button does.
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

}  // namespace kestrel::export_tool
