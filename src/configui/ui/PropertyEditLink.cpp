/*
 * An item delegate for the property tree: it opens one editor for each node kind, stores the
 * edited text through the model and paints the rows' images. createEditor builds the widget with
 * Build, records its kind and first text as dynamic properties and remembers it as the open
 * editor. setModelData later writes back only if that text changed. The event filter watches the
 * editor and its inner line edits. It turns plain Enter, Up and Down into commit-and-close through
 * EndEdit followed by OnMoveRow, unless the editor's own list or calendar is open.
 */
#include "configui/ui/PropertyEditLink.h"

#include "configui/PropTreeModel.h"
#include "configui/ui/CheckedComboBox.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCalendarWidget>
#include <QComboBox>
#include <QDateEdit>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QRegularExpressionValidator>
#include <QTimeEdit>

namespace mervalo {

namespace {

// Dynamic property names set on each editor: the text it opened with, and its node kind.
const char *const kInitialText = "mervaloInitialText";
const char *const kKind = "mervaloKind";
// Every row is this many pixels high, whatever the base delegate suggests.
constexpr int kRowHeight = 20;
// The longest text a line editor accepts and EditorText returns.
constexpr int kMaxEditorText = 1024;

QIcon DrawRowImage(int index) {
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // Any index other than the category image draws the knob.
    if (index == TpropTreeModel::kCategoryImage) {
        // a folder
        p.setPen(QColor(150, 110, 20));
        p.setBrush(QColor(250, 205, 90));
        p.drawRect(QRectF(1.5, 4.5, 13, 9));
        p.drawRect(QRectF(1.5, 2.5, 6, 2));
    } else {
        // a small knob
        p.setPen(QColor(40, 70, 120));
        p.setBrush(QColor(160, 190, 235));
        p.drawEllipse(QRectF(4, 4, 8, 8));
    }
    return QIcon(pm);
}

// Drawn once: rows ask for their image on every paint.
const QIcon &RowImage(int index) {
    // Function-local statics are drawn on the first call, so that call must come after the
    // application object exists, which QPixmap needs.
    static const QIcon category = DrawRowImage(TpropTreeModel::kCategoryImage);
    static const QIcon setting = DrawRowImage(TpropTreeModel::kSettingImage);
    return index == TpropTreeModel::kCategoryImage ? category : setting;
}

// Kinds whose key Up/Down/Enter belong to their own open list or calendar first.
bool PopupOpen(const QWidget *editor) {
    if (const auto *combo = qobject_cast<const QComboBox *>(editor)) return combo->view()->isVisible();
    if (const auto *date = qobject_cast<const QDateTimeEdit *>(editor))
        return date->calendarPopup() && date->calendarWidget() && date->calendarWidget()->isVisible();
    return false;
}

void StyleCalendar(QDateTimeEdit *edit) {
    edit->setCalendarPopup(true);
    QCalendarWidget *cal = edit->calendarWidget();
    // Without a calendar widget the palette is left alone.
    if (!cal) return;
    QPalette pal = cal->palette();
    const QPalette sys = QApplication::palette();
    pal.setColor(QPalette::Base, sys.color(QPalette::Window));
    pal.setColor(QPalette::Text, Qt::black);
    pal.setColor(QPalette::Highlight, sys.color(QPalette::Highlight));
    pal.setColor(QPalette::AlternateBase, sys.color(QPalette::Button));
    cal->setPalette(pal);
}

}  // namespace

TPropertyEditLink::TPropertyEditLink(TpropTreeModel *model, QObject *parent) : QStyledItemDelegate(parent), model_(model) {}

void TPropertyEditLink::Changed() const {
    if (OnEditorChanged) OnEditorChanged();
}

QWidget *TPropertyEditLink::createEditor(QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &index) const {
    const auto *node = model_->Node(index);
    // No node, or a read-only one, opens no editor; neither does a kind that Build does not
    // handle.
    if (!node || !model_->CanEdit(index)) return nullptr;
    QWidget *editor = Build(node->Kind, node->Value, parent, index);
    if (!editor) return nullptr;
    editor->setProperty(kKind, int(node->Kind));
    // The first text is taken after Build has formatted the value, e.g. through FloatEditorText,
    // so setModelData compares like with like.
    editor->setProperty(kInitialText, EditorText(editor));
    editor->setAutoFillBackground(true);
    // Only the latest editor is tracked; EndEdit and eventFilter act on it alone.
    editor_ = editor;
    editedIndex_ = index;
    return editor;
}

QWidget *TPropertyEditLink::Build(int kind, const QString &value, QWidget *parent, const QModelIndex &index) const {
    auto watchText = [this, kind](QLineEdit *line) {
        connect(line, &QLineEdit::textEdited, line, [this, kind, line](const QString &text) {
            // For kinds that take a degree sign, a typed backtick is replaced through
            // ReplaceBacktick and the cursor is put back at its position.
            if (TakesDegreeSign(kind) && text.contains(QLatin1Char('`'))) {
                const int pos = line->cursorPosition();
                line->setText(ReplaceBacktick(text));
                line->setCursorPosition(pos);
            }
            Changed();
        });
    };
    // createEditor has already checked the node, so Node(index) is not null here.
    const TvalDescArray *choices = model_->Node(index)->Choices;
    switch (kind) {
    case kPropText:
    case kPropMasked:
    case kPropFloat:
    case kPropInteger: {
        auto *line = new QLineEdit(parent);
        line->setFrame(false);
        line->setMaxLength(kMaxEditorText);
        line->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        if (kind == kPropMasked) line->setEchoMode(QLineEdit::Password);
        if (kind == kPropFloat) {
            // Accepts an optional sign, digits, a decimal point or comma and an exponent, every
            // part optional, so partial input such as "-1,5e" can be typed; "+2.5E-3" passes.
            line->setValidator(new QRegularExpressionValidator(
                QRegularExpression(QStringLiteral("[+-]?[0-9]*([.,][0-9]*)?([eE][+-]?[0-9]*)?")), line));
            line->setText(FloatEditorText(value));
        } else if (kind == kPropInteger) {
            // An optional sign and digits only, e.g. "-42".
            line->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[+-]?[0-9]*")), line));
            line->setText(value);
        } else {
            line->setText(value);
        }
        watchText(line);
        line->installEventFilter(const_cast<TPropertyEditLink *>(this));
        return line;
    }
    case kPropComboFree:
    case kPropList:
    case kPropComboText:
    case kPropComboValue: {
        auto *combo = new QComboBox(parent);
        // Only the fixed list is read-only; the other combo kinds can be typed into.
        combo->setEditable(kind != kPropList);
        if (kind == kPropComboFree || kind == kPropList) {
            if (choices)
                for (const TvalDesc &c : *choices) combo->addItem(c.Text);
            // findText returns -1 when the value is not a choice, which leaves nothing selected;
            // the free kind then shows the value as typed text.
            combo->setCurrentIndex(combo->findText(value, Qt::MatchExactly));
            if (kind == kPropComboFree && combo->currentIndex() < 0) combo->setEditText(value);
        } else if (kind == kPropComboValue) {
            // The value kind holds just its current value as a single entry.
            combo->addItem(value);
            combo->setCurrentIndex(0);
        } else {
            // The text kind has no entries, only its edit text.
            combo->setEditText(value);
        }
        if (QLineEdit *line = combo->lineEdit()) {
            line->setMaxLength(kMaxEditorText);
            watchText(line);
            line->installEventFilter(const_cast<TPropertyEditLink *>(this));
        }
        connect(combo, &QComboBox::currentIndexChanged, combo, [this] { Changed(); });
        return combo;
    }
    case kPropDate: {
        auto *edit = new QDateEdit(parent);
        edit->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
        StyleCalendar(edit);
        const QDate d = DateFromText(value);
        // Text that is not a date opens at today; a time falls back to midnight.
        edit->setDate(d.isValid() ? d : QDate::currentDate());
        connect(edit, &QDateTimeEdit::dateChanged, edit, [this] { Changed(); });
        return edit;
    }
    case kPropTime: {
        auto *edit = new QTimeEdit(parent);
        edit->setDisplayFormat(QStringLiteral("HH:mm:ss"));
        const QTime t = TimeFromText(value);
        edit->setTime(t.isValid() ? t : QTime(0, 0));
        connect(edit, &QDateTimeEdit::timeChanged, edit, [this] { Changed(); });
        return edit;
    }
    case kPropCheckList: {
        auto *combo = new TCheckedComboBox(parent);
        if (choices)
            for (const TvalDesc &c : *choices) combo->AddItem(c.Text, (c.Flags & kChoiceSelected) != 0);
        // The drop-down shows as many lines as CheckedListDropDownLines gives for the item count.
        combo->setMaxVisibleItems(CheckedListDropDownLines(combo->count()));
        connect(combo, &TCheckedComboBox::CheckedChanged, combo, [this] { Changed(); });
        return combo;
    }
    default:
        return nullptr;
    }
}

// The editor holds its value from creation on; a model refresh must not overwrite what the
// operator is typing.
void TPropertyEditLink::setEditorData(QWidget *, const QModelIndex &) const {}

QString TPropertyEditLink::EditorText(const QWidget *editor) {
    // The checked list is tried before the plain combo, so its Text() is used even if it also
    // casts to QComboBox.
    if (const auto *checked = qobject_cast<const TCheckedComboBox *>(editor)) return checked->Text();
    if (const auto *combo = qobject_cast<const QComboBox *>(editor)) return combo->currentText();
    if (const auto *date = qobject_cast<const QDateEdit *>(editor)) return DateText(date->date());
    if (const auto *time = qobject_cast<const QTimeEdit *>(editor)) return TimeText(time->time());
    if (const auto *line = qobject_cast<const QLineEdit *>(editor)) return line->text().left(kMaxEditorText);
    return {};
}

void TPropertyEditLink::setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const {
    auto *node = model_->Node(index);
    if (!node) return;
    // Check states go back into the node's choice flags before the text test below, so they are
    // stored even when the text is unchanged. Only indices present in both the widget and the
    // choices are touched.
    if (const auto *checked = qobject_cast<const TCheckedComboBox *>(editor); checked && node->Choices) {
        for (int i = 0; i < checked->count() && i < static_cast<int>(node->Choices->size()); ++i) {
            std::uint32_t &flags = (*node->Choices)[static_cast<std::size_t>(i)].Flags;
            flags = checked->Checked(i) ? (flags | kChoiceSelected) : (flags & ~kChoiceSelected);
        }
    }
    const QString text = EditorText(editor);
    // An editor closed as it was opened stores nothing (a list whose value is not among its
    // choices would otherwise empty it).
    if (text == editor->property(kInitialText).toString()) return;
    model->setData(index, text, Qt::EditRole);
}

void TPropertyEditLink::updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option, const QModelIndex &) const {
    // The editor covers exactly the cell.
    editor->setGeometry(option.rect);
}

QSize TPropertyEditLink::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const {
    QSize s = QStyledItemDelegate::sizeHint(option, index);
    // The width comes from the base delegate; the height is fixed.
    s.setHeight(kRowHeight);
    return s;
}

void TPropertyEditLink::destroyEditor(QWidget *editor, const QModelIndex &index) const {
    // Only the tracked editor clears the record, so an older editor destroyed late leaves a newer
    // one tracked.
    if (editor == editor_) {
        editor_ = nullptr;
        editedIndex_ = QPersistentModelIndex();
    }
    QStyledItemDelegate::destroyEditor(editor, index);
}

void TPropertyEditLink::initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const {
    QStyledItemDelegate::initStyleOption(option, index);
    const QVariant image = index.data(TpropTreeModel::ImageIndexRole);
    // Rows without an image role get no icon.
    if (image.isValid()) {
        option->icon = RowImage(image.toInt());
        option->features |= QStyleOptionViewItem::HasDecoration;
    }
}

void TPropertyEditLink::EndEdit(bool accept) {
    QWidget *editor = editor_;
    if (!editor) return;
    // With accept the editor's value is committed before closing; otherwise the editor closes
    // unsaved. NoHint leaves moving to the caller.
    if (accept) emit commitData(editor);
    emit closeEditor(editor, QAbstractItemDelegate::NoHint);
}

bool TPropertyEditLink::eventFilter(QObject *watched, QEvent *event) {
    QWidget *editor = editor_;
    if (editor && event->type() == QEvent::KeyPress && (watched == editor || editor->isAncestorOf(qobject_cast<QWidget *>(watched)))) {
        const auto *key = static_cast<QKeyEvent *>(event);
        // The keypad bit is masked off, so keypad Enter and arrows count as plain keys.
        const auto mods = key->modifiers() & ~Qt::KeypadModifier;
        const int k = key->key();
        const bool moveKey = k == Qt::Key_Return || k == Qt::Key_Enter || k == Qt::Key_Up || k == Qt::Key_Down;
        if (moveKey && mods == Qt::NoModifier && !PopupOpen(editor)) {
            // Up moves one row back, while Enter and Down move one row on; the value is committed
            // before OnMoveRow runs.
            const int delta = k == Qt::Key_Up ? -1 : 1;
            EndEdit(true);
            if (OnMoveRow) OnMoveRow(delta);
            return true;
        }
        // A plain text editor has no use for Up/Down with modifiers; left alone they would
        // reach the tree and move it.
        if ((k == Qt::Key_Up || k == Qt::Key_Down) && watched == editor && qobject_cast<QLineEdit *>(editor))
            return true;
    }
    // Only the editor itself gets the base delegate's handling; events on its inner widgets go on
    // unfiltered.
    if (watched == editor) return QStyledItemDelegate::eventFilter(watched, event);
    return false;
}

}  // namespace mervalo
