#pragma once
// Lets an operator type a whole date or time into a date or time field after clicking anywhere
// in it or after Ctrl+A: the first digit typed then goes to the field's first part (the year,
// the hour) and the rest follow part by part, with or without the separators (a separator
// after a short part, "7:8", begins the next part). Without it the
// digits land in the part under the click and a typed date comes out wrong.

#include <QList>
#include <QObject>

class QDateTimeEdit;

namespace mervalo {

class TDateTimeTyping : public QObject {
public:
    // Watches the field; the helper belongs to it.
    static void Attach(QDateTimeEdit *field);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit TDateTimeTyping(QDateTimeEdit *field);
    void Start();
    void NextSection();

    QDateTimeEdit *field_;
    bool fresh_ = false;   // a click or Ctrl+A came, no part has been typed yet
    bool typing_ = false;  // a whole value is being typed, part after part
    int section_ = 0;      // the part being typed
    int digits_ = 0;       // digits typed into it
    QList<qsizetype> widths_;
};

}  // namespace mervalo
