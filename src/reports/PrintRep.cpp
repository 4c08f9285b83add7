/*
 * Writes the report table to a text file and builds the file names and title texts that go with
 * it. ExportTable picks the field separator from the file type and the decimal separator, opens
 * and truncates the file, and hands it to WriteTable. WriteTable asks the report thread for the
 * record and column counts, the column titles, each row's date text and each formatted cell, and
 * passes each title and cell through CsvField. The static helpers need no instance, and the
 * constructor's thread and parameters may each be null.
 */
#include "reports/PrintRep.h"

#include "common/StatusLog.h"
#include "common/Translate.h"
#include "model/Groups.h"
#include "model/InUnitV4.h"
#include "model/MainDBParamsV4.h"
#include "model/ValueFormat.h"
#include "reports/ReportThr.h"

#include <QFile>
#include <QFileInfo>

namespace mervalo {

TPrintRep::TPrintRep(const TReportThr *thread, TMainDBParamsV4 *params) : thread_(thread), params_(params) {}

// The title is cut at its first blank, so "Data Logger" gives "Data" followed by both stamps; a
// title without a blank is used whole.
QString TPrintRep::ProposedFileName(const QString &applicationTitle, TDateTime begin, TDateTime end) {
    const qsizetype blank = applicationTitle.indexOf(QLatin1Char(' '));
    const QString word = blank < 0 ? applicationTitle : applicationTitle.left(blank);
    const QString stamp = QString::fromLatin1(DateFormats::FileStamp);
    return word + QLatin1Char(' ') + FormatDateTime(stamp, begin) + QLatin1Char('-') + FormatDateTime(stamp, end);
}

// Any type other than TextFile gets ".csv". QFileInfo::suffix is the text after the last dot of
// the file name, so "out.txt" with type 1 becomes "out.csv", and ".profile" keeps its dot and
// becomes ".profile.csv".
QString TPrintRep::FileNameForType(const QString &name, int type) {
    const QString ext = type == TextFile ? QStringLiteral(".txt") : QStringLiteral(".csv");
    const QFileInfo info(name);
    const QString suffix = info.suffix();
    QString base = name;
    // Only the extension of the file's own name is replaced, never a dot in a folder name.
    if (!suffix.isEmpty() && !info.fileName().startsWith(QLatin1Char('.'))) base.chop(suffix.size() + 1);
    return base + ext;
}

TPrintRep::TExportChoice TPrintRep::ResolveExportName(const QString &typed, int chosenType,
                                                     const std::vector<TExportType> &offered) {
    const QFileInfo info(typed);
    // A name starting with a dot has no suffix here, so ".data" never matches an offered type.
    const QString suffix = info.fileName().startsWith(QLatin1Char('.')) ? QString() : info.suffix();
    // A typed extension wins over the chosen type: "log.CSV" keeps its name and takes the type
    // offered as "csv".
    for (const TExportType &t : offered)
        if (!suffix.isEmpty() && suffix.compare(t.Extension, Qt::CaseInsensitive) == 0) return {typed, t.Type};
    // Otherwise "log.v2" with chosen type 2 offered as "txt" becomes "log.v2.txt"; a chosen type
    // not in the list leaves the name as typed.
    for (const TExportType &t : offered)
        if (t.Type == chosenType) return {typed + QLatin1Char('.') + t.Extension, t.Type};
    return {typed, chosenType};
}

QString TPrintRep::FieldSeparator(int type, QChar decimalSeparator) {
    switch (type) {
    case CsvFile: return decimalSeparator == QLatin1Char(',') ? QStringLiteral(";") : QStringLiteral(",");
    case TextFile: return QStringLiteral("\t");
    default: return QStringLiteral("|");
    }
}

QString TPrintRep::CsvField(const QString &text, bool quoted, const QString &separator) {
    // An empty separator is left out of the check because QString::contains with an empty string
    // is true, which would quote every field.
    const bool needs = quoted || (!separator.isEmpty() && text.contains(separator)) ||
                       text.contains(QLatin1Char('"')) || text.contains(QLatin1Char('\n')) ||
                       text.contains(QLatin1Char('\r'));
    return needs ? QuotedField(text) : text;
}

QString TPrintRep::TablePageTitle(const TReportSource &source, int page) {
    if (source.Kind == ReportKind::Group && source.Group)
        return Translate("Group report table: \"%1\"    (page %2)").arg(source.Group->Name).arg(page);
    if (source.Kind == ReportKind::Channel && source.Channel)
        return Translate("Channel report table: \"%1\"    (page %2)").arg(source.Channel->Name).arg(page);
    return QString();
}

QString TPrintRep::GraphTitle(const TReportSource &source) {
    if (source.Kind == ReportKind::Group && source.Group)
        return Translate("Group report graph: \"%1\"").arg(source.Group->Name);
    if (source.Kind == ReportKind::Channel && source.Channel)
        return Translate("Channel report graph: \"%1\"").arg(source.Channel->Name);
    return QString();
}

QString TPrintRep::RangeLine(TDateTime begin, TDateTime end) {
    const QString format = QString::fromLatin1(DateFormats::IsoSeconds);
    return QStringLiteral("%1: %2  %3: %4")
        .arg(Translate("From"), FormatDateTime(format, begin), Translate("To"), FormatDateTime(format, end));
}

std::uint32_t TPrintRep::ReportOptions() const {
    // Without parameters no option bit is set: limit marks and error texts are written, and date
    // and time share one field.
    return params_ ? static_cast<std::uint32_t>(params_->Params.RepOptions) : 0;
}

bool TPrintRep::ExportTable(const QString &fileName, int type, QString *error) const {
    const QString separator = FieldSeparator(type, DecimalSeparator());
    QFile file(fileName);
    // Each step runs only after the previous one succeeded; flush pushes the buffered bytes out so
    // a write failure is counted before close.
    bool ok = file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    if (ok) ok = WriteTable(file, separator, ReportOptions());
    if (ok) ok = file.flush();
    const QString reason = file.errorString();
    file.close();
    if (ok) return true;
    const QString text = Translate("The report could not be written to %1: %2").arg(fileName, reason);
    LogError(text);
    if (error) *error = text;
    return false;
}

bool TPrintRep::WriteTable(QIODevice &out, const QString &separator, std::uint32_t options) const {
    // Without a report thread, or with no records below, nothing is written and the export still
    // counts as successful, leaving an empty file.
    if (!thread_) return true;
    const bool split = (options & ReportOptions::kSplitDateTime) != 0;
    // When split, the field separator joins date and time, so they land in two fields under the
    // "Date" and "Time" headers; otherwise one blank joins them.
    const QString dateSeparator = split ? separator : QStringLiteral(" ");
    const std::int64_t records = thread_->TableRecordCount();
    const int columns = thread_->TableColumnCount();
    // Each line goes out as UTF-8 ending in "\n"; a short write counts as a failure and stops the
    // table.
    const auto writeLine = [&out](const QString &line) {
        const QByteArray bytes = (line + QLatin1Char('\n')).toUtf8();
        return out.write(bytes) == bytes.size();
    };
    if (records <= 0) return true;

    QString line = split ? CsvField(Translate("Date"), false, separator) + separator +
                               CsvField(Translate("Time"), false, separator)
                         : CsvField(Translate("Date and time"), false, separator);
    for (int c = 0; c < columns; ++c) {
        QString title;
        thread_->TableColumnTitle(c, title);
        line += separator + CsvField(title, false, separator);
    }
    if (!writeLine(line)) return false;

    for (std::int64_t r = 0; r < records; ++r) {
        // The row begins with the date text the report thread puts into line; each cell then adds
        // a separator and the cell as the thread formats it with the options.
        thread_->TableDateText(r, dateSeparator, line);
        for (int c = 0; c < columns; ++c) {
            const TCellText cell = thread_->TableCell(r, c, options);
            line += separator + CsvField(cell.Text, cell.Quoted, separator);
        }
        if (!writeLine(line)) return false;
    }
    return true;
}

}  // namespace mervalo
