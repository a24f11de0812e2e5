// Pictures written at test time for the skinned-control tests.
#pragma once

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QString>
#include <QTemporaryDir>

namespace kestrel::test {

inline QImage SolidPicture(QSize size, QColor colour) {
    QImage img(size, QImage::Format_RGB32);
    img.fill(colour);
    return img;
}

// Writes a picture into dir and returns its absolute path.
inline QString SavePicture(const QTemporaryDir& dir, const QString& name, const QImage& img) {
    const QString path = dir.filePath(name);
    img.save(path);
    return path;
}

// Distinct colours for the four button states.
inline const QColor kNormal{90, 90, 90};
inline const QColor kHover{0, 0, 200};
inline const QColor kPressed{200, 0, 0};
inline const QColor kDisabled{30, 30, 30};

// A multi-state reference to four solid pictures of size, with a round mask (white corners) when
// round is set.
inline QString WriteButtonPictures(const QTemporaryDir& dir, const QString& stem, QSize size, bool round) {
    QString ref = "#File|";
    const QColor colours[] = {kNormal, kHover, kPressed, kDisabled};
    for (int i = 0; i < 4; ++i)
        ref +=
            SavePicture(dir, QStringLiteral("%1_%2.bmp").arg(stem).arg(i), SolidPicture(size, colours[i])) +
            "|";
    if (round) {
        QImage mask = SolidPicture(size, Qt::white);
        QPainter p(&mask);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::black);
        p.drawEllipse(QRect(QPoint(0, 0), size));
        p.end();
        ref += SavePicture(dir, stem + "_mask.bmp", mask);
    }
    return ref + "|";
}

}  // namespace kestrel::test
