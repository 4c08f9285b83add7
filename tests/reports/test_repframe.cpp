// The report page: refresh rules and labels, progress handling, the table's marks and bands,
// the graph with its measuring cursors, and the export choices of each page.

#include "ReportPageFixture.h"

#include "common/Settings.h"
#include "reports/ReportRanges.h"
#include "common/Translate.h"
#include "support/GuiClicks.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeEdit>
#include <QTimer>
#include <QToolTip>
#include <cmath>

using namespace mervalo;
using namespace mervalo::test;

TEST_F(ReportPage, ATableRefreshWithoutASelectionEmptiesTheLabelAndRequestsNothing) {
    frame->TableLabel->setText(QStringLiteral("old"));
    frame->RepPageControl->setCurrentWidget(frame->RepInUnitsTabSheet);
    frame->ShowDataPageControl->setCurrentWidget(frame->ShowTableSheet);
    frame->RefreshRepBnt->click();
    EXPECT_TRUE(frame->TableLabel->text().isEmpty());
    EXPECT_TRUE(frame->RefreshRepBnt->isEnabled());  // no job started
    EXPECT_FALSE(s.peer.Next(300));  // no series request went out
}

TEST_F(ReportPage, AGroupTableShowsLabelColumnsMarksAndBands) {
    SelectGroup(kWithDeletedMember);
    frame->SetPickedRange(kStart, EncodeDateTime(2025, 3, 2, 0, 0, 0));
    std::vector<std::vector<Item>> rows(7, {{true, 50}, {true, 40}, {true, 1}, {false}});
    rows[1][1] = {true, 95, 0x20000000};  // above MAX: red
    rows[2][0] = {true, 0, -1};           // no answer: "???", red
    const auto ids = Refresh(rows, kStart, false);
    EXPECT_EQ(ids, (std::vector<std::int32_t>{11, 21, 12, -1}));

    EXPECT_FALSE(frame->VST->isHidden());
    EXPECT_FALSE(frame->TableLabel->isHidden());
    EXPECT_TRUE(frame->TabPanel->isHidden());
    EXPECT_TRUE(frame->PrintRepBtn->isEnabled());
    EXPECT_TRUE(frame->ToFileBtn->isEnabled());
    EXPECT_TRUE(frame->TableLabel->text().startsWith(QStringLiteral("Group: \"With a deleted member\" [")));
    EXPECT_TRUE(frame->TableLabel->text().contains(QStringLiteral("  -  ")));
    EXPECT_TRUE(frame->TableLabel->text().contains(QStringLiteral("10:00:00")));
    EXPECT_FALSE(frame->TableLabel->text().contains(QStringLiteral("00:00:00")));  // midnight leaves the time out

    ASSERT_EQ(frame->TableModel->rowCount(), 7);
    ASSERT_EQ(frame->TableModel->columnCount(), 5);
    EXPECT_EQ(frame->TableModel->headerData(4, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("[unknown]"));
    // Columns as wide as their titles and cells.
    const QFontMetrics fm(frame->VST->font());
    EXPECT_GT(frame->VST->columnWidth(0), fm.horizontalAdvance(QStringLiteral("2025-03-01 10:00:00")));
    EXPECT_GT(frame->VST->columnWidth(2), fm.horizontalAdvance(QStringLiteral("Tank temperature [C]")));
    EXPECT_EQ(Cell(0, 0).toString(), QStringLiteral("2025-03-01 10:00:00"));
    EXPECT_EQ(Cell(1, 2).toString(), QStringLiteral("95.0 [>!]"));
    EXPECT_EQ(Cell(2, 1).toString(), QStringLiteral("???"));
    EXPECT_TRUE(Cell(1, 2, TReportTableModel::MarkedRole).toBool());
    EXPECT_TRUE(Cell(2, 1, TReportTableModel::MarkedRole).toBool());
    EXPECT_FALSE(Cell(1, 1, TReportTableModel::MarkedRole).toBool());
    EXPECT_FALSE(Cell(0, 4, TReportTableModel::MarkedRole).toBool());  // an empty slot is not marked
    EXPECT_EQ(Cell(1, 2, Qt::ForegroundRole).value<QBrush>().color(), QColor(255, 0, 0));

    // Bands of three: rows 3 to 5 grey, 0 to 2 and 6 the window's colour.
    for (int r = 0; r < 7; ++r)
        EXPECT_EQ(Cell(r, 1, Qt::BackgroundRole).isValid(), r >= 3 && r <= 5) << r;
    EXPECT_EQ(Cell(4, 0, Qt::BackgroundRole).value<QBrush>().color(), QColor(223, 223, 223));

    // A new report where that cell holds a plain value draws it in the normal colour.
    rows[1][1] = {true, 45};
    Refresh(rows, kStart, false);
    EXPECT_EQ(Cell(1, 2).toString(), QStringLiteral("45.0"));
    EXPECT_FALSE(Cell(1, 2, TReportTableModel::MarkedRole).toBool());
    EXPECT_FALSE(Cell(1, 2, Qt::ForegroundRole).isValid());
}

TEST_F(ReportPage, ProgressMessagesHideShowAndEnableAsTheReportMoves) {
    frame->HandleProgress(ReportProgress::TableBegin);
    EXPECT_EQ(frame->TabPanel->text(), QStringLiteral("Making table. Please wait."));
    EXPECT_TRUE(frame->VST->isHidden());
    EXPECT_FALSE(frame->RefreshRepBnt->isEnabled());
    EXPECT_FALSE(frame->PrintRepBtn->isEnabled());
    EXPECT_FALSE(frame->ToFileBtn->isEnabled());
    frame->HandleProgress(ReportProgress::TableEnd);
    EXPECT_TRUE(frame->TabPanel->text().isEmpty());
    EXPECT_FALSE(frame->VST->isHidden());
    EXPECT_TRUE(frame->RefreshRepBnt->isEnabled());
    EXPECT_TRUE(frame->PrintRepBtn->isEnabled());

    // On the graph page the buttons follow the chart, the cursor box is there.
    frame->ShowDataPageControl->setCurrentWidget(frame->ShowGraphSheet);
    EXPECT_FALSE(frame->ShowCursorCB->isHidden());
    EXPECT_FALSE(frame->PrintRepBtn->isEnabled());
    frame->HandleProgress(ReportProgress::GraphBegin);
    EXPECT_EQ(frame->ChartPanel->text(), QStringLiteral("Making graph. Please wait."));
    EXPECT_FALSE(frame->RefreshRepBnt->isEnabled());
    frame->HandleProgress(ReportProgress::GraphEnd);
    EXPECT_FALSE(frame->ShowDataChart->isHidden());
    EXPECT_TRUE(frame->PrintRepBtn->isEnabled());
    EXPECT_TRUE(frame->ToFileBtn->isEnabled());
    frame->ShowDataPageControl->setCurrentWidget(frame->ShowTableSheet);
    EXPECT_TRUE(frame->ShowCursorCB->isHidden());

    frame->HandleProgress(ReportProgress::Started);
    EXPECT_TRUE(frame->VST->isHidden());
    EXPECT_TRUE(frame->ShowDataChart->isHidden());
    EXPECT_FALSE(frame->PrintRepBtn->isEnabled());
    EXPECT_TRUE(frame->RefreshRepBnt->isEnabled());
}

TEST_F(ReportPage, ExportOffersTextAndPdfForTheTableAndPdfAndPngForTheGraph) {
    auto types = [&] {
        std::vector<int> out;
        for (const auto &t : frame->ExportTypes()) out.push_back(t.first);
        return out;
    };
    EXPECT_EQ(types(), (std::vector<int>{TReportFrame::CsvFile, TReportFrame::TextFile, TReportFrame::TablePdf}));
    frame->ShowDataPageControl->setCurrentWidget(frame->ShowGraphSheet);
    EXPECT_EQ(types(), (std::vector<int>{TReportFrame::GraphPdf, TReportFrame::GraphPng}));
}

// A group graph of three channels on screen, for the cursor tests.
class ReportGraph : public ReportPage {
protected:
    void SetUp() override {
        ReportPage::SetUp();
        // Wide enough that a pixel is well under half a second of the ten-minute range.
        form.resize(3000, 700);
        form.MainPageControl->setCurrentWidget(form.ReportsSheet);
        form.show();
        SelectGroup(kWithDeletedMember);
        frame->SetPickedRange(kStart, kStart + 10.0 / 1440);
        std::vector<std::vector<Item>> rows;
        for (int i = 0; i <= 10; ++i) rows.push_back({{true, 20.0 + i}, {true, 50.0 - i}, {true, 1.0}, {false}});
        Refresh(rows, kStart, true);
        ASSERT_TRUE(frame->ShowDataChart->isVisible());
        QApplication::processEvents();
        frame->ShowDataChart->replot();
    }
    QPoint At(double minute, double value = 30) const {
        const TChartView *c = frame->ShowDataChart;
        return QPoint(qRound(c->xAxis->coordToPixel(TChartView::ToKey(kStart + minute / 1440))),
                      qRound(c->yAxis->coordToPixel(value)));
    }
    // The pixel just at or before (or after) the minute: a click there takes the point in,
    // whatever width the page gives the chart.
    QPoint AtOrBefore(double minute) const { return Edge(minute, false); }
    QPoint AtOrAfter(double minute) const { return Edge(minute, true); }

private:
    QPoint Edge(double minute, bool after) const {
        const TChartView *c = frame->ShowDataChart;
        const double x = c->xAxis->coordToPixel(TChartView::ToKey(kStart + minute / 1440));
        return QPoint(static_cast<int>(after ? std::ceil(x) : std::floor(x)), At(minute).y());
    }
};

TEST_F(ReportGraph, ClicksMoveTheCursorOverTheSeriesAndWrapAfterTheLast) {
    // Series: the marker, 11, 21, 12 and the empty slot: four channel series.
    ASSERT_EQ(frame->ShowDataChart->SeriesCount(), 5);
    TReportChartCursor *cursor = frame->Cursor;
    EXPECT_EQ(cursor->CursorSeries(), 0);
    for (int i = 1; i <= 3; ++i) {
        cursor->Click();
        EXPECT_EQ(cursor->CursorSeries(), i);
    }
    cursor->Click();
    EXPECT_EQ(cursor->CursorSeries(), 0);
}

TEST_F(ReportGraph, TheCursorFollowsTheNearestPointWithItsHintAndHidesWhenSwitchedOff) {
    TReportChartCursor *cursor = frame->Cursor;
    cursor->MouseMove(At(4.4));
    ASSERT_TRUE(cursor->Shown());
    // The hint names the channel it reads.
    EXPECT_EQ(cursor->HintText().section(QLatin1Char('\n'), 0, 0), frame->ShowDataChart->SeriesTitle(1));
    EXPECT_EQ(cursor->HintText().section(QLatin1Char('\n'), 2), QStringLiteral("24"));
    EXPECT_EQ(cursor->CursorX(), At(4.4).x());
    EXPECT_NEAR(cursor->CursorY(), At(4, 24).y(), 1);

    cursor->MouseDown();  // a zoom drag hides it
    EXPECT_FALSE(cursor->Shown());
    cursor->MouseMove(At(5));
    EXPECT_FALSE(cursor->Shown());
    cursor->MouseUp();

    frame->ShowCursorCB->setChecked(false);
    cursor->MouseMove(At(5));
    EXPECT_FALSE(cursor->Shown());
    EXPECT_TRUE(cursor->HintText().isEmpty());
}

TEST_F(ReportGraph, TwoPinnedCursorsShowDifferencesAndStatisticsPerSeries) {
    EXPECT_TRUE(frame->CursorPanel->isHidden());
    frame->Cursor->PinAt(AtOrBefore(2));
    EXPECT_TRUE(frame->CursorPanel->isHidden());
    frame->Cursor->PinAt(AtOrAfter(6));
    ASSERT_FALSE(frame->CursorPanel->isHidden());
    ASSERT_EQ(frame->CursorPanel->topLevelItemCount(), 4);
    const QTreeWidgetItem *boiler = frame->CursorPanel->topLevelItem(0);
    EXPECT_EQ(boiler->text(0), QStringLiteral("Boiler temperature [C]"));
    EXPECT_EQ(boiler->text(1), QStringLiteral("00:04:00"));
    EXPECT_EQ(boiler->text(2), QStringLiteral("4"));
    EXPECT_EQ(boiler->text(3), QStringLiteral("22"));
    EXPECT_EQ(boiler->text(4), QStringLiteral("24"));
    EXPECT_EQ(boiler->text(5), QStringLiteral("26"));
    EXPECT_EQ(frame->CursorPanel->topLevelItem(1)->text(2), QStringLiteral("-4"));
    EXPECT_EQ(frame->CursorPanel->topLevelItem(3)->text(3), QStringLiteral("---"));  // the empty slot

    frame->ClearCursorsBtn->click();
    EXPECT_TRUE(frame->CursorPanel->isHidden());
}

// "Export..." as the operator meets it: the dialog opens in the last export folder with the
// name of the application's first word and the range; the typed extension decides the format;
// the folder is remembered and the status log confirms the export. With a decimal comma the CSV
// takes ";" between fields and every value cell is a number a spreadsheet reads as one.
TEST_F(ReportPage, ExportStartsInTheLastFolderAndTheTypedExtensionDecidesTheFormat) {
    QTemporaryDir first, second;
    Settings::user().setValue(QString::fromLatin1(TReportFrame::kExportFolderSetting), first.path());
    form.resize(1000, 700);
    form.MainPageControl->setCurrentWidget(form.ReportsSheet);
    form.show();
    SelectChannel(12);
    frame->SetPickedRange(kStart, kStart + 10.0 / 1440);
    std::vector<std::vector<Item>> rows;
    for (int i = 0; i <= 10; ++i) rows.push_back({{true, 1.0 + i / 8.0}});
    rows[3][0] = {true, 7.5, 0x20000000};  // above MAX: a marked text
    Refresh(rows, kStart, false);

    QString shownFolder, shownName;
    const auto exportAs = [&](const QString &typed) {
        QTimer::singleShot(0, [&, typed] {
            auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            ASSERT_TRUE(dialog);
            // Laid out and on screen before the operator's hand reaches it.
            ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
            QApplication::processEvents();
            shownFolder = dialog->directory().absolutePath();
            auto *edit = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
            ASSERT_TRUE(edit);
            shownName = edit->text();
            QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(edit, typed);
            auto *buttons = dialog->findChild<QDialogButtonBox *>();
            ASSERT_TRUE(buttons);
            QPushButton *save = buttons->button(QDialogButtonBox::Save);
            ASSERT_TRUE(save && save->isEnabled());
            QTest::mouseClick(save, Qt::LeftButton);
        });
        // Never hang the suite on a dialog nobody answers.
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, [] {
            if (QWidget *w = QApplication::activeModalWidget()) {
                ADD_FAILURE() << "left open: " << w->metaObject()->className() << " "
                              << (qobject_cast<QMessageBox *>(w) ? qobject_cast<QMessageBox *>(w)->text().toStdString() : std::string());
                w->close();
            }
        });
        guard.start(30000);
        QTest::mouseClick(frame->ToFileBtn, Qt::LeftButton);
    };

    // CSV is the type chosen; ".txt" typed makes a tab-separated text file.
    exportAs(second.filePath(QStringLiteral("table.txt")));
    EXPECT_EQ(shownFolder, QDir(first.path()).absolutePath());
    EXPECT_EQ(shownName, QStringLiteral("Mervalo 250301_1000-250301_1010.csv"));
    ASSERT_TRUE(QFileInfo::exists(second.filePath(QStringLiteral("table.txt"))));
    const auto text = ReadCsvWithPython(second.filePath(QStringLiteral("table.txt")), QStringLiteral("\t"));
    ASSERT_EQ(text.size(), 12u);
    EXPECT_EQ(text[1], (QStringList{QStringLiteral("2025-03-01 10:00:00"), QStringLiteral("1.00")}));
    EXPECT_TRUE(Logged(QStringLiteral("Report exported to %1: 11 rows")
                           .arg(QDir::toNativeSeparators(second.filePath(QStringLiteral("table.txt"))))));
    EXPECT_EQ(Settings::user().value(QString::fromLatin1(TReportFrame::kExportFolderSetting)).toString(),
              QDir(second.path()).absolutePath());

    // A name without an extension takes the chosen type's; the dialog starts in the new folder.
    SetDecimalSeparator(u',');
    Refresh(rows, kStart, false);
    exportAs(QStringLiteral("comma"));
    EXPECT_EQ(shownFolder, QDir(second.path()).absolutePath());
    const QString csv = second.filePath(QStringLiteral("comma.csv"));
    ASSERT_TRUE(QFileInfo::exists(csv));
    const QByteArray bytes = ReadFixture(csv);
    EXPECT_FALSE(QRegularExpression(QStringLiteral("\"-?[0-9]+,[0-9]+\"")).match(QString::fromUtf8(bytes)).hasMatch())
        << bytes.toStdString();
    const auto fields = ReadCsvWithPython(csv, QStringLiteral(";"));
    ASSERT_EQ(fields.size(), 12u);
    for (std::size_t r = 1; r < fields.size(); ++r) {
        ASSERT_EQ(fields[r].size(), 2) << r;
        const QString shown = Cell(static_cast<int>(r) - 1, 1).toString();
        EXPECT_EQ(fields[r][1], shown) << r;
        if (Cell(static_cast<int>(r) - 1, 1, TReportTableModel::MarkedRole).toBool()) continue;
        bool number = false;
        QString(fields[r][1]).replace(QLatin1Char(','), QLatin1Char('.')).toDouble(&number);
        EXPECT_TRUE(number) << fields[r][1].toStdString();
    }
    SetDecimalSeparator(u'.');
}

// Each ready-made range from one "now": whole seconds, yesterday as a whole day, this month from
// the first at midnight; the first of a month and the first of a year lean on the month before.
TEST(ReportRanges, EachPresetGivesItsRange) {
    struct Case {
        TRangePreset preset;
        QDateTime now, begin, end;
    };
    const auto at = [](int y, int mo, int d, int h, int mi, int s, int ms = 0) {
        return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms));
    };
    const std::vector<Case> cases{
        {TRangePreset::LastHour, at(2026, 12, 14, 16, 55, 58, 420), at(2026, 12, 14, 15, 55, 58), at(2026, 12, 14, 16, 55, 58)},
        {TRangePreset::LastHour, at(2026, 12, 14, 0, 20, 0), at(2026, 12, 13, 23, 20, 0), at(2026, 12, 14, 0, 20, 0)},
        {TRangePreset::Last24Hours, at(2026, 12, 14, 16, 55, 58, 999), at(2026, 12, 13, 16, 55, 58), at(2026, 12, 14, 16, 55, 58)},
        {TRangePreset::Yesterday, at(2026, 12, 14, 16, 55, 58), at(2026, 12, 13, 0, 0, 0), at(2026, 12, 13, 23, 59, 59)},
        {TRangePreset::Yesterday, at(2027, 1, 1, 0, 5, 0), at(2026, 12, 31, 0, 0, 0), at(2026, 12, 31, 23, 59, 59)},
        {TRangePreset::ThisMonth, at(2026, 12, 14, 16, 55, 58), at(2026, 12, 1, 0, 0, 0), at(2026, 12, 14, 16, 55, 58)},
        {TRangePreset::ThisMonth, at(2026, 3, 1, 0, 0, 30), at(2026, 3, 1, 0, 0, 0), at(2026, 3, 1, 0, 0, 30)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.now.toString(Qt::ISODateWithMs).toStdString() + " " + PresetText(c.preset).toStdString());
        const TPickedRange r = PresetRange(c.preset, c.now);
        EXPECT_EQ(r.Begin, c.begin);
        EXPECT_EQ(r.End, c.end);
    }
}

// The page starts with a range that holds something, and "Range" sets both ends with two clicks.
TEST_F(ReportPage, TheRangeMenuSetsBothEndsAndThePageStartsWithTheLastDay) {
    form.show();
    form.MainPageControl->setCurrentWidget(form.ReportsSheet);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    frame->SetPickersToNow();
    const double span = frame->PickedEnd() - frame->PickedBegin();
    EXPECT_NEAR(span, 1.0, 1.0 / 86400);
    const QDateTime now = QDateTime::currentDateTime();
    // The menu runs its own loop: its entry is clicked once it shows.
    QTimer timer;
    timer.setInterval(10);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (!frame->RangeMenu->isVisible()) return;
        timer.stop();
        QAction *yesterday = frame->RangeMenu->actions().value(2);
        QTest::mouseClick(frame->RangeMenu, Qt::LeftButton, {}, frame->RangeMenu->actionGeometry(yesterday).center());
    });
    timer.start();
    QTest::mouseClick(frame->RangeBtn, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!frame->RangeMenu->isVisible(), 5000);
    EXPECT_EQ(frame->RepStartDate->date(), now.date().addDays(-1));
    EXPECT_EQ(frame->RepStartTime->time(), QTime(0, 0));
    EXPECT_EQ(frame->RepEndDate->date(), now.date().addDays(-1));
    EXPECT_EQ(frame->RepEndTime->time(), QTime(23, 59, 59));
}

// The date and time fields take a whole date or time typed after a click anywhere in them, or
// after Ctrl+A, as an operator types it (with or without its separators).
TEST_F(ReportPage, DatesAndTimesAreTypedWholeAfterAClickOrCtrlA) {
    form.show();
    form.MainPageControl->setCurrentWidget(form.ReportsSheet);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    QApplication::setActiveWindow(&form);
    struct Case {
        const char *how;
        bool selectAll;
        double clickAt;  // share of the text's width
        const char *date, *time;
    };
    for (const Case &c : {Case{"click at the start", false, 0.05, "2025-01-02", "07:08:09"},
                          Case{"click in the middle", false, 0.5, "2024-11-30", "23:59:58"},
                          Case{"click at the end", false, 0.8, "2023-02-03", "00:00:01"},
                          Case{"Ctrl+A", true, 0.5, "2022-12-31", "12:34:56"},
                          Case{"digits only", true, 0.3, "20210405", "101112"}}) {
        SCOPED_TRACE(c.how);
        frame->SetPickedRange(kStart, kStart + 1);
        for (QAbstractSpinBox *field : {static_cast<QAbstractSpinBox *>(frame->RepStartDate),
                                        static_cast<QAbstractSpinBox *>(frame->RepStartTime)}) {
            // On the text, not on the calendar's button.
            const QRect text = field->findChild<QLineEdit *>()->geometry();
            QTest::mouseClick(field, Qt::LeftButton, {}, QPoint(text.left() + int(text.width() * c.clickAt), text.center().y()));
            if (c.selectAll) QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(field, QString::fromLatin1(field == frame->RepStartDate ? c.date : c.time));
            QTest::keyClick(field, Qt::Key_Tab);
        }
        const QString digits = QString::fromLatin1(c.date).remove(QLatin1Char('-'));
        EXPECT_EQ(frame->RepStartDate->date(), QDate::fromString(digits, QStringLiteral("yyyyMMdd")));
        const QString timeDigits = QString::fromLatin1(c.time).remove(QLatin1Char(':'));
        EXPECT_EQ(frame->RepStartTime->time(), QTime::fromString(timeDigits, QStringLiteral("hhmmss")));
    }
}

// The page as shown, for the checks that need a laid-out window.
class ShownReportPage : public ReportPage {
protected:
    void SetUp() override {
        ReportPage::SetUp();
        form.resize(1280, 900);
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
        form.activateWindow();
        QApplication::setActiveWindow(&form);
        ClickTab(form.MainPageControl, form.ReportsSheet);
    }
    void ClickGroup(std::int32_t id) {
        ClickTab(frame->RepPageControl, frame->RepGroupTabSheet);
        ClickItem(frame->groupTreeFr->TreeV, frame->groupTreeFr->FindGroupNode(s.r.Group(id)));
        ASSERT_EQ(frame->groupTreeFr->SelectedGroup, s.r.Group(id));
    }
    // Refresh by a click on the page (table or graph); the peer answers with the rows.
    void ClickRefresh(QWidget *page, const std::vector<std::vector<Item>> &rows, TDateTime t0) {
        std::atomic<bool> answered{false};
        std::thread peer([&] {
            const std::vector<std::int32_t> ids = s.NextRequest();
            if (!ids.empty()) s.Answer(SeriesBytes(ids, rows, t0));
            answered = true;
        });
        ClickTab(frame->ShowDataPageControl, page);
        QTest::mouseClick(frame->RefreshRepBnt, Qt::LeftButton);
        EXPECT_TRUE(Pump([&] { return answered.load(); }));
        peer.join();
        EXPECT_TRUE(Pump([&] { return frame->RefreshRepBnt->isEnabled(); }));
        QApplication::processEvents();
    }
};

// A range whose "From" lies after its "To" asks the server for nothing and says so on the page;
// the table and the graph shown before go.
TEST_F(ShownReportPage, AReversedRangeSaysSoAndDrawsNothing) {
    ClickGroup(kWithDeletedMember);
    std::vector<std::vector<Item>> rows;
    for (int i = 0; i <= 10; ++i) rows.push_back({{true, 20.0 + i}, {true, 50.0 - i}, {true, 1.0}, {false}});
    frame->SetPickedRange(kStart, kStart + 10.0 / 1440);
    ClickRefresh(frame->ShowGraphSheet, rows, kStart);
    ASSERT_TRUE(frame->ShowDataChart->isVisible());
    ClickRefresh(frame->ShowTableSheet, rows, kStart);
    ASSERT_TRUE(frame->VST->isVisible());

    const QString reason = QStringLiteral("Nothing to show: \"From date\" lies after \"To date\".");
    frame->SetPickedRange(kStart + 10.0 / 1440, kStart);
    for (QWidget *page : {frame->ShowTableSheet, frame->ShowGraphSheet}) {
        ClickTab(frame->ShowDataPageControl, page);
        QTest::mouseClick(frame->RefreshRepBnt, Qt::LeftButton);
        EXPECT_FALSE(s.peer.Next(300));  // nothing asked of the server
        QApplication::processEvents();
    }
    EXPECT_TRUE(frame->VST->isHidden());
    EXPECT_FALSE(frame->TabPanel->isHidden());
    EXPECT_EQ(frame->TabPanel->text(), reason);
    EXPECT_TRUE(frame->ShowDataChart->isHidden());
    EXPECT_EQ(frame->ShowDataChart->SeriesCount(), 0);
    EXPECT_TRUE(frame->ChartPanel->isVisible());
    EXPECT_EQ(frame->ChartPanel->text(), reason);
    EXPECT_FALSE(frame->PrintRepBtn->isEnabled());
}

// With no group picked, Refresh says what to pick instead of doing nothing.
TEST_F(ShownReportPage, RefreshWithNothingPickedSaysWhatToPick) {
    ClickTab(frame->RepPageControl, frame->RepGroupTabSheet);
    ClickTab(frame->ShowDataPageControl, frame->ShowTableSheet);
    QTest::mouseClick(frame->RefreshRepBnt, Qt::LeftButton);
    EXPECT_FALSE(s.peer.Next(300));
    EXPECT_EQ(frame->TabPanel->text(), QStringLiteral("Pick a group in \"Groups\", then press Refresh."));
}

// A channel with nothing but device errors in the range: the chart says so instead of a blank
// plot with a lone "0" on its axis.
TEST_F(ShownReportPage, AChannelWithOnlyDeviceErrorsSaysSoOnTheChart) {
    ClickGroup(kWithDeletedMember);
    frame->SetPickedRange(kStart, kStart + 10.0 / 1440);
    std::vector<std::vector<Item>> rows;
    for (int i = 0; i <= 10; ++i) rows.push_back({{true, 0, 5}, {true, 0, 7}, {false}, {false}});
    ClickRefresh(frame->ShowGraphSheet, rows, kStart);
    TChartView *chart = frame->ShowDataChart;
    ASSERT_TRUE(chart->isVisible());
    EXPECT_EQ(chart->NoteText(), QStringLiteral("no values in this range: 22 device errors"));
    EXPECT_FALSE(chart->yAxis->tickLabels());

    // One value among them: the chart draws it and the note goes.
    rows[4][0] = {true, 42.0};
    ClickRefresh(frame->ShowGraphSheet, rows, kStart);
    EXPECT_TRUE(chart->NoteText().isEmpty());
    EXPECT_TRUE(chart->yAxis->tickLabels());
}

// A line hidden through the legend takes no part in the cursor: the hover cursor reads the
// next shown line, and the pinned cursors measure only the lines shown.
TEST_F(ShownReportPage, AHiddenLineTakesNoPartInTheCursor) {
    ClickGroup(kWithDeletedMember);
    frame->SetPickedRange(kStart, kStart + 10.0 / 1440);
    std::vector<std::vector<Item>> rows;
    for (int i = 0; i <= 10; ++i) rows.push_back({{true, 20.0 + i}, {true, 50.0 - i}, {true, 1.0}, {false}});
    ClickRefresh(frame->ShowGraphSheet, rows, kStart);
    TChartView *chart = frame->ShowDataChart;
    ASSERT_TRUE(chart->isVisible());
    chart->replot();
    QTest::mouseClick(chart, Qt::LeftButton, {}, chart->LegendItemRect(1).center());
    ASSERT_TRUE(Pump([&] { return chart->SeriesHidden(1); }));
    chart->replot();

    const auto at = [&](double minute, double value) {
        return QPoint(qRound(chart->xAxis->coordToPixel(TChartView::ToKey(kStart + minute / 1440))),
                      qRound(chart->yAxis->coordToPixel(value)));
    };
    QTest::mouseMove(chart, at(4, 40));
    ASSERT_TRUE(Pump([&] { return frame->Cursor->Shown(); }));
    EXPECT_EQ(frame->Cursor->HintText().section(QLatin1Char('\n'), 0, 0), chart->SeriesTitle(2));
    EXPECT_EQ(frame->Cursor->HintText().section(QLatin1Char('\n'), 2), QStringLiteral("46"));
    // A click moves on past the hidden line and wraps to the first shown one.
    for (int i = 0; i < 3; ++i) {
        QTest::mouseClick(chart, Qt::LeftButton, {}, at(5, 40));
        QTest::mouseMove(chart, at(5, 41));
        EXPECT_NE(frame->Cursor->HintText().section(QLatin1Char('\n'), 0, 0), chart->SeriesTitle(1)) << i;
    }

    QTest::mouseClick(chart, Qt::RightButton, {}, at(2, 40));
    QTest::mouseClick(chart, Qt::RightButton, {}, at(6, 40));
    ASSERT_FALSE(frame->CursorPanel->isHidden());
    QStringList measured;
    for (int i = 0; i < frame->CursorPanel->topLevelItemCount(); ++i) measured << frame->CursorPanel->topLevelItem(i)->text(0);
    EXPECT_FALSE(measured.contains(chart->SeriesTitle(1))) << measured.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(measured.size(), 3);
}

// At 1024x768 the legend of twelve long names keeps every entry inside its place, elided in the
// middle with the whole name as its tooltip; and hiding a line that set the value labels' width
// keeps the first time label at the left edge inside the chart, where it is drawn.
TEST_F(ShownReportPage, TheLegendFitsAt1024x768AndTheFirstTimeLabelStaysAfterAHide) {
    form.resize(1024, 768);
    const QStringList names{QStringLiteral("Boiler 1 supply temperature"), QStringLiteral("Boiler 1 return temperature"),
                            QStringLiteral("Boiler 1 flue gas temperature"), QStringLiteral("Boiler 1 burner hours"),
                            QStringLiteral("Boiler room temperature"), QStringLiteral("Outdoor temperature"),
                            QStringLiteral("Hot water tank temperature"), QStringLiteral("District heating return"),
                            QStringLiteral("Feed water flow"), QStringLiteral("Feed water temperature"),
                            QStringLiteral("Feed water tank level"), QStringLiteral("Condensate tank level")};
    const std::vector<std::int32_t> ids{11, 12, 21, 22, 31, 32, 41, 42, 51, 52, 61, 62};
    for (std::size_t c = 0; c < ids.size(); ++c) s.r.Channel(ids[c])->Name = names[qsizetype(c)];
    ClickGroup(kWholePlant);
    frame->SetPickedRange(kStart, kStart + 10.0 / 1440);
    std::vector<std::vector<Item>> rows;
    for (int i = 0; i <= 10; ++i) {
        rows.emplace_back();
        for (std::size_t c = 0; c < ids.size(); ++c) rows.back().push_back({true, c == 0 ? 123456.7 + i : 1.0 + i / 10.0});
    }
    ClickRefresh(frame->ShowGraphSheet, rows, kStart);
    TChartView *chart = frame->ShowDataChart;
    ASSERT_TRUE(chart->isVisible());
    chart->replot();
    ASSERT_EQ(chart->SeriesCount(), 13);

    const QFontMetrics metrics(chart->legend->font());
    int elided = 0;
    for (int k = 1; k < chart->SeriesCount(); ++k) {
        const QRect entry = chart->LegendItemRect(k);
        const QString shown = chart->LegendText(k);
        EXPECT_TRUE(chart->rect().contains(entry)) << k;
        EXPECT_LE(chart->legend->iconSize().width() + chart->legend->iconTextPadding() + metrics.horizontalAdvance(shown),
                  entry.width())
            << shown.toStdString();
        EXPECT_TRUE(shown.endsWith(QLatin1Char(']'))) << shown.toStdString();  // the unit stays
        if (shown != chart->SeriesTitle(k)) {
            ++elided;
            QTest::mouseMove(chart, entry.center());
            EXPECT_TRUE(Pump([&] { return QToolTip::text() == chart->SeriesTitle(k); }, 3000)) << k;
        }
    }
    for (int k = 1; k < chart->SeriesCount(); ++k)
        for (int j = k + 1; j < chart->SeriesCount(); ++j)
            EXPECT_FALSE(chart->LegendItemRect(k).intersects(chart->LegendItemRect(j))) << k << " " << j;
    (void)elided;

    // Hide the line with the wide value labels.
    QTest::mouseClick(chart, Qt::LeftButton, {}, chart->LegendItemRect(1).center());
    ASSERT_TRUE(Pump([&] { return chart->SeriesHidden(1); }));
    chart->replot();
    const QVector<double> ticks = chart->xAxis->tickVector();
    const QVector<QString> labels = chart->xAxis->tickVectorLabels();
    ASSERT_FALSE(ticks.isEmpty());
    ASSERT_NEAR(ticks.first(), chart->xAxis->range().lower, 1.0);  // the first label at the left edge
    const QFontMetrics tickFont(chart->xAxis->tickLabelFont());
    int widest = 0;
    for (const QString &line : labels.first().split(QLatin1Char('\n'))) widest = std::max(widest, tickFont.horizontalAdvance(line));
    EXPECT_GE(chart->xAxis->coordToPixel(ticks.first()) - widest / 2.0, 0.0) << labels.first().toStdString();
}

// The request label's dates follow the interface language, not the system's.
TEST_F(ShownReportPage, TheRangeInTheLabelIsWrittenInTheInterfaceLanguage) {
    const QString catalogs = QStringLiteral(MERVALO_BIN_DIR "/locale");
    ASSERT_TRUE(SelectLanguage(QStringLiteral("de"), catalogs));
    ClickGroup(kWithDeletedMember);
    frame->SetPickedRange(kStart, kStart + 1);
    std::vector<std::vector<Item>> rows(3, {{true, 1.0}, {true, 2.0}, {true, 3.0}, {false}});
    ClickRefresh(frame->ShowTableSheet, rows, kStart);
    const QString label = frame->TableLabel->text();
    SelectLanguage(QString(), QString());  // back to the source texts the other tests read
    EXPECT_TRUE(label.contains(QStringLiteral("01.03.2025 10:00:00"))) << label.toStdString();
    EXPECT_TRUE(label.contains(QStringLiteral("02.03.2025 10:00:00"))) << label.toStdString();
}
