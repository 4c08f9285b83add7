/*
 * Builds the closing notice: one centred, bold label in a fixed 260x70 window.
 */
#include "shell/ui/ClosingWait.h"

#include "common/Translate.h"

#include <QLabel>
#include <QVBoxLayout>

namespace mervalo {

TfrmClosingWait::TfrmClosingWait(QWidget *parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    auto *layout = new QVBoxLayout(this);
    auto *label = new QLabel(Translate("Closing application..."), this);
    label->setAlignment(Qt::AlignCenter);
    QFont f = label->font();
    f.setBold(true);
    label->setFont(f);
    layout->addWidget(label);
    setFixedSize(260, 70);
    setStyleSheet(QStringLiteral("background: #fff8dc; border: 1px solid #808080;"));
}

}  // namespace mervalo
