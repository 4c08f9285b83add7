#pragma once
// Paper and picture output of the report on screen: the table as a paginated printout (title
// and page number, range, column header on every page; columns sized to their content, see
// PrintedTableLayout.h), the graph on one landscape page, and
// the same into PDF and PNG files. The table is read from the report thread's table file as
// the export reads it, so paper, file and screen agree.
//
// GUI thread (QPrinter, QPainter and the chart view live there).

#include <QString>
#include <functional>
#include <vector>

class QPrinter;

namespace mervalo {

class TChartView;
class TReportThr;

class TReportPrinter {
public:
    // Table printout, portrait, or landscape when its columns do not fit portrait (unless
    // chooseOrientation is false: then as the printer is set up). keepGoing is asked between
    // records: false aborts the job. Returns the pages printed.
    static int PrintTable(QPrinter &printer, const TReportThr &thread, const std::function<bool()> &keepGoing = {},
                          bool chooseOrientation = true);
    // The chart with its title lines and legend, filling one page in landscape.
    static bool PrintGraph(QPrinter &printer, TChartView &chart, const QString &title, const QString &range);

    // Files: the table as a PDF (its pages; 0 when it could not be written), the graph as a PDF
    // page or a PNG picture.
    static int ExportTablePdf(const QString &fileName, const TReportThr &thread);
    static bool ExportGraphPdf(const QString &fileName, TChartView &chart, const QString &title, const QString &range);
    static bool ExportGraphPng(const QString &fileName, TChartView &chart, const QString &title, const QString &range);
};

}  // namespace mervalo
