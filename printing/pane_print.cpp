/*
 * Prints a pane's picture by way of its snapshot. PrintSnapshot checks that the source is visible
 * and has a time, opens the printer, and then has the source write a snapshot into a temporary BMP
 * that LoadSnapshot reads back. The caption comes from the channel name of the source's record
 * path and the picture's time. PanePrintSource adapts a PlayArea to the PrintSource interface that
 * PrintSnapshot works with.
 */
#include "pane_print.h"

#include <QDir>
#include <QFile>
#include <QPrinter>
#include <QTemporaryFile>

#include "play_area.h"
#include "print_picture.h"
#include "snapshot_naming.h"

namespace kestrel {

namespace {

class PanePrintSource final : public PrintSource {
public:
    explicit PanePrintSource(PlayArea& pane) : pane_(pane) {}
    bool Visible() const override { return pane_.isVisible(); }
    bool GetCurrentTime(SystemTime* time) override { return pane_.GetCurrentTime(time); }
    std::string GetCurrentRecordPath() const override { return pane_.GetCurrentRecordPath(); }
    bool SaveSnapshot(const std::string& path) override { return pane_.SaveSnapshot(path.c_str()); }

private:
    PlayArea& pane_;
};

}  // namespace

QImage LoadSnapshot(PrintSource& source) {
    // An unpredictable name in the temporary folder, made by us (0600) before the snapshot writes it.
    QTemporaryFile file(QDir::tempPath() + QStringLiteral("/kestrel-print-XXXXXX.bmp"));
    if (!file.open()) return {};
    const QString path = file.fileName();
    // The file is closed but keeps its name, so the snapshot writes into the file this process
    // created; remove deletes it afterwards whether or not the load worked.
    file.close();
    QImage picture;
    if (source.SaveSnapshot(QFile::encodeName(path).toStdString())) picture.load(path, "BMP");
    file.remove();
    return picture;
}

bool PrintSnapshot(PrintSource& source) {
    SystemTime time{};
    // The time is read before the snapshot is taken, and the caption uses that time.
    if (!source.Visible() || !source.GetCurrentTime(&time)) return false;
    // Without a printer there is nothing to take a snapshot for.
    const std::unique_ptr<QPrinter> printer = OpenPrinter();
    if (!printer) return false;
    const QImage picture = LoadSnapshot(source);
    if (picture.isNull()) return false;
    const QString caption = PrintCaption(ChannelNameOfRecordPath(source.GetCurrentRecordPath()), time);
    return PrintPicture(*printer, picture, caption);
}

std::unique_ptr<PrintSource> MakePanePrintSource(PlayArea& pane) {
    return std::make_unique<PanePrintSource>(pane);
}

bool PrintPane(PlayArea& pane) {
    PanePrintSource source(pane);
    return PrintSnapshot(source);
}

}  // namespace kestrel
