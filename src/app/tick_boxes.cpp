#include "app/tick_boxes.h"

#include <QDir>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QTemporaryDir>

namespace {

// The box's side in points, a little above the usual 13 so that a tick is
// easy to hit and to read.
constexpr int kBoxPoints = 14;

const QColor kBoxColour(Qt::white);
const QColor kBorderColour(0x30, 0x30, 0x30);
const QColor kMarkColour(0x10, 0x10, 0x10);

struct TickBoxFile {
    TickBoxState state;
    const char *name;
    const char *selector;
};

const TickBoxFile kFiles[] = {
    {TickBoxState::Unticked, "unticked", "unchecked"},
    {TickBoxState::Ticked, "ticked", "checked"},
    {TickBoxState::Partial, "partial", "indeterminate"},
};

} // namespace

QImage tickBoxImage(TickBoxState state, int pixels)
{
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal unit = pixels / qreal(kBoxPoints);

    const qreal border = unit;
    const QRectF box(border / 2, border / 2, pixels - border, pixels - border);
    painter.setPen(QPen(kBorderColour, border));
    painter.setBrush(kBoxColour);
    painter.drawRect(box);

    QPen mark(kMarkColour, 2.2 * unit, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setBrush(Qt::NoBrush);
    switch (state) {
    case TickBoxState::Unticked:
        break;
    case TickBoxState::Ticked: {
        painter.setPen(mark);
        QPainterPath tick;
        tick.moveTo(3.2 * unit, 7.2 * unit);
        tick.lineTo(5.9 * unit, 10.0 * unit);
        tick.lineTo(10.9 * unit, 3.9 * unit);
        painter.drawPath(tick);
        break;
    }
    case TickBoxState::Partial:
        painter.setPen(Qt::NoPen);
        painter.setBrush(kMarkColour);
        painter.drawRect(QRectF(3.5 * unit, 5.5 * unit, 7 * unit, 3 * unit));
        break;
    }
    return image;
}

QString tickBoxStyleSheet()
{
    // Lives for the run; the style sheet names its files.
    static QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/salvagent-ticks-XXXXXX"));
    static const QString sheet = [] {
        if (!folder.isValid())
            return QString();
        QString rules = QStringLiteral("QTreeView::indicator { width: %1px; height: %1px; }\n").arg(kBoxPoints);
        for (const TickBoxFile &file : kFiles) {
            const QString path = folder.filePath(QString::fromLatin1(file.name));
            // "@2x" is the sharper picture for screens of two device pixels
            // per point.
            if (!tickBoxImage(file.state, kBoxPoints).save(path + QStringLiteral(".png"))
                || !tickBoxImage(file.state, 2 * kBoxPoints).save(path + QStringLiteral("@2x.png")))
                return QString();
            rules += QStringLiteral("QTreeView::indicator:%1 { image: url(\"%2.png\"); }\n")
                         .arg(QString::fromLatin1(file.selector), path);
        }
        return rules;
    }();
    return sheet;
}
