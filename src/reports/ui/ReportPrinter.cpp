#include "reports/ui/ReportPrinter.h"

#include "current/ui/ChartView.h"
#include "reports/PrintRep.h"
#include "reports/ReportThr.h"

#include <QFile>
#include <QPainter>
#include <QPrinter>
#include <cmath>

namespace mervalo {

namespace {

constexpr int kPngWidth = 1600, kPngHeight = 1000;

// Title lines and legend on the chart while it is printed or saved; undone on destruction.
class TChartDecoration {
public:
    TChartDecoration(TChartView &chart, const QString &title, const QString &range) : chart_(chart) {
        const QString text = title.isEmpty() ? range : title + QLatin1Char('\n') + range;
        chart_.plotLayout()->insertRow(0);
        QFont font = chart_.font();
        font.setBold(true);
        title_ = new QCPTextElement(&chart_, text, font);
        chart_.plotLayout()->addElement(0, 0, title_);
        legendWas_ = chart_.legend->visible();
        chart_.legend->setVisible(true);
    }
    ~TChartDecoration() {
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

// The printed table: fonts, gaps and column widths of one job.
class TTablePrintout {
public:
    TTablePrintout(QPrinter &printer, QPainter &painter, const TReportThr &thread, const std::vector<int> &screenWidths)
        : printer_(printer), painter_(painter), thread_(thread) {
        dpiX_ = printer.logicalDpiX();
        gapY_ = printer.logicalDpiY() / 10;
        // Printers with two colours show the marks in bold black.
        twoColours_ = printer.colorMode() == QPrinter::GrayScale;
        base_ = painter.font();
        base_.setPointSizeF(std::round(base_.pointSizeF() * 0.8));
        base_.setBold(true);
        painter.setFont(base_);
        lineHeight_ = painter.fontMetrics().height() + gapY_;
        const QRect page = painter.viewport();
        pageWidth_ = page.width();
        pageHeight_ = page.height();
        // Thousandths of an inch, in the screen's proportions across the page width.
        long long total = 0;
        for (int w : screenWidths) total += std::max(w, 0);
        for (int w : screenWidths)
            widths_.push_back(total > 0 ? static_cast<int>(std::floor(double(pageWidth_) / double(total) *
                                                                          std::max(w, 0) * 1000.0 / dpiX_))
                                        : 0);
    }

    void PageHeader() {
        ++pageNo_;
        const TReportSource source = thread_.TableSource();
        const QString title = TPrintRep::TablePageTitle(source, pageNo_);
        if (title.isEmpty()) return;
        QFont big = base_;
        big.setPointSizeF(std::round(base_.pointSizeF() * 1.5));
        painter_.setFont(big);
        painter_.setPen(Qt::black);
        const int h = painter_.fontMetrics().height();
        for (const QString &line : {title, TPrintRep::RangeLine(source.Begin, source.End)}) {
            painter_.drawText(QRect(0, posY_, pageWidth_, h), Qt::AlignHCenter | Qt::AlignTop, line);
            posY_ += lineHeight_ + gapY_;
        }
        painter_.setFont(base_);
    }

    void ColumnHeader() {
        const TReportTableLayout layout = thread_.TableLayout();
        std::vector<QString> cells;
        for (const TReportColumn &c : layout.Columns) cells.push_back(c.Title);
        QFont f = base_;
        f.setUnderline(true);
        painter_.setFont(f);
        Row(cells, {}, true);
        painter_.setFont(base_);
    }

    // Cells from the left edge, each clipped to its column.
    void Row(const std::vector<QString> &cells, const std::vector<bool> &flagged, bool header) {
        int x = 0;
        for (std::size_t i = 0; i < cells.size() && i < widths_.size(); ++i) {
            const int w = static_cast<int>(std::lround(double(dpiX_) * widths_[i] / 1000.0));
            const bool flag = !header && i < flagged.size() && flagged[i];
            QFont f = painter_.font();
            f.setBold(header || flag || base_.bold());
            painter_.setFont(f);
            painter_.setPen(flag && !twoColours_ ? QColor(255, 0, 0) : QColor(0, 0, 0));
            const QRect r(x, posY_, w, lineHeight_);
            painter_.save();
            painter_.setClipRect(r);
            painter_.drawText(r, Qt::AlignLeft | Qt::AlignTop, cells[i]);
            painter_.restore();
            x += w;
        }
        // Two gaps a row; a large printer font would overlap itself, so never less than the text.
        posY_ += std::max(2 * gapY_, lineHeight_ - gapY_);
    }

    bool PageFull() const { return pageHeight_ < posY_ + lineHeight_; }
    void NewPage() {
        printer_.newPage();
        posY_ = 0;
    }
    int Pages() const { return pageNo_; }

private:
    QPrinter &printer_;
    QPainter &painter_;
    const TReportThr &thread_;
    QFont base_;
    int dpiX_ = 0, gapY_ = 0, lineHeight_ = 0;
    int pageWidth_ = 0, pageHeight_ = 0, posY_ = 0, pageNo_ = 0;
    bool twoColours_ = false;
    std::vector<int> widths_;
};

}  // namespace

int TReportPrinter::PrintTable(QPrinter &printer, const TReportThr &thread, const std::vector<int> &screenWidths,
                               const std::function<bool()> &keepGoing) {
    QPainter painter;
    if (!painter.begin(&printer)) return 0;
    TTablePrintout out(printer, painter, thread, screenWidths);
    out.PageHeader();
    out.ColumnHeader();
    const std::int64_t records = thread.TableRecordCount();
    const int columns = thread.TableColumnCount();
    std::vector<QString> cells(static_cast<std::size_t>(columns) + 1);
    std::vector<bool> flagged(cells.size());
    for (std::int64_t r = 0; r < records; ++r) {
        if (keepGoing && !keepGoing()) break;
        thread.TableDateText(r, QStringLiteral("  "), cells[0]);
        for (int c = 0; c < columns; ++c) {
            const std::size_t k = static_cast<std::size_t>(c) + 1;
            flagged[k] = thread.TableCellText(r, c, 0, false, cells[k]) != 0 && !cells[k].isEmpty();
        }
        out.Row(cells, flagged, false);
        if (out.PageFull() && r + 1 < records) {
            out.NewPage();
            out.PageHeader();
            out.ColumnHeader();
        }
    }
    painter.end();
    return out.Pages();
}

bool TReportPrinter::PrintGraph(QPrinter &printer, TChartView &chart, const QString &title, const QString &range) {
    TChartDecoration decoration(chart, title, range);
    // The chart lays its texts out at the screen's resolution: printed at another one its fonts
    // would not fit the layout. Lines and text stay vectors at any resolution.
    const int oldResolution = printer.resolution();
    printer.setResolution(chart.logicalDpiX());
    QCPPainter painter;
    const bool ok = painter.begin(&printer);
    if (ok) {
        painter.setMode(QCPPainter::pmVectorized);
        painter.setMode(QCPPainter::pmNoCaching);
        const QRect page = painter.viewport();
        chart.toPainter(&painter, page.width(), page.height());
        painter.end();
    }
    printer.setResolution(oldResolution);
    return ok;
}

bool TReportPrinter::ExportTablePdf(const QString &fileName, const TReportThr &thread,
                                    const std::vector<int> &screenWidths) {
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(fileName);
    printer.setPageOrientation(QPageLayout::Portrait);
    return PrintTable(printer, thread, screenWidths) > 0;
}

bool TReportPrinter::ExportGraphPdf(const QString &fileName, TChartView &chart, const QString &title,
                                    const QString &range) {
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(fileName);
    printer.setPageOrientation(QPageLayout::Landscape);
    return PrintGraph(printer, chart, title, range);
}

bool TReportPrinter::ExportGraphPng(const QString &fileName, TChartView &chart, const QString &title,
                                    const QString &range) {
    TChartDecoration decoration(chart, title, range);
    return chart.savePng(fileName, kPngWidth, kPngHeight);
}

}  // namespace mervalo
