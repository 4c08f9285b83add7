// Draws resources/splash.png (393x278) and resources/mervalo.png (256x256): a stylised
// trend line over a grid, the program's own artwork.
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <cmath>
#include <cstdio>

namespace {

// Builds a 49-point polyline across r. It is a slow sine whose amplitude grows from 55% to 100% of
// 0.32 times the height, plus a faster ripple of 0.12 times the height.
QPainterPath Trend(const QRectF &r) {
    QPainterPath path;
    const int n = 48;
    for (int i = 0; i <= n; ++i) {
        const double x = r.left() + r.width() * i / n;
        const double t = double(i) / n;
        // Subtracting moves the point upward, since y grows downward. At i=0 both sines are 0, so
        // the line starts at the vertical centre of r.
        const double y = r.center().y() - r.height() * 0.32 * std::sin(t * 6.2) * (0.55 + 0.45 * t) -
                         r.height() * 0.12 * std::sin(t * 19.0);
        if (i == 0)
            path.moveTo(x, y);
        else
            path.lineTo(x, y);
    }
    return path;
}

// Every length is scaled from r, so the same drawing serves the 256-pixel icon and the 64-pixel
// badge on the splash.
void DrawIcon(QPainter &p, const QRectF &r) {
    p.setRenderHint(QPainter::Antialiasing);
    QRadialGradient bg(r.center(), r.width() * 0.7);
    bg.setColorAt(0, QColor(30, 110, 170));
    bg.setColorAt(1, QColor(10, 45, 80));
    p.setPen(Qt::NoPen);
    p.setBrush(bg);
    // Inset by 2 pixels so the rounded edge stays inside r; the corner radius is 18% of the width.
    p.drawRoundedRect(r.adjusted(2, 2, -2, -2), r.width() * 0.18, r.width() * 0.18);
    // The grid pen is width/128: 2 pixels on the 256 icon, 0.5 on the 64 badge.
    p.setPen(QPen(QColor(255, 255, 255, 50), r.width() / 128.0));
    // i=1..3 draws the three inner quarter lines each way, each spanning 80% of r with 10%
    // margins.
    for (int i = 1; i < 4; ++i) {
        const double y = r.top() + r.height() * i / 4;
        const double x = r.left() + r.width() * i / 4;
        p.drawLine(QPointF(r.left() + r.width() * 0.1, y), QPointF(r.right() - r.width() * 0.1, y));
        p.drawLine(QPointF(x, r.top() + r.height() * 0.1), QPointF(x, r.bottom() - r.height() * 0.1));
    }
    p.setPen(QPen(QColor(255, 190, 40), r.width() / 18.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    // The trend is confined to the middle 72% of the width and 60% of the height.
    p.drawPath(Trend(r.adjusted(r.width() * 0.14, r.height() * 0.2, -r.width() * 0.14, -r.height() * 0.2)));
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setBold(true);
    // The letter is 22% of r's height, which is int(56.32) = 56 pixels on the icon.
    f.setPixelSize(int(r.height() * 0.22));
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(r.adjusted(0, 0, -r.width() * 0.08, -r.height() * 0.04), Qt::AlignRight | Qt::AlignBottom,
               QStringLiteral("M"));
}

void DrawSplash(QPainter &p, const QRectF &r) {
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient bg(r.topLeft(), r.bottomRight());
    bg.setColorAt(0, QColor(12, 52, 92));
    bg.setColorAt(1, QColor(36, 120, 180));
    p.fillRect(r, bg);
    p.setPen(QPen(QColor(255, 255, 255, 35), 1));
    for (int x = 0; x < r.width(); x += 24) p.drawLine(QPointF(x, 0), QPointF(x, r.height()));
    for (int y = 0; y < r.height(); y += 24) p.drawLine(QPointF(0, y), QPointF(r.width(), y));
    p.setPen(QPen(QColor(255, 190, 40), 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // The band runs from y=120 to 230, above the caption line that starts at 278-34 = 244.
    p.drawPath(Trend(QRectF(20, 120, r.width() - 40, 110)));
    p.setPen(QPen(QColor(120, 220, 160), 2, Qt::DashLine));
    p.drawLine(QPointF(20, 150), QPointF(r.width() - 20, 150));

    DrawIcon(p, QRectF(22, 26, 64, 64));
    QFont title(QStringLiteral("DejaVu Sans"));
    title.setBold(true);
    title.setPixelSize(30);
    p.setFont(title);
    p.setPen(Qt::white);
    p.drawText(QRectF(100, 30, 280, 36), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Mervalo Soft"));
    QFont sub(QStringLiteral("DejaVu Sans"));
    sub.setPixelSize(15);
    p.setFont(sub);
    p.drawText(QRectF(100, 64, 280, 22), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Terminal"));
    sub.setPixelSize(11);
    p.setFont(sub);
    p.setPen(QColor(220, 235, 250));
    p.drawText(QRectF(20, r.height() - 34, r.width() - 40, 20), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("data acquisition and visualisation system"));
}

}  // namespace

int main(int argc, char **argv) {
    // Sets the offscreen platform before QGuiApplication is built, so the tool needs no display
    // but can still draw text.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");

    // The splash is opaque. The icon is premultiplied ARGB filled with transparency, so the area
    // outside the rounded corners stays clear.
    QImage splash(393, 278, QImage::Format_RGB32);
    {
        // Each painter is scoped so that it ends before its image is saved.
        QPainter p(&splash);
        DrawSplash(p, splash.rect());
    }
    QImage icon(256, 256, QImage::Format_ARGB32_Premultiplied);
    icon.fill(Qt::transparent);
    {
        QPainter p(&icon);
        DrawIcon(p, icon.rect());
    }
    // The && skips the icon save if the splash save fails; any failure gives exit code 1.
    const bool ok = splash.save(dir + QStringLiteral("/splash.png")) && icon.save(dir + QStringLiteral("/mervalo.png"));
    std::printf("%s\n", ok ? "written" : "failed");
    return ok ? 0 : 1;
}
