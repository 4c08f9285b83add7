/*
 * Builds the frameless, always-on-top start-up window: a fixed 393 by 278 picture from the
 * compiled-in resources, the version text drawn twice at the top right with a black copy one pixel
 * under a white one, and the window centred on the primary screen.
 */
#include "shell/ui/SplashScreen.h"

#include "common/Version.h"
#include "shell/ui/Resources.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>

namespace mervalo {

namespace {
constexpr int kWidth = 393;
constexpr int kHeight = 278;

QLabel *VersionText(QWidget *parent, const QString &text, const QString &colour) {
    auto *label = new QLabel(text, parent);
    label->setAlignment(Qt::AlignRight | Qt::AlignTop);
    label->setAttribute(Qt::WA_TranslucentBackground);
    QFont f = label->font();
    f.setBold(true);
    label->setFont(f);
    label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(colour));
    return label;
}
}  // namespace

TSplashScreenForm::TSplashScreenForm(QWidget *parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    // The ":/" path below resolves only once the resources are registered; repeated calls register
    // nothing again.
    InitResources();
    setFixedSize(kWidth, kHeight);
    setStyleSheet(QStringLiteral("background: white;"));
    auto *picture = new QLabel(this);
    picture->setGeometry(0, 0, kWidth, kHeight);
    picture->setPixmap(QPixmap(QStringLiteral(":/splash.png")));

    const QString text = QStringLiteral("v") + FullVersionText();
    // A 200 by 24 strip from x 185 to 385, ending 8 pixels from the right edge.
    const QRect area(kWidth - 208, 8, 200, 24);
    // The shadow sits one pixel below and to the right, under the white text.
    ShadowLabel = VersionText(this, text, QStringLiteral("black"));
    ShadowLabel->setGeometry(area.translated(1, 1));
    VersionLabel = VersionText(this, text, QStringLiteral("white"));
    VersionLabel->setGeometry(area);

    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        // Uses integer halves 196 and 139; on a 1920 by 1080 screen, QRect's centre is 959, 539,
        // so the top left lands at 763, 400.
        const QRect avail = screen->geometry();
        move(avail.center() - QPoint(kWidth / 2, kHeight / 2));
    }
}

}  // namespace mervalo
