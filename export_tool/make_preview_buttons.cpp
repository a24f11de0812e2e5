// kestrel-mkpreviewbuttons FOLDER: draws the preview window's Play and Pause pictures, 16 x 16, in the
// four states of a picture button (normal, pressed, focused, disabled), as play_<state>.png and
// pause_<state>.png.
#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPolygonF>
#include <QString>
#include <cstdio>

namespace {

// This is the side in pixels of every picture; the bevel and the focus frame are drawn from it.
constexpr int kSize = 16;

enum class State { Normal, Pressed, Focused, Disabled };

// Fills either the Play triangle or the two 2-pixel-wide Pause bars in colour, moved right and
// down by shift pixels.
void DrawGlyph(QPainter& painter, bool play, const QColor& colour, int shift) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    if (play) {
        const QPolygonF triangle{
            {5.0 + shift, 4.0 + shift}, {12.0 + shift, 8.0 + shift}, {5.0 + shift, 12.0 + shift}};
        painter.drawPolygon(triangle);
    } else {
        painter.drawRect(5 + shift, 4 + shift, 2, 8);
        painter.drawRect(9 + shift, 4 + shift, 2, 8);
    }
}

// Starts from the button-face grey and draws a one-pixel bevel on the outer edge: light top and
// left with dark bottom and right, swapped when pressed.
QImage Draw(bool play, State state) {
    QImage image(kSize, kSize, QImage::Format_ARGB32);
    image.fill(QColor(212, 208, 200));
    QPainter painter(&image);
    const bool pressed = state == State::Pressed;
    // A raised face, or a sunken one while pressed.
    const QColor light(255, 255, 255), dark(128, 128, 128);
    painter.setPen(pressed ? dark : light);
    painter.drawLine(0, 0, kSize - 1, 0);
    painter.drawLine(0, 0, 0, kSize - 1);
    painter.setPen(pressed ? light : dark);
    painter.drawLine(kSize - 1, 0, kSize - 1, kSize - 1);
    painter.drawLine(0, kSize - 1, kSize - 1, kSize - 1);
    // The focus frame covers pixels 1 to 14, just inside the bevel at 0 and 15.
    if (state == State::Focused) {
        painter.setPen(QColor(0, 84, 227));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(1, 1, kSize - 3, kSize - 3);
    }
    // Disabled glyphs look engraved: a light copy one pixel down and right sits under a dark copy
    // in place.
    if (state == State::Disabled) {
        DrawGlyph(painter, play, light, 1);
        DrawGlyph(painter, play, dark, 0);
    } else {
        // A pressed glyph moves one pixel down and right along with its sunken face.
        DrawGlyph(painter, play, play ? QColor(0, 128, 0) : QColor(0, 0, 0), pressed ? 1 : 0);
    }
    return image;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: kestrel-mkpreviewbuttons FOLDER\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    const struct {
        State state;
        const char* name;
    } kStates[] = {{State::Normal, "normal"},
                   {State::Pressed, "pressed"},
                   {State::Focused, "focused"},
                   {State::Disabled, "disabled"}};
    // This writes eight files in all, such as FOLDER/play_pressed.png. The first failed save ends
    // the run with status 1 and leaves the pictures already written.
    for (const bool play : {true, false}) {
        for (const auto& s : kStates) {
            const QString path = QStringLiteral("%1/%2_%3.png").arg(folder, play ? "play" : "pause", s.name);
            if (!Draw(play, s.state).save(path, "PNG")) {
                std::fprintf(stderr, "kestrel-mkpreviewbuttons: cannot write %s\n", qPrintable(path));
                return 1;
            }
        }
    }
    return 0;
}
