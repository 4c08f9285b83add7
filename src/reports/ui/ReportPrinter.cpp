/*
 * Prints and exports the report table and the report chart. For the table, TTablePrintout reads
 * every row once to measure its cells and plans the columns with PlanPrintedTable, which may turn
 * the page. PrintTable then reads the rows again in batches and starts a new page, with the page
 * and column headers, whenever a row does not fit. For the chart, TChartDecoration adds a title
 * row and the legend for the time the chart is drawn, and its destructor takes them away again.
 * The PDF exports use a high-resolution PDF printer, and the PNG export uses a fixed pixel size.
 */
#include "reports/ui/ReportPrinter.h"

#include "chart/ui/ChartView.h"
#include "reports/PrintRep.h"
#include "reports/ReportThr.h"
#include "reports/ui/PrintedTableLayout.h"

#include <QApplication>
#include <QFile>
#include <QPainter>
#include <QPrinter>
#include <cmath>

namespace mervalo {

namespace {

// Pixel size of the saved PNG, passed straight to savePng.
constexpr int kPngWidth = 1600, kPngHeight = 1000;

// Title lines and legend on the chart while it is printed or saved; undone on destruction.
class TChartDecoration {
public:
    TChartDecoration(TChartView &chart, const QString &title, const QString &range) : chart_(chart) {
        const QString text = title.isEmpty() ? range : title + QLatin1Char('\n') + range;
        // A new row 0 pushes the plot down, and the title element goes into it, above the axes.
        chart_.plotLayout()->insertRow(0);
        QFont font = chart_.font();
        font.setBold(true);
        title_ = new QCPTextElement(&chart_, text, font);
        chart_.plotLayout()->addElement(0, 0, title_);
        // The legend is shown for the printout, and its earlier visibility is restored afterwards.
        legendWas_ = chart_.legend->visible();
        chart_.legend->setVisible(true);
    }
    ~TChartDecoration() {
        // Removing the title leaves row 0 empty, and simplify drops that row. The queued replot
        // redraws the chart on screen.
        chart_.plotLayout()->remove(title_);
        chart_.plotLayout()->simplify();
        chart_.legend->setVisible(legendWas_);
        chart_.replot(QCustomPlot::rpQueuedReplot);
    }

private:
    TChartView &chart_;
    QCPTextElement *title_ = nullptr;
    bool legendWas_ = false;
};

// The report's rows a batch at a time, as the screen shows them; the printed date and time
// are two blanks apart.
template <typename Each>
void ForEachRow(const TReportThr &thread, const std::function<bool()> &keepGoing, Each each) {
    // Rows are read 1024 at a time. An empty batch ends the loop early, even before the record
    // count is reached.
    constexpr std::int64_t kBatch = 1024;
    const std::int64_t records = thread.TableRecordCount();
    for (std::int64_t first = 0; first < records; first += kBatch) {
        std::vector<TReportRow> rows = thread.ReadTableRows(first, kBatch);
        if (rows.empty()) return;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            // Checked before each row. An empty keepGoing never stops the loop.
            if (keepGoing && !keepGoing()) return;
            // Each blank is doubled, so "d t" prints as "d  t". Both passes do this, so the width
            // that is measured matches what is printed.
            rows[i].Date.replace(QLatin1Char(' '), QStringLiteral("  "));
            // The index passed on is the absolute row number, first + i.
            each(first + static_cast<std::int64_t>(i), rows[i]);
        }
    }
}

// The printed table: fonts, gaps, the planned columns and the position on the page.
class TTablePrintout {
public:
    TTablePrintout(QPrinter &printer, const TReportThr &thread, const std::function<bool()> &keepGoing,
                   bool chooseOrientation)
        : printer_(printer), thread_(thread) {
        const int dpiX = printer.logicalDpiX(), dpiY = printer.logicalDpiY();
        // A tenth of an inch: at 600 dpi that is 60 device pixels.
        gapX_ = dpiX / 10;
        gapY_ = dpiY / 10;
        // Printers with two colours show the marks in bold black.
        twoColours_ = printer.colorMode() == QPrinter::GrayScale;
        normal_ = QApplication::font();
        // 80% of the application font, rounded, and never under 6 points: 9 pt gives 7.2, so 7; 7
        // pt gives 5.6, so 6.
        normal_.setPointSizeF(std::max(6.0, std::round(normal_.pointSizeF() * 0.8)));
        normal_.setBold(false);
        bold_ = normal_;
        bold_.setBold(true);
        header_ = bold_;
        header_.setUnderline(true);
        big_ = bold_;
        // Half as large again as the normal font, rounded: 7 pt gives 10.5, so 11.
        big_.setPointSizeF(std::round(normal_.pointSizeF() * 1.5));
        const QFontMetricsF normal(normal_, &printer), bold(bold_, &printer);
        lineHeight_ = normal.height() + gapY_ / 2.0;

        // Every cell measured, so no column is narrower than what it prints.
        const TReportTableLayout layout = thread.TableLayout();
        QStringList titles;
        for (const TReportColumn &c : layout.Columns) titles << c.Title;
        // Index 0 is the date column; cell c of a row goes to column c + 1.
        std::vector<double> content(static_cast<std::size_t>(titles.size()), 0.0), words = content;
        ForEachRow(thread, keepGoing, [&](std::int64_t, const TReportRow &row) {
            content[0] = std::max(content[0], normal.horizontalAdvance(row.Date));
            // The date never wraps, so the least width it can take is its whole text.
            words[0] = content[0];
            for (std::size_t c = 0; c < row.Cells.size() && c + 1 < content.size(); ++c) {
                const QFontMetricsF &m = row.Marked[c] ? bold : normal;
                const double width = m.horizontalAdvance(row.Cells[c]);
                // A cell no wider than both maxima cannot hold a wider word, so splitting it is
                // skipped.
                if (width <= content[c + 1] && width <= words[c + 1]) continue;
                content[c + 1] = std::max(content[c + 1], width);
                for (const QString &word : row.Cells[c].split(QLatin1Char(' '), Qt::SkipEmptyParts))
                    words[c + 1] = std::max(words[c + 1], m.horizontalAdvance(word));
            }
        });
        // Both orientations are measured from copies, whatever orientation the printer has now.
        QPageLayout portrait = printer.pageLayout(), landscape = printer.pageLayout();
        portrait.setOrientation(QPageLayout::Portrait);
        landscape.setOrientation(QPageLayout::Landscape);
        const int resolution = printer.resolution();
        plan_ = PlanPrintedTable(titles, content, words, QFontMetricsF(header_, &printer), gapX_,
                                 portrait.paintRectPixels(resolution).width(),
                                 landscape.paintRectPixels(resolution).width());
        // Otherwise the printer keeps its orientation, though the plan was made for both page
        // widths.
        if (chooseOrientation) printer.setPageOrientation(plan_.Orientation);
    }

    bool Begin() {
        // Page size comes from the painter's viewport in device pixels. If the painter cannot
        // start, PrintTable returns 0 pages.
        if (!painter_.begin(&printer_)) return false;
        const QRect page = painter_.viewport();
        pageWidth_ = page.width();
        pageHeight_ = page.height();
        return true;
    }
    void End() { painter_.end(); }

    void PageHeader() {
        // Counts the pages. An empty title skips both the title line and the range line.
        ++pageNo_;
        const TReportSource source = thread_.TableSource();
        const QString title = TPrintRep::TablePageTitle(source, pageNo_);
        if (!title.isEmpty()) {
            painter_.setFont(big_);
            painter_.setPen(Qt::black);
            const double h = painter_.fontMetrics().height();
            for (const QString &line : {title, TPrintRep::RangeLine(source.Begin, source.End)}) {
                painter_.drawText(QRectF(0, posY_, pageWidth_, h), Qt::AlignHCenter | Qt::AlignTop, line);
                posY_ += h + gapY_;
            }
        }
        // The legend is printed only on page 1. Each line is cut to the page width.
        if (pageNo_ == 1 && plan_.Numbered) {
            // The titles of the numbered columns, whole, once.
            painter_.setFont(normal_);
            for (const QString &line : plan_.Legend) {
                painter_.drawText(QRectF(0, posY_, pageWidth_, lineHeight_), Qt::AlignLeft | Qt::AlignTop,
                                  QFontMetricsF(normal_, painter_.device()).elidedText(line, Qt::ElideRight, pageWidth_));
                posY_ += lineHeight_;
            }
            posY_ += gapY_;
        }
    }

    void ColumnHeader() {
        painter_.setFont(header_);
        painter_.setPen(Qt::black);
        double x = 0;
        for (std::size_t i = 0; i < plan_.Widths.size() && i < plan_.Header.size(); ++i) {
            const QStringList &lines = plan_.Header[i];
            // Titles sit on the row below them, the last line of each on one baseline.
            double y = posY_ + (plan_.HeaderLines - lines.size()) * lineHeight_;
            for (const QString &line : lines) {
                DrawCell(QRectF(x, y, plan_.Widths[i], lineHeight_), line, i == 0 ? Qt::AlignLeft : Qt::AlignRight);
                y += lineHeight_;
            }
            x += plan_.Widths[i];
        }
        posY_ += plan_.HeaderLines * lineHeight_ + gapY_ / 2.0;
    }

    // A row's cells as printed: one line each, or wrapped lines where the plan wraps cells.
    std::vector<QStringList> RowLines(const TReportRow &row) const {
        std::vector<QStringList> lines(plan_.Widths.size());
        for (std::size_t i = 0; i < plan_.Widths.size(); ++i) {
            const QString &text = i == 0 ? row.Date : (i - 1 < row.Cells.size() ? row.Cells[i - 1] : QString());
            const QFontMetricsF metrics(Marked(row, i) ? bold_ : normal_, painter_.device());
            const double inner = plan_.Widths[i] - gapX_;
            // The date column, and any cell within half a pixel of the inner width, stays on one
            // line.
            if (!plan_.WrapCells || i == 0 || metrics.horizontalAdvance(text) <= inner + 0.5) lines[i] = QStringList{text};
            else lines[i] = WrapWords(text, metrics, inner);
        }
        return lines;
    }
    static double LineCount(const std::vector<QStringList> &lines) {
        // At least 1, so a row always takes one line height.
        qsizetype most = 1;
        for (const QStringList &cell : lines) most = std::max(most, cell.size());
        return double(most);
    }

    // Whether the row, as tall as its most wrapped cell, still goes on this page.
    bool RowFits(const std::vector<QStringList> &lines) const {
        // The first row on a page is always taken. A row taller than the room under the headers
        // therefore prints there and does not start another page with only headers on it.
        return rowsOnPage_ == 0 || posY_ + LineCount(lines) * lineHeight_ <= pageHeight_;
    }

    void Row(const TReportRow &row, const std::vector<QStringList> &lines) {
        double x = 0;
        for (std::size_t i = 0; i < plan_.Widths.size(); ++i) {
            const bool flag = Marked(row, i);
            painter_.setFont(flag ? bold_ : normal_);
            // Marked cells are bold. They are red, except in greyscale, where they stay black.
            painter_.setPen(flag && !twoColours_ ? QColor(255, 0, 0) : QColor(0, 0, 0));
            double y = posY_;
            for (const QString &line : lines[i]) {
                DrawCell(QRectF(x, y, plan_.Widths[i], lineHeight_), line, i == 0 ? Qt::AlignLeft : Qt::AlignRight);
                y += lineHeight_;
            }
            x += plan_.Widths[i];
        }
        posY_ += LineCount(lines) * lineHeight_;
        ++rowsOnPage_;
    }

    void NewPage() {
        printer_.newPage();
        posY_ = 0;
        rowsOnPage_ = 0;
    }
    int Pages() const { return pageNo_; }
    const TPrintedTableLayout &Plan() const { return plan_; }

private:
    static bool Marked(const TReportRow &row, std::size_t column) {
        // Column 0 is never marked, and an empty cell is never shown as marked.
        return column > 0 && column - 1 < row.Marked.size() && row.Marked[column - 1] && !row.Cells[column - 1].isEmpty();
    }

    // Inside the column's padding, elided when it does not fit.
    void DrawCell(const QRectF &cell, const QString &text, Qt::Alignment align) {
        // The padding is split, half on each side of the column.
        const QRectF inner = cell.adjusted(gapX_ / 2.0, 0, -gapX_ / 2.0, 0);
        const QFontMetricsF metrics(painter_.font(), painter_.device());
        // Measured as the plan measured it; half a pixel is rounding, not a longer text.
        const QString shown = metrics.horizontalAdvance(text) <= inner.width() + 0.5
                                  ? text
                                  : metrics.elidedText(text, Qt::ElideRight, inner.width());
        // The rect is widened by half a pixel on each side, so text kept whole within that
        // rounding is not clipped.
        painter_.drawText(inner.adjusted(-0.5, 0, 0.5, 0), align | Qt::AlignTop | Qt::TextSingleLine, shown);
    }

    QPrinter &printer_;
    QPainter painter_;
    const TReportThr &thread_;
    QFont normal_, bold_, header_, big_;
    int gapX_ = 0, gapY_ = 0;
    double lineHeight_ = 0, posY_ = 0;
    int pageWidth_ = 0, pageHeight_ = 0, pageNo_ = 0, rowsOnPage_ = 0;
    bool twoColours_ = false;
    TPrintedTableLayout plan_;
};

}  // namespace

// Returns the number of pages, or 0 when the printer cannot be painted on. The rows are read
// twice: once to measure them and once to print them.
int TReportPrinter::PrintTable(QPrinter &printer, const TReportThr &thread, const std::function<bool()> &keepGoing,
                               bool chooseOrientation) {
    TTablePrintout out(printer, thread, keepGoing, chooseOrientation);
    if (!out.Begin()) return 0;
    out.PageHeader();
    out.ColumnHeader();
    ForEachRow(thread, keepGoing, [&](std::int64_t, const TReportRow &row) {
        const std::vector<QStringList> lines = out.RowLines(row);
        if (!out.RowFits(lines)) {
            out.NewPage();
            out.PageHeader();
            out.ColumnHeader();
        }
        out.Row(row, lines);
    });
    out.End();
    return out.Pages();
}

bool TReportPrinter::PrintGraph(QPrinter &printer, TChartView &chart, const QString &title, const QString &range) {
    TChartDecoration decoration(chart, title, range);
    // The chart lays its texts out at the screen's resolution: printed at another one its fonts
    // would not fit the layout. Lines and text stay vectors at any resolution.
    const int oldResolution = printer.resolution();
    // Printing at the screen's dpi keeps the texts inside the laid-out chart.
    printer.setResolution(chart.logicalDpiX());
    QCPPainter painter;
    const bool ok = painter.begin(&printer);
    if (ok) {
        // The chart is drawn as vectors, with no cached pixmaps.
        painter.setMode(QCPPainter::pmVectorized);
        painter.setMode(QCPPainter::pmNoCaching);
        const QRect page = painter.viewport();
        // The chart is scaled to fill the whole printable viewport.
        chart.toPainter(&painter, page.width(), page.height());
        painter.end();
    }
    // The printer gets its own resolution back whether or not painting started.
    printer.setResolution(oldResolution);
    return ok;
}

int TReportPrinter::ExportTablePdf(const QString &fileName, const TReportThr &thread) {
    QPrinter printer(QPrinter::HighResolution);
    // A high-resolution PDF. The number of table pages is returned.
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(fileName);
    return PrintTable(printer, thread);
}

bool TReportPrinter::ExportGraphPdf(const QString &fileName, TChartView &chart, const QString &title,
                                    const QString &range) {
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(fileName);
    // The chart always goes on a landscape page.
    printer.setPageOrientation(QPageLayout::Landscape);
    return PrintGraph(printer, chart, title, range);
}

bool TReportPrinter::ExportGraphPng(const QString &fileName, TChartView &chart, const QString &title,
                                    const QString &range) {
    TChartDecoration decoration(chart, title, range);
    // The decoration lives until this function returns, so the saved image has the title and the
    // legend.
    return chart.savePng(fileName, kPngWidth, kPngHeight);
}

}  // namespace mervalo
