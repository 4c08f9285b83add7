#include "reports/ui/DateTimeTyping.h"

#include <QDateTimeEdit>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>

namespace mervalo {

TDateTimeTyping::TDateTimeTyping(QDateTimeEdit *field) : QObject(field), field_(field) {}

void TDateTimeTyping::Attach(QDateTimeEdit *field) {
    auto *typing = new TDateTimeTyping(field);
    field->installEventFilter(typing);
    // Mouse presses reach the field's line edit first.
    if (auto *edit = field->findChild<QLineEdit *>()) edit->installEventFilter(typing);
}

void TDateTimeTyping::Start() {
    typing_ = true;
    section_ = 0;
    digits_ = 0;
    widths_.clear();
    for (int i = 0; i < field_->sectionCount(); ++i) widths_.push_back(field_->sectionText(field_->sectionAt(i)).size());
    field_->setCurrentSectionIndex(0);
    field_->setSelectedSection(field_->sectionAt(0));
}

void TDateTimeTyping::NextSection() {
    digits_ = 0;
    if (section_ + 1 >= field_->sectionCount()) return;
    ++section_;
    field_->setCurrentSectionIndex(section_);
    field_->setSelectedSection(field_->sectionAt(section_));
}

bool TDateTimeTyping::eventFilter(QObject *watched, QEvent *event) {
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        if (static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
            fresh_ = true;
            typing_ = false;
        }
        return false;
    case QEvent::FocusOut:
        fresh_ = typing_ = false;
        return false;
    case QEvent::KeyPress: break;
    default: return false;
    }
    if (watched != field_) return false;
    auto *key = static_cast<QKeyEvent *>(event);
    if (key->matches(QKeySequence::SelectAll)) {
        fresh_ = true;
        typing_ = false;
        return false;
    }
    const QString text = key->text();
    const bool digit = text.size() == 1 && text.at(0).isDigit();
    const bool separator = text.size() == 1 && !digit && text.at(0).isPrint() && !text.at(0).isLetter();
    if (digit && fresh_) {
        // The whole value is being typed: from its first part on.
        fresh_ = false;
        Start();
    }
    if (!typing_) {
        if (!text.isEmpty() || key->key() == Qt::Key_Tab) fresh_ = false;
        return false;
    }
    if (digit) {
        // A part that is full moves the field on to the next part by itself.
        if (++digits_ >= widths_.value(section_, 2)) {
            digits_ = 0;
            if (section_ + 1 < field_->sectionCount()) ++section_;
        }
        return false;
    }
    if (separator) {
        // Typed between parts: after a full part there is nothing to do; after a short one
        // ("7:8"), the next part begins.
        if (digits_ > 0) NextSection();
        return true;
    }
    typing_ = false;
    return false;
}

}  // namespace mervalo
