#pragma once
// Export of the report table into a text file: CSV, tab-separated or bar-separated, with the
// report options of the parameters applied, cells as the report thread formats them. The
// save dialog and the printouts belong to the report page; they call in here for the file.
//
// A field is written in double quotes when it is not a plain number (a limit mark, an error
// text) and also when it holds the separator, a quote or a line break, with quotes inside
// doubled, so every field reads back as it was written. A number is never quoted: with the
// decimal separator "," a CSV file separates its fields with ";", as spreadsheets of those
// languages expect.

#include "common/DateTime.h"

#include <QChar>
#include <QString>
#include <cstdint>
#include <vector>

class QIODevice;

namespace mervalo {

class TMainDBParamsV4;
class TReportThr;
struct TReportSource;

class TPrintRep {
public:
    // File types of the save dialog.
    enum : int { CsvFile = 1, TextFile = 2 };

    TPrintRep(const TReportThr *thread, TMainDBParamsV4 *params);

    // "<first word of the title> <begin>-<end>" with both ends as "yymmdd_hhnn".
    static QString ProposedFileName(const QString &applicationTitle, TDateTime begin, TDateTime end);
    // The name with the extension of the type (".csv" for 1, ".txt" for 2).
    static QString FileNameForType(const QString &name, int type);

    struct TExportType {
        int Type = 0;
        QString Extension;  // without the dot
    };
    struct TExportChoice {
        QString FileName;
        int Type = 0;
    };
    // What an export writes: a typed extension that one of the offered types has (in any case)
    // decides the type; otherwise the chosen type's extension is appended to the name.
    static TExportChoice ResolveExportName(const QString &typed, int chosenType,
                                           const std::vector<TExportType> &offered);

    // CSV: ";" when the decimal separator is ",", else ","; text: a tab; anything else "|".
    static QString FieldSeparator(int type, QChar decimalSeparator);
    // The field as written: quoted when asked or when it holds the separator, a quote or a
    // line break.
    static QString CsvField(const QString &text, bool quoted, const QString &separator);

    // Title lines of the printouts: the table's page title with its page number, the graph's
    // title (both empty when the report has neither group nor channel), and the range line.
    static QString TablePageTitle(const TReportSource &source, int page);
    static QString GraphTitle(const TReportSource &source);
    static QString RangeLine(TDateTime begin, TDateTime end);

    std::uint32_t ReportOptions() const;
    // Creates (replaces) the file and writes the table. False when the file cannot be
    // written, with the reason in error and in the status log; the file may then be incomplete.
    bool ExportTable(const QString &fileName, int type, QString *error = nullptr) const;
    // The table into an open device; false on a write error.
    bool WriteTable(QIODevice &out, const QString &separator, std::uint32_t options) const;

private:
    const TReportThr *thread_;
    TMainDBParamsV4 *params_;
};

}  // namespace mervalo
