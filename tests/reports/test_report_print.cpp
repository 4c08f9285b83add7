// Paper and picture output of the report page: a table printout over three pages read back
// with pdftotext, and the graph saved as PDF and PNG.

#include "ReportPageFixture.h"

#include <QImage>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

using namespace mervalo;
using namespace mervalo::test;

namespace {

const TDateTime kStart = EncodeDateTime(2025, 3, 1, 10, 0, 0);

QString PdfText(const QString &file, int page = 0) {
    QProcess p;
    QStringList args;
    if (page > 0) args << QStringLiteral("-f") << QString::number(page) << QStringLiteral("-l") << QString::number(page);
    args << QStringLiteral("-layout") << file << QStringLiteral("-");  // a printed row stays one line
    p.start(QStringLiteral("pdftotext"), args);
    if (!p.waitForFinished(30000) || p.exitCode() != 0) return QString();
    return QString::fromUtf8(p.readAllStandardOutput());
}

bool Has(const QString &text, const QString &pattern) { return QRegularExpression(pattern).match(text).hasMatch(); }

// Printed rows: lines that begin with a row's date and time.
int RowLines(const QString &text) {
    static const QRegularExpression row(QStringLiteral("^\\s*2025-03-0[12]\\s+\\d\\d:\\d\\d:\\d\\d"),
                                        QRegularExpression::MultilineOption);
    int n = 0;
    for (auto it = row.globalMatch(text); it.hasNext(); it.next()) ++n;
    return n;
}

bool HavePdfToText() {
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-v")});
    return p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit;
}

class ReportPrint : public ReportPage {
protected:
    QTemporaryDir dir;
};

}  // namespace

TEST_F(ReportPrint, EveryPageOfAThreePageTableCarriesTheTitleItsNumberAndTheColumnHeader) {
    if (!HavePdfToText()) GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
    SelectGroup(kWithDeletedMember);
    frame->SetPickedRange(kStart, kStart + 1);

    // A first printout of a long table tells how many rows a page takes.
    std::vector<std::vector<Item>> rows(150, {{true, 50}, {true, 95, 0x20000000}, {true, 1}, {false}});
    Refresh(rows, kStart, false);
    const QString probe = dir.filePath(QStringLiteral("probe.pdf"));
    QPrinter probePrinter(QPrinter::HighResolution);
    probePrinter.setOutputFormat(QPrinter::PdfFormat);
    probePrinter.setOutputFileName(probe);
    ASSERT_GE(frame->PrintTableTo(probePrinter), 2);
    const int perPage = RowLines(PdfText(probe, 1));
    ASSERT_GT(perPage, 10);

    rows.resize(static_cast<std::size_t>(2 * perPage + 5), rows.front());
    Refresh(rows, kStart, false);
    const QString file = dir.filePath(QStringLiteral("table.pdf"));
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(file);
    ASSERT_EQ(frame->PrintTableTo(printer), 3);
    for (int page = 1; page <= 3; ++page) {
        const QString text = PdfText(file, page);
        EXPECT_TRUE(Has(text, QStringLiteral("Group report table: \"With a deleted member\"\\s+\\(page %1\\)").arg(page)))
            << page << text.left(400).toStdString();
        EXPECT_TRUE(Has(text, QStringLiteral("From: 2025-03-01 10:00:00\\s+To: 2025-03-02 10:00:00"))) << page;
        EXPECT_TRUE(text.contains(QStringLiteral("Measure Date"))) << page;
        EXPECT_TRUE(text.contains(QStringLiteral("95.0 [>!]"))) << page;
        EXPECT_EQ(RowLines(text), page < 3 ? perPage : 5) << page;  // no row lost or printed twice
    }
}

TEST_F(ReportPrint, TheTableExportsAsPdfAndTheGraphAsPdfAndPng) {
    if (!HavePdfToText()) GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
    SelectChannel(12);
    frame->SetPickedRange(kStart, kStart + 10.0 / 1440);
    std::vector<std::vector<Item>> rows;
    for (int i = 0; i <= 10; ++i) rows.push_back({{true, 1.0 + i / 10.0}});
    Refresh(rows, kStart, false);
    Refresh(rows, kStart, true);

    const QString tablePdf = dir.filePath(QStringLiteral("t.pdf"));
    ASSERT_TRUE(frame->ExportTo(tablePdf, TReportFrame::TablePdf));
    EXPECT_TRUE(PdfText(tablePdf).contains(QStringLiteral("Channel report table: \"Boiler pressure\"")));

    const QString graphPdf = dir.filePath(QStringLiteral("g.pdf")), graphPng = dir.filePath(QStringLiteral("g.png"));
    ASSERT_TRUE(frame->ExportTo(graphPdf, TReportFrame::GraphPdf));
    const QString text = PdfText(graphPdf);
    EXPECT_TRUE(text.contains(QStringLiteral("Channel report graph: \"Boiler pressure\""))) << text.toStdString();
    EXPECT_TRUE(Has(text, QStringLiteral("From: 2025-03-01 10:00:00\\s+To: 2025-03-01 10:10:00")));
    EXPECT_TRUE(text.contains(QStringLiteral("Boiler pressure [bar]")));  // the legend
    ASSERT_TRUE(frame->ExportTo(graphPng, TReportFrame::GraphPng));
    const QImage png(graphPng);
    EXPECT_EQ(png.size(), QSize(1600, 1000));
    // The title and legend are gone from the screen again.
    EXPECT_FALSE(frame->ShowDataChart->legend->visible());
    EXPECT_EQ(frame->ShowDataChart->plotLayout()->rowCount(), 1);
}
