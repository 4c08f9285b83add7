/*
 * Base dialog for object settings: a splitter with a stack of settings pages on the left and a
 * scrolled preview on the right, above OK and Cancel. Subclasses add pages with AddPage and build
 * controls with NewSpinBox and NewFormatBox. Each edit goes through Change, which redraws the
 * preview through ApplyToPreview and enables OK. OK starts disabled, so an unchanged dialog can
 * only be cancelled. On OK, accept copies the controls into the result through ApplyToResult
 * before closing.
 */
#include "visualisation/ui/VisObjSettingsForm.h"

#include "common/Translate.h"
#include "visualisation/ui/DecimalSpinBox.h"
#include "visualisation/ui/VisColor.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFontDialog>
#include <QSpinBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <algorithm>

namespace mervalo {

namespace {

// A chosen font smaller than this is raised to this size.
constexpr int kSmallestFontSize = 6;

// Shows a modal font dialog. apply runs for each font the dialog moves to, and once more with the
// start font on cancel, so the preview returns to how it was. Returns the chosen font, or nothing
// on cancel.
std::optional<QFont> DialogFontPicker(QWidget *parent, const QFont &start, const std::function<void(const QFont &)> &apply) {
    QFontDialog dlg(start, parent);
    // Every choice shows at once in the preview, as an Apply button would.
    QObject::connect(&dlg, &QFontDialog::currentFontChanged, &dlg, [&apply](const QFont &f) { apply(f); });
    if (dlg.exec() != QDialog::Accepted) {
        apply(start);
        return std::nullopt;
    }
    return dlg.selectedFont();
}

}  // namespace

TVisObjSettingsForm::TVisObjSettingsForm(QWidget *parent) : QDialog(parent) {
    setWindowTitle(Translate("Indicator Settings"));
    setSizeGripEnabled(true);

    auto *split = new QSplitter(Qt::Horizontal, this);
    split->setObjectName(QStringLiteral("spl1"));
    FPages = new QStackedWidget(split);
    FPages->setObjectName(QStringLiteral("pglstObjType"));
    auto *grp = new QGroupBox(Translate("Preview"), split);
    grp->setObjectName(QStringLiteral("grpPreview"));
    FPreview = new QScrollArea(grp);
    FPreview->setObjectName(QStringLiteral("scrlbxPreview"));
    // The preview host keeps its 400 x 300 size; a larger preview scrolls.
    FPreview->setWidgetResizable(false);
    auto *previewHost = new QWidget;
    previewHost->resize(400, 300);
    FPreview->setWidget(previewHost);
    FPreview->setMinimumSize(260, 240);
    auto *grpLayout = new QVBoxLayout(grp);
    grpLayout->addWidget(FPreview);
    // Index 1 is the preview group, so extra width goes to the preview.
    split->setStretchFactor(1, 1);

    auto *buttons = new QDialogButtonBox(this);
    FOk = buttons->addButton(Translate("OK"), QDialogButtonBox::AcceptRole);
    FOk->setObjectName(QStringLiteral("btnOK"));
    FOk->setDefault(true);
    FOk->setEnabled(false);
    auto *cancel = buttons->addButton(Translate("Cancel"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("btnCancel"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(split, 1);
    layout->addWidget(buttons);
}

QString TVisObjSettingsForm::FontCaption(const TVisFont &font) {
    return QStringLiteral("%1, %2p").arg(font.Face).arg(font.Size);
}

const QStringList &TVisObjSettingsForm::ValueFormats() {
    // Built once: 7 leading patterns times 4 decimal tails give 28 entries, from "0" to
    // "0000.000".
    static const QStringList formats = [] {
        QStringList list;
        for (const char *lead : {"0", "#0", "00", "##0", "000", "###0", "0000"})
            for (const char *tail : {"", ".0", ".00", ".000"})
                list << QLatin1String(lead) + QLatin1String(tail);
        return list;
    }();
    return formats;
}

int TVisObjSettingsForm::AddPage(QWidget *page, const QString &name) {
    page->setObjectName(name);
    return FPages->addWidget(page);
}

void TVisObjSettingsForm::ShowPage(int index) { FPages->setCurrentIndex(index); }

QSpinBox *TVisObjSettingsForm::NewSpinBox(const QString &name, int lo, int hi) {
    QSpinBox *box = NewIntegerSpinBox();
    box->setObjectName(name);
    box->setRange(lo, hi);
    // A value set by code also calls Change, so FLoading must be set while a page is filled, or OK
    // turns on.
    connect(box, &QSpinBox::valueChanged, this, [this] { Change(); });
    return box;
}

void TVisObjSettingsForm::Change() {
    // While FLoading is set, controls being filled from the props neither redraw the preview nor
    // enable OK.
    if (FLoading)
        return;
    ApplyToPreview();
    FOk->setEnabled(true);
}

void TVisObjSettingsForm::ShowFontOn(const TVisFont &font, QPushButton *button, QLabel *container) {
    const QFont qf = VisFontToQFont(font);
    if (button) {
        button->setText(FontCaption(font));
        QFont shown = qf;
        shown.setPointSize(button->font().pointSize());  // the style, not the size, fits the button
        button->setFont(shown);
        QPalette pal = button->palette();
        const QColor ink = WinColorToQColor(font.Color);
        // A font without a valid colour keeps the button's current text colour.
        if (ink.isValid())
            pal.setColor(QPalette::ButtonText, ink);
        button->setPalette(pal);
    }
    if (container) {
        container->setFont(qf);
        container->setText(FontCaption(font));
    }
}

// base holds the font as it was. Each candidate is built over it, so the fields a QFont lacks
// stay, and on cancel the font, button and preview are put back to it. A set FFontPicker replaces
// the dialog and is used the same way. Only a confirmed choice calls Change, so browsing and then
// cancelling leaves OK as it was.
void TVisObjSettingsForm::EditFont(TVisFont &font, QPushButton *button, QLabel *container, const std::function<void()> &apply) {
    const TVisFont base = font;
    auto take = [&font, &base, button, container, &apply](const QFont &qf) {
        font = QFontToVisFont(qf, base);
        font.Size = std::max(font.Size, kSmallestFontSize);
        ShowFontOn(font, button, container);
        apply();
    };
    const QFont start = VisFontToQFont(font);
    const std::optional<QFont> chosen =
        FFontPicker ? FFontPicker(start, take) : DialogFontPicker(this, start, take);
    if (!chosen) {
        font = base;
        ShowFontOn(font, button, container);
        apply();
        return;
    }
    take(*chosen);
    Change();
}

QComboBox *TVisObjSettingsForm::NewFormatBox(const QString &name) {
    auto *box = new QComboBox;
    box->setObjectName(name);
    box->setEditable(true);
    // Editable without insertion: a typed format is used as text but not added to the list.
    box->setInsertPolicy(QComboBox::NoInsert);
    box->addItems(ValueFormats());
    connect(box, &QComboBox::currentTextChanged, this, [this] { Change(); });
    return box;
}

void TVisObjSettingsForm::accept() {
    ApplyToResult();
    QDialog::accept();
}

}  // namespace mervalo
