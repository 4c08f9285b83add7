/*
 * Shared text rules for the property tree editor and its hosts: the degree sign typed as a
 * backtick, masking, float formatting with the process-wide decimal separator, checked-list text,
 * and fixed date and time formats. All of these are free functions with no state of their own.
 */
#include "configui/PropTree.h"

#include "model/ValueFormat.h"

#include <QStringList>

namespace mervalo {

namespace {
constexpr QChar kDegreeSign(0x00B0);
const QString kDateFormat = QStringLiteral("yyyy-MM-dd");
const QString kTimeFormat = QStringLiteral("HH:mm:ss");
}  // namespace

bool TakesDegreeSign(int kind) {
    return kind == kPropText || kind == kPropMasked || kind == kPropComboFree || kind == kPropComboText ||
           kind == kPropComboValue;
}

QString ReplaceBacktick(QString text) {
    text.replace(QLatin1Char('`'), kDegreeSign);
    return text;
}

QString DisplayValue(int kind, const QString &value) {
    return kind == kPropMasked ? QStringLiteral("****") : value;
}

QString FormatFloatValue(double value) {
    QString text = QString::number(value, 'f', 5);
    while (text.endsWith(QLatin1Char('0'))) text.chop(1);
    if (text.endsWith(QLatin1Char('.'))) text.chop(1);
    // A tiny negative such as -0.000001 formats as "-0.00000" and trims to "-0", which this turns
    // into "0".
    if (text == QStringLiteral("-0")) text = QStringLiteral("0");
    // The separator is swapped last, because the trimming above looks for '.'.
    text.replace(QLatin1Char('.'), DecimalSeparator());
    return text;
}

QString FloatEditorText(const QString &value) {
    QString plain = value;
    plain.remove(QLatin1Char(' '));
    // "1 234,5" becomes "1234.5" and formats as 1234.5; text that is still not a number is
    // returned unchanged.
    plain.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double v = plain.toDouble(&ok);
    return ok ? FormatFloatValue(v) : value;
}

// Seven or more items give 6 lines.
int CheckedListDropDownLines(int itemCount) { return itemCount < 7 ? itemCount : 6; }

QString CheckedListText(const TvalDescArray &choices) {
    QStringList parts;
    for (const TvalDesc &c : choices)
        if (c.Flags & kChoiceSelected) parts << QLatin1Char('"') + c.Text + QLatin1Char('"');
    return parts.join(QLatin1Char(','));
}

QString DateText(const QDate &date) { return date.toString(kDateFormat); }
QDate DateFromText(const QString &text) { return QDate::fromString(text.trimmed(), kDateFormat); }

QString TimeText(const QTime &time) { return time.toString(kTimeFormat); }

QTime TimeFromText(const QString &text) {
    const QString t = text.trimmed();
    QTime time = QTime::fromString(t, kTimeFormat);
    // The strict format needs two-digit hours; these fallbacks also accept "9:05:00" and "9:05"
    // (seconds 0).
    if (!time.isValid()) time = QTime::fromString(t, QStringLiteral("H:mm:ss"));
    if (!time.isValid()) time = QTime::fromString(t, QStringLiteral("H:mm"));
    return time;
}

}  // namespace mervalo
