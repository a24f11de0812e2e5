// The preview window of the export tool: plays one listed recording through libclipview.so with Play,
// Pause and a position slider. Created hidden by the export dialog and destroyed only with it.
#pragma once

#include <QAbstractButton>
#include <QImage>
#include <QPixmap>
#include <QTimer>
#include <QWidget>
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "cview.h"

class QSlider;

namespace kestrel::export_tool {

// Control ids of the preview window (object names "id<N>").
enum PreviewControl {
    kPreviewVideo = 1009,
    kPreviewPlay = 1012,
    kPreviewPause = 1013,
    kPreviewSlider = 1014,
};

// The window's client size when created, and the smallest one the user can resize it to.
inline constexpr QSize kPreviewSize{364, 295};
inline constexpr QSize kPreviewMinimumSize{186, 175};

// A 16 x 16 button drawn from four pictures: normal, pressed, focused, disabled.
class PictureButton : public QAbstractButton {
public:
    // `name` is "play" or "pause": the generated pictures ":/preview/<name>_<state>.png".
    PictureButton(const QString& name, QWidget* parent);
    QSize sizeHint() const override { return {16, 16}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::array<QPixmap, 4> pictures_;
};

// The video area: the library's surface. Pictures arrive on the library's thread and are drawn on the
// GUI thread.
class PreviewVideo : public QWidget {
public:
    explicit PreviewVideo(QWidget* parent);
    CviewSurface Surface() { return CviewSurface{this, &QuerySize, &Present}; }
    void Clear();
    QImage Picture() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    static int32_t QuerySize(void* context, int32_t* width, int32_t* height);
    static void Present(void* context, const uint8_t* pixels, int32_t width, int32_t height, int32_t pitch);

    std::atomic<int> width_{0};
    std::atomic<int> height_{0};
    mutable std::mutex mutex_;
    QImage picture_;  // guarded by mutex_
};

class PreviewWindow : public QWidget {
public:
    explicit PreviewWindow(QWidget* owner);
    ~PreviewWindow() override;

    // A double-click on a list row: shows the window and plays `path` (closing the file before).
    void OpenRecording(const QString& path);
    void CloseRecording();
    bool HasRecording() const { return open_; }
    QWidget* Control(int id) const;
    // The index callback's arrival on the GUI thread; a serial other than the open file's is ignored.
    void OnIndexed(quint64 serial);
    quint64 Serial() const { return serial_; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Ticket {
        PreviewWindow* window;
        quint64 serial;
    };
    static void IndexCallback(int32_t port, void* user);
    void SetUpSlider();
    void OnTimer();
    void OnSliderValue(int value);
    void Layout();

    PreviewVideo* video_ = nullptr;
    PictureButton* play_ = nullptr;
    PictureButton* pause_ = nullptr;
    QSlider* slider_ = nullptr;
    QTimer timer_;
    bool open_ = false;
    bool placed_ = false;
    bool updatingSlider_ = false;
    quint64 serial_ = 0;
    std::unique_ptr<Ticket> ticket_;  // the open file's callback data, freed after the close
};

}  // namespace kestrel::export_tool
