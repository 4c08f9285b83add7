// Draws resources/demo/plant.png, a plan of the demo installation's boiler house, pump station
// and switchboard, and writes resources/demo/plant.qvz: gauges bound to the demo channels
// placed on it, with labels. The background is found through its path relative to the file.
#include "visualisation/VisDocument.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <cstdio>

using namespace mervalo;

namespace {

// Canvas size in pixels. The label and gauge positions in Document are placed against this plan.
constexpr int kWidth = 1400;
constexpr int kHeight = 900;

// Draws a thick dark wall on a pale floor, with the name in bold at the lower right, inset 12 by 8
// pixels from the walls.
void Room(QPainter &p, const QRect &r, const QString &name) {
    p.setPen(QPen(QColor(70, 80, 95), 6));
    p.setBrush(QColor(236, 239, 242));
    p.drawRect(r);
    p.setPen(QColor(120, 130, 145));
    QFont f(QStringLiteral("Sans"), 11, QFont::Bold);
    p.setFont(f);
    p.drawText(r.adjusted(12, 8, -12, -8), Qt::AlignRight | Qt::AlignBottom, name);
}

// Round caps and joins soften the polyline's corners. With no brush, the open line is never
// filled.
void Pipe(QPainter &p, const QPolygon &line, const QColor &c) {
    p.setPen(QPen(c, 8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPolyline(line);
}

void Vessel(QPainter &p, const QRect &r, const QColor &fill) {
    p.setPen(QPen(QColor(60, 60, 70), 3));
    p.setBrush(fill);
    p.drawRoundedRect(r, 14, 14);
}

// A circle of radius 22 holding a dark triangle that points right.
void Pump(QPainter &p, QPoint c) {
    p.setPen(QPen(QColor(40, 40, 50), 3));
    p.setBrush(QColor(200, 205, 215));
    p.drawEllipse(c, 22, 22);
    QPainterPath tri;
    tri.moveTo(c + QPoint(-10, -12));
    tri.lineTo(c + QPoint(14, 0));
    tri.lineTo(c + QPoint(-10, 12));
    tri.closeSubpath();
    p.setBrush(QColor(40, 40, 50));
    p.drawPath(tri);
}

// Layers go grid, rooms, vessels, pipes, pumps, cabinets. Each later layer paints over the earlier
// ones, so pipe ends lie on vessel outlines and pumps sit on their pipes.
QImage DrawPlan() {
    QImage img(kWidth, kHeight, QImage::Format_RGB32);
    img.fill(QColor(250, 250, 247));
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    // A faint grid, as on a drawing sheet.
    p.setPen(QColor(225, 228, 232));
    for (int x = 0; x < kWidth; x += 25) p.drawLine(x, 0, x, kHeight);
    for (int y = 0; y < kHeight; y += 25) p.drawLine(0, y, kWidth, y);

    // QRect takes x, y, width, height: the boiler house spans x 30..849 and y 60..579.
    Room(p, {30, 60, 820, 520}, QStringLiteral("BOILER HOUSE"));
    Room(p, {30, 610, 520, 270}, QStringLiteral("FUEL STORE"));
    Room(p, {880, 60, 490, 520}, QStringLiteral("PUMP STATION"));
    Room(p, {580, 610, 790, 270}, QStringLiteral("SWITCHBOARD"));

    // Boiler with burner and flue.
    Vessel(p, {80, 140, 240, 300}, QColor(190, 70, 50));
    // The flue stands above the boiler. It keeps the pen that Vessel left set.
    p.setBrush(QColor(90, 90, 95));
    p.drawRect(170, 70, 60, 70);
    // Hot water tank, feed water and condensate tanks.
    Vessel(p, {560, 120, 120, 220}, QColor(220, 160, 90));
    Vessel(p, {950, 110, 130, 200}, QColor(110, 160, 220));
    Vessel(p, {1180, 110, 130, 200}, QColor(140, 190, 225));
    // Fuel oil tanks.
    Vessel(p, {60, 650, 200, 190}, QColor(120, 100, 70));
    Vessel(p, {300, 650, 200, 190}, QColor(120, 100, 70));

    const QColor hot(200, 60, 40), cold(50, 110, 200), oil(100, 80, 40);
    // Pipe ends meet vessel edges: the boiler's right side at x 320 (80 + 240) joins the hot water
    // tank's left side at x 560.
    Pipe(p, QPolygon({QPoint(320, 190), QPoint(560, 190)}), hot);
    Pipe(p, QPolygon({QPoint(320, 390), QPoint(620, 390), QPoint(620, 340)}), cold);
    Pipe(p, QPolygon({QPoint(680, 230), QPoint(830, 230), QPoint(830, 330), QPoint(1015, 330), QPoint(1015, 310)}),
         cold);
    Pipe(p, QPolygon({QPoint(1080, 210), QPoint(1180, 210)}), cold);
    Pipe(p, QPolygon({QPoint(160, 650), QPoint(160, 560), QPoint(200, 560), QPoint(200, 440)}), oil);
    Pipe(p, QPolygon({QPoint(400, 650), QPoint(400, 560), QPoint(200, 560)}), oil);
    // The first pump lies on the vertical run from (830, 230) to (830, 330). The second lies on
    // the pipe between the feed water and condensate tanks.
    Pump(p, {830, 280});
    Pump(p, {1130, 210});

    // Switchboard cabinets.
    for (int i = 0; i < 6; ++i) {
        p.setPen(QPen(QColor(60, 60, 70), 2));
        p.setBrush(QColor(205, 210, 200));
        p.drawRect(620 + i * 120, 640, 100, 60);
        p.setBrush(QColor(90, 160, 90));
        p.drawEllipse(QPoint(640 + i * 120, 660), 5, 5);
    }
    p.setPen(QColor(80, 90, 100));
    p.setFont(QFont(QStringLiteral("Sans"), 9));
    // The caption's baseline sits at y 40, above the rooms, which begin at y 60.
    p.drawText(40, 40, QStringLiteral("Demo plant - plan of the boiler house (not to scale)"));
    return img;
}

// A caption placed at (x, y), with the font MakeVisFont builds from these arguments.
TVisObject Label(int x, int y, const QString &text, int size = 12) {
    TVisObject o = NewVisObject(otLabel);
    o.Left = x;
    o.Top = y;
    o.Label.Caption = text;
    o.Label.Font = MakeVisFont(QStringLiteral("Arial"), size, true, false, 0x404040);
    return o;
}

// Binds an indicator of the given kind to a channel id. limits is passed on as LimitSectorPercent
// and defaults to 0.
TVisObject Gauge(std::int32_t channel, TObjType kind, int x, int y, const QString &format, double limits = 0) {
    TVisObject o = NewVisObject(kind);
    o.ChannelId = channel;
    o.Left = x;
    o.Top = y;
    o.Gauge.ValueFormat = format;
    o.LimitSectorPercent = limits;
    return o;
}

// planPath arrives absolute; main shortens it in the written file.
TVisDocument Document(const QString &planPath) {
    TVisDocument d;
    d.BackgroundPath = planPath;
    d.Shapes.push_back(Label(85, 105, QStringLiteral("Boiler 1")));
    d.Shapes.push_back(Label(560, 95, QStringLiteral("Hot water")));
    d.Shapes.push_back(Label(950, 85, QStringLiteral("Feed water")));
    d.Shapes.push_back(Label(1180, 85, QStringLiteral("Condensate")));
    d.Shapes.push_back(Label(65, 625, QStringLiteral("Fuel oil A")));
    d.Shapes.push_back(Label(305, 625, QStringLiteral("Fuel oil B")));
    // A dashed rounded frame, 760 by 150 at (600, 720), that encloses the switchboard's gauges at
    // y 730..810 below the cabinets.
    TVisObject frame = NewVisObject(otShape);
    frame.Left = 600;
    frame.Top = 720;
    frame.Shape.Shape = stRoundRect;
    frame.Shape.FrameColor = 0x606060;
    frame.Shape.PenStyle = psDash;
    frame.Shape.Width = 760;
    frame.Shape.Height = 150;
    frame.Shape.Rounding = 20;
    d.Shapes.push_back(frame);

    // Channel ids must match the demo installation's channels; ids with no entry here, such as 4,
    // 5 and 9, get no gauge.
    d.Indicators.push_back(Gauge(1, otThermometer, 340, 60, QStringLiteral("##0.0"), 10));
    d.Indicators.push_back(Gauge(2, otThermometer, 440, 60, QStringLiteral("##0.0")));
    d.Indicators.push_back(Gauge(3, ot270Meter, 340, 330, QStringLiteral("##0"), 5));
    d.Indicators.push_back(Gauge(6, otValue, 560, 410, QStringLiteral("##0.0")));
    d.Indicators.push_back(Gauge(7, otValue, 560, 470, QStringLiteral("##0.0")));
    d.Indicators.push_back(Gauge(8, otTank, 700, 120, QStringLiteral("##0.0")));
    d.Indicators.push_back(Gauge(10, otTank, 110, 680, QStringLiteral("##0.0")));
    d.Indicators.push_back(Gauge(11, otTank, 350, 680, QStringLiteral("##0.0")));
    d.Indicators.push_back(Gauge(12, otVBar, 980, 120, QStringLiteral("##0.0")));
    d.Indicators.push_back(Gauge(13, otVBar, 1210, 120, QStringLiteral("##0.0")));
    d.Indicators.push_back(Gauge(14, ot180Meter, 900, 350, QStringLiteral("##0.0"), 10));
    d.Indicators.push_back(Gauge(16, otVMeter, 1180, 330, QStringLiteral("##0.0"), 5));
    d.Indicators.push_back(Gauge(17, ot120Meter, 620, 730, QStringLiteral("##0"), 10));
    d.Indicators.push_back(Gauge(19, otHMeter, 820, 740, QStringLiteral("##0.0"), 5));
    d.Indicators.push_back(Gauge(24, otHBar, 1060, 740, QStringLiteral("##0")));
    d.Indicators.push_back(Gauge(26, otHBar, 1060, 810, QStringLiteral("##0.0")));
    return d;
}

}  // namespace

int main(int argc, char **argv) {
    // The application object is created before the argument check, and QPainter text drawing in
    // DrawPlan comes later.
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: mervalo_plantplan <resources/demo dir>\n");
        return 2;
    }
    // The folder argument is decoded with the local 8-bit encoding.
    const QDir dir(QString::fromLocal8Bit(argv[1]));
    const QString plan = dir.absoluteFilePath(QStringLiteral("plant.png"));
    if (!DrawPlan().save(plan)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(plan));
        return 1;
    }
    // The document is built from the absolute plan path, so that path can appear in the bytes.
    QByteArray qvz = BuildDocument(Document(plan), dir.absolutePath());
    // The shipped file names the plan by its relative path only; no machine's folder in it.
    qvz.replace(QFile::encodeName(plan), "plant.png");
    QFile out(dir.absoluteFilePath(QStringLiteral("plant.qvz")));
    // A short write counts as a failure, just as a failed open does.
    if (!out.open(QIODevice::WriteOnly) || out.write(qvz) != qvz.size()) {
        std::fprintf(stderr, "cannot write plant.qvz\n");
        return 1;
    }
    return 0;
}
