#pragma once
// The most-recently-used server paths of the "Logging on ..." form, kept in the user
// setting "TCPpath" as quoted paths separated by ";", most recent first. The form only
// shows what this class holds, so the list rules are tested without widgets.

#include <QString>
#include <QStringList>

namespace mervalo {

class TServerPathList {
public:
    // Reads "TCPpath"; a missing value leaves the list as it is.
    void Load();
    // Takes the stored text apart: split at every ";", one pair of enclosing quotes removed
    // from each piece (a doubled quote inside becomes one).
    void LoadText(const QString &text);
    // Moves text to the top (or inserts it there); an empty text changes nothing.
    void Remember(const QString &text);
    // "first";"second";...
    QString Text() const;
    // Remember(comboText), then write "TCPpath".
    void Save(const QString &comboText);

    const QStringList &Items() const { return items_; }
    // The text the combo box shows after a load: the first item, or empty.
    QString First() const { return items_.isEmpty() ? QString() : items_.first(); }

    static QString Quote(const QString &s);
    static QString Dequote(const QString &s);

private:
    QStringList items_;
};

}  // namespace mervalo
