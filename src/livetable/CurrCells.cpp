/*
 * Turns copies of table rows into the texts and text colours of their cells, as free functions
 * with no state of their own. For the current-values table, columns 0 and 1 show the channel's
 * name and unit, and columns 2 to 5 show numbers through FormatFixed with the row's decimals. Each
 * numeric column takes its colour from its own flag. For the error list, each column is built from
 * the row's dates, the channel, the error code and the alarm list passed in. An active error row
 * is always coloured as an alarm.
 */
#include "livetable/CurrCells.h"

#include "common/Translate.h"
#include "model/AlarmsList.h"
#include "model/InUnitV4.h"
#include "model/ValueFormat.h"

#include <QStringList>

namespace mervalo {

// Uses the same test as TTableValueQueue::IsCounted, so a status that is shown is also the one
// counted in the statistics.
bool ShowsValue(std::int32_t status) { return ChannelStatus::CarriesValue(status); }

namespace {

// A zero time stands for "no date", such as the End of an error that is still active, and gives an
// empty cell.
QString DateCell(TDateTime t) { return t == 0 ? QString() : FormatDateTime(QString::fromLatin1(DateFormats::IsoSeconds), t); }

QString AlarmsCell(const TErrorRow &row, const TalarmsList *alarms) {
    if (!row.Channel) return {};
    // A null result means no alarms are attached to this error code, and the cell stays empty.
    const std::vector<std::int32_t> *ids = row.Channel->AlarmMaker.AlarmsFor(row.ErrorCode);
    if (!ids) return {};
    QStringList parts;
    for (const std::int32_t id : *ids) {
        QString text;
        // With a null alarm list, every id falls through to the missing-alarm branch below.
        const Talarm *a = alarms ? alarms->FindAlarm(id) : nullptr;
        // A description that starts with a space wins over the name and is shown trimmed. For
        // example, ids 3 and 7 where only 3 exists give "[name of 3], [{no-alarm text for 7}]".
        if (!a)
            text = QLatin1Char('{') + Translate("There is no alarm which ID=%1").arg(id) + QLatin1Char('}');
        else if (!a->AlarmDesc.isEmpty() && a->AlarmDesc.at(0) == QLatin1Char(' '))
            text = a->AlarmDesc.trimmed();
        else
            text = a->AlarmName;
        parts << QLatin1Char('[') + text + QLatin1Char(']');
    }
    return parts.join(QStringLiteral(", "));
}

}  // namespace

// QString::number always writes '.', which is why it is replaced afterwards. Negative decimals
// fall back to 6 digits. For example, 1.5 with 2 decimals and a ',' separator gives "1,50".
QString FormatFixed(double value, int decimals) {
    // As Qt's "%.*f" writes it, without parsing a format: a month's report export formats half a
    // million cells.
    QString s = QString::number(value, 'f', decimals < 0 ? 6 : decimals);
    const QChar sep = DecimalSeparator();
    if (sep != QLatin1Char('.')) s.replace(QLatin1Char('.'), sep);
    return s;
}

QString CurrColumnHeader(int column) {
    switch (column) {
    case 0: return Translate("Device name");
    case 1: return Translate("[Unit]");
    case 2: return Translate("Curr. measurement");
    case 3: return Translate("Avg. measurement");
    case 4: return Translate("Max measurement");
    case 5: return Translate("Min measurement");
    default: return {};
    }
}

QString ErrorColumnHeader(int column) {
    switch (column) {
    case 0: return Translate("From date");
    case 1: return Translate("To date");
    case 2: return Translate("Device name");
    case 3: return Translate("Description");
    case 4: return Translate("Alarms");
    default: return {};
    }
}

// Name and unit show even before anything is counted. Columns 2 to 5 read "---" until Count is
// positive, and column 5 is reached through default.
QString CurrCellText(const TcurrTableData &row, int column) {
    if (column == 0) return row.Channel ? row.Channel->Name : QString();
    if (column == 1) return QLatin1Char('[') + (row.Channel ? row.Channel->PhUnit : QString()) + QLatin1Char(']');
    if (column < 2 || column >= kCurrColumnCount) return {};
    if (row.Count <= 0) return QStringLiteral("---");
    switch (column) {
    case 2: return ShowsValue(row.Status) ? FormatFixed(row.Value, row.Decimals) : QStringLiteral("???");
    case 3: return FormatFixed(row.Average, row.Decimals);
    case 4: return FormatFixed(row.Maximum, row.Decimals);
    default: return FormatFixed(row.Minimum, row.Decimals);
    }
}

// Only columns 2 to 5 have a flag, so the name and unit cells never take the alarm colour. A
// non-zero status colours the current value even when its number is shown.
TTextColour CurrCellColour(const TcurrTableData &row, int column, bool selected) {
    std::int32_t flag = 0;
    switch (column) {
    case 2: flag = row.Status; break;
    case 3: flag = row.AverageFlag; break;
    case 4: flag = row.MaximumFlag; break;
    case 5: flag = row.MinimumFlag; break;
    default: break;
    }
    if (flag != 0) return TTextColour::Alarm;
    return selected ? TTextColour::SelectedText : TTextColour::WindowText;
}

QString ErrorCellText(const TErrorRow &row, int column, const TalarmsList *alarms) {
    switch (column) {
    case 0: return DateCell(row.Begin);
    case 1: return DateCell(row.End);
    case 2:
        if (!row.Channel) return {};
        return row.Channel->Name + QStringLiteral("  [") + row.Channel->PhUnit + QLatin1Char(']');
    case 3: {
        const QString d = row.Channel ? row.Channel->StatusDescription(row.ErrorCode) : QString();
        if (!d.isEmpty()) return d;
        // A code with no description is shown in hex, unsigned. For example, -1 becomes
        // "ffffffff".
        return Translate("Error [0x%1]").arg(static_cast<std::uint32_t>(row.ErrorCode), 0, 16);
    }
    case 4: return AlarmsCell(row, alarms);
    default: return {};
    }
}

TTextColour ErrorCellColour(const TErrorRow &row, bool selected) {
    // The alarm colour takes precedence over the selection colour.
    if (row.Active) return TTextColour::Alarm;
    return selected ? TTextColour::SelectedText : TTextColour::WindowText;
}

}  // namespace mervalo
