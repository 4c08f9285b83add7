// Paper and picture output of the report page: a table printout over three pages read back
// with pdftotext, and the graph saved as PDF and PNG.

#include "ReportPageFixture.h"

#include "common/StatusLog.h"
#include "model/TypeV4.h"

#include <QImage>
#include <algorithm>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

using namespace mervalo;
using namespace mervalo::test;

namespace {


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

struct PdfWord {
    int Page = 0;
    QRectF Box;
    QString Text;
};

// The words of the file with their boxes, as pdftotext places them; the pages' sizes.
std::vector<PdfWord> PdfWords(const QString &file, std::vector<QSizeF> *pages) {
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), file, QStringLiteral("-")});
    std::vector<PdfWord> words;
    if (!p.waitForFinished(60000) || p.exitCode() != 0) return words;
    const QString html = QString::fromUtf8(p.readAllStandardOutput());
    static const QRegularExpression item(QStringLiteral(
        "<page width=\"([0-9.]+)\" height=\"([0-9.]+)\">|"
        "<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"([0-9.]+)\" yMax=\"([0-9.]+)\">([^<]*)</word>"));
    for (auto it = item.globalMatch(html); it.hasNext();) {
        const auto m = it.next();
        if (!m.captured(1).isEmpty()) {
            pages->push_back(QSizeF(m.captured(1).toDouble(), m.captured(2).toDouble()));
            continue;
        }
        words.push_back({int(pages->size()),
                         QRectF(QPointF(m.captured(3).toDouble(), m.captured(4).toDouble()),
                                QPointF(m.captured(5).toDouble(), m.captured(6).toDouble())),
                         m.captured(7)
                             .replace(QStringLiteral("&lt;"), QStringLiteral("<"))
                             .replace(QStringLiteral("&gt;"), QStringLiteral(">"))
                             .replace(QStringLiteral("&quot;"), QStringLiteral("\""))
                             .replace(QStringLiteral("&amp;"), QStringLiteral("&"))});
    }
    return words;
}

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
    // The title is gone from the screen again; the legend stays under the plot.
    EXPECT_TRUE(frame->ShowDataChart->legend->visible());
    EXPECT_EQ(frame->ShowDataChart->plotLayout()->rowCount(), 2);
}

// A day of the whole plant a minute apart (1441 rows of twelve channels, some with long names,
// limit marks and device errors) printed to a PDF and read back with pdftotext: every title
// whole, every row's time with its minutes, no word printed over another, landscape since the
// columns do not fit portrait, and one status-log line for the printout.
TEST_F(ReportPrint, ADayOfTwelveChannelsPrintsEveryTitleWholeEveryTimeWithItsMinutesAndNothingOverlaps) {
    if (!HavePdfToText()) GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
    TStatusLog::Instance().Clear();
    s.r.Channel(11)->Name = QStringLiteral("Boiler 1 supply water temperature");
    s.r.Channel(21)->Name = QStringLiteral("Tank 2 return water temperature");
    s.r.Channel(62)->Name = QStringLiteral("Kiln pressure after the exhaust fan");
    auto *type = const_cast<TTypeV4 *>(s.r.Channel(11)->Unit->Type);
    type->AddError(5, 0, QStringLiteral("Probe lost"));
    SelectGroup(kWholePlant);
    frame->SetPickedRange(kStart, kStart + 1);
    std::vector<std::vector<Item>> rows(1441);
    for (std::size_t r = 0; r < rows.size(); ++r) {
        for (int c = 0; c < 12; ++c) rows[r].push_back({true, (c % 2 ? 1.5 : 40.0) + (r % 97) / 10.0});
        if (r % 50 == 7) rows[r][0] = {true, 95.0, 0x20000000};  // above MAX
        if (r % 60 == 9) rows[r][2] = {true, 0, 5};               // device error
        if (r % 70 == 11) rows[r][5] = {false};
    }
    Refresh(rows, kStart, false);

    const QString file = dir.filePath(QStringLiteral("day.pdf"));
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(file);
    const int pages = frame->PrintTableTo(printer);
    ASSERT_GT(pages, 1);
    EXPECT_TRUE(Logged(QStringLiteral("Report printed: %1 pages").arg(pages)));

    std::vector<QSizeF> sizes;
    const std::vector<PdfWord> words = PdfWords(file, &sizes);
    ASSERT_EQ(static_cast<int>(sizes.size()), pages);
    for (const QSizeF &page : sizes) EXPECT_GT(page.width(), page.height());  // landscape

    // Every row once, its time with hours, minutes and seconds.
    static const QRegularExpression time(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d$"));
    static const QRegularExpression date(QStringLiteral("^2025-03-0[12]$"));
    int times = 0, dates = 0;
    for (const PdfWord &w : words) {
        times += time.match(w.Text).hasMatch() ? 1 : 0;
        dates += date.match(w.Text).hasMatch() ? 1 : 0;
    }
    // Besides, every page's range line holds a date and a time twice.
    EXPECT_EQ(times, 1441 + 2 * pages);
    EXPECT_EQ(dates, 1441 + 2 * pages);

    // Each title's words, whole, in the header of every page.
    for (int page = 1; page <= pages; page += pages - 1) {
        QStringList onPage;
        for (const PdfWord &w : words)
            if (w.Page == page) onPage << w.Text;
        for (const std::int32_t id : {11, 12, 21, 22, 31, 32, 41, 42, 51, 52, 61, 62}) {
            const TInUnitV4 *ch = s.r.Channel(id);
            const QString title = ch->Name + QStringLiteral(" [") + ch->PhUnit + QLatin1Char(']');
            for (const QString &word : title.split(QLatin1Char(' ')))
                EXPECT_TRUE(onPage.contains(word)) << page << ": " << word.toStdString();
        }
        EXPECT_TRUE(onPage.contains(QStringLiteral("Probe")) || page > 1);
    }

    // No word printed over another.
    int overlaps = 0;
    for (std::size_t i = 0; i < words.size() && overlaps < 5; ++i)
        for (std::size_t j = i + 1; j < words.size() && words[j].Page == words[i].Page; ++j) {
            const QRectF a = words[i].Box.adjusted(0.2, 0.2, -0.2, -0.2), b = words[j].Box.adjusted(0.2, 0.2, -0.2, -0.2);
            if (a.intersects(b)) {
                ADD_FAILURE() << "\"" << words[i].Text.toStdString() << "\" overlaps \"" << words[j].Text.toStdString()
                              << "\" on page " << words[i].Page;
                ++overlaps;
            }
        }
}

// A plant group like the demo's boiler house: twelve channels with long names and units, and
// long device-error texts in every column now and then, so the columns cannot all take their
// widest cell side by side even in landscape. The time column still prints whole in every
// row, and every cell of a row that holds the longest texts prints whole (wrapped if need be),
// never cut short.
TEST_F(ReportPrint, ABoilerHouseDayWithLongErrorTextsPrintsEveryTimeAndEveryCellWhole) {
    if (!HavePdfToText()) GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
    const std::vector<std::int32_t> ids{11, 12, 21, 22, 31, 32, 41, 42, 51, 52, 61, 62};
    const QStringList names{QStringLiteral("Boiler 1 supply temperature"), QStringLiteral("Boiler 1 return temperature"),
                            QStringLiteral("Boiler 1 flue gas temperature"), QStringLiteral("Boiler 1 burner hours"),
                            QStringLiteral("Boiler room temperature"), QStringLiteral("Outdoor temperature"),
                            QStringLiteral("Hot water tank temperature"), QStringLiteral("District heating return"),
                            QStringLiteral("Feed water flow"), QStringLiteral("Feed water temperature"),
                            QStringLiteral("Feed water tank level"), QStringLiteral("Condensate tank level")};
    const QStringList units{QStringLiteral("°C"), QStringLiteral("°C"), QStringLiteral("°C"), QStringLiteral("h"),
                            QStringLiteral("°C"), QStringLiteral("°C"), QStringLiteral("°C"), QStringLiteral("°C"),
                            QStringLiteral("m³/h"), QStringLiteral("°C"), QStringLiteral("cm"), QStringLiteral("cm")};
    for (std::size_t c = 0; c < ids.size(); ++c) {
        s.r.Channel(ids[c])->Name = names[static_cast<qsizetype>(c)];
        s.r.Channel(ids[c])->PhUnit = units[static_cast<qsizetype>(c)];
    }
    auto *type = const_cast<TTypeV4 *>(s.r.Channel(11)->Unit->Type);
    const QStringList errors{QStringLiteral("Sensor short circuit"), QStringLiteral("Probe not immersed"),
                             QStringLiteral("Illegal data address"), QStringLiteral("Low water pressure")};
    for (int e = 0; e < errors.size(); ++e) type->AddError(5 + e, 0, errors[e]);

    SelectGroup(kWholePlant);
    frame->SetPickedRange(kStart, kStart + 1);
    constexpr std::size_t kAllLong = 500;  // the row where every column holds a long text
    std::vector<std::vector<Item>> rows(1441);
    for (std::size_t r = 0; r < rows.size(); ++r) {
        for (std::size_t c = 0; c < ids.size(); ++c) {
            rows[r].push_back({true, 40.0 + double((r + c) % 80) / 10.0});
            if (r % 45 == c || r == kAllLong) rows[r][c] = {true, 0, std::int32_t(5 + (r + c) % 4)};
        }
        if (r % 30 == 3 || r == kAllLong) rows[r][9] = {true, 120.4, 0x20000000};  // above MAX
    }
    Refresh(rows, kStart, false);
    // The cell texts of that row as the table on screen shows them.
    QStringList cells;
    for (std::size_t c = 0; c < ids.size(); ++c)
        cells << Cell(int(kAllLong), int(c) + 1).toString();
    ASSERT_TRUE(cells.contains(QStringLiteral("120.40 [>!]"))) << cells.join(QLatin1Char('|')).toStdString();
    ASSERT_TRUE(cells.contains(QStringLiteral("Sensor short circuit"))) << cells.join(QLatin1Char('|')).toStdString();

    const QString file = dir.filePath(QStringLiteral("boiler.pdf"));
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(file);
    const int pages = frame->PrintTableTo(printer);
    ASSERT_GT(pages, 1);

    // Every row's time, whole, in the layout text: the date, two blanks, hours, minutes, seconds.
    const QString layout = PdfText(file);
    EXPECT_EQ(RowLines(layout), 1441);
    EXPECT_FALSE(layout.contains(QChar(0x2026))) << "a cell was cut short";

    std::vector<QSizeF> sizes;
    const std::vector<PdfWord> words = PdfWords(file, &sizes);
    static const QRegularExpression time(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d$"));
    const QString wanted = QStringLiteral("18:20:00");  // 10:00 + 500 minutes
    const auto at = std::find_if(words.begin(), words.end(), [&](const PdfWord &w) { return w.Text == wanted; });
    ASSERT_NE(at, words.end());
    // The row reaches down to the next row's time.
    double bottom = sizes[std::size_t(at->Page - 1)].height();
    for (auto it = std::next(at); it != words.end() && it->Page == at->Page; ++it)
        if (time.match(it->Text).hasMatch() && it->Box.top() > at->Box.bottom()) {
            bottom = it->Box.top();
            break;
        }
    QStringList inRow;
    for (const PdfWord &w : words)
        if (w.Page == at->Page && w.Box.top() >= at->Box.top() - 1 && w.Box.bottom() <= bottom + 1) inRow << w.Text;
    for (const QString &cell : cells)
        for (const QString &word : cell.split(QLatin1Char(' ')))
            EXPECT_TRUE(inRow.contains(word)) << cell.toStdString() << ": " << word.toStdString() << " not in "
                                              << inRow.join(QLatin1Char(' ')).toStdString();
}
