/*
 * Keeps the recently used server paths, most recent first, in the user settings. They are stored
 * as one string of double-quoted items separated by semicolons, with quotes inside doubled. Load
 * replaces the list from the settings; Save first moves the combo text to the front, then writes
 * the list back.
 */
#include "serverlink/ServerPathList.h"

#include "common/Settings.h"

namespace mervalo {

namespace {
const QString kKey = QStringLiteral("TCPpath");
}

// For example, a"b becomes "a""b".
QString TServerPathList::Quote(const QString &s) {
    QString out = s;
    out.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + out + QLatin1Char('"');
}

QString TServerPathList::Dequote(const QString &s) {
    // An unquoted piece passes through unchanged.
    if (!s.startsWith(QLatin1Char('"'))) return s;
    QString out;
    for (qsizetype i = 1; i < s.size(); ++i) {
        if (s.at(i) == QLatin1Char('"')) {
            if (i + 1 < s.size() && s.at(i + 1) == QLatin1Char('"')) {
                out += QLatin1Char('"');
                ++i;
                continue;
            }
            break;  // the closing quote; anything after it is dropped
        }
        out += s.at(i);
    }
    return out;
}

void TServerPathList::Load() {
    QSettings settings = Settings::user();
    // A missing key leaves the current list as it is, whereas an empty stored value clears it.
    if (!settings.contains(kKey)) return;
    LoadText(settings.value(kKey).toString());
}

void TServerPathList::LoadText(const QString &text) {
    items_.clear();
    if (text.isEmpty()) return;
    // Each piece is dequoted on its own, so "a""b" gives back a"b.
    for (const QString &piece : text.split(QLatin1Char(';'))) items_.append(Dequote(piece));
}

void TServerPathList::Remember(const QString &text) {
    if (text.isEmpty()) return;
    // Host names do not care about case, and neither did the list of the old combo box.
    const qsizetype at = items_.indexOf(text, Qt::CaseInsensitive);
    // A case-insensitive match moves the stored entry to the front with its old spelling kept.
    if (at >= 0)
        items_.move(at, 0);
    else
        items_.prepend(text);
}

QString TServerPathList::Text() const {
    QString out;
    for (qsizetype i = 0; i < items_.size(); ++i) {
        if (i > 0) out += QLatin1Char(';');
        out += Quote(items_.at(i));
    }
    return out;
}

void TServerPathList::Save(const QString &comboText) {
    Remember(comboText);
    QSettings settings = Settings::user();
    settings.setValue(kKey, Text());
    // sync writes the settings out at once instead of waiting for QSettings to do so.
    settings.sync();
}

}  // namespace mervalo
