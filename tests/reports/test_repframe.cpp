// The report page: refresh rules and labels, progress handling, the table's marks and bands,
// the graph with its measuring cursors, and the export choices of each page.

#include "ReportPageFixture.h"

#include "common/Settings.h"
#include "reports/ReportRanges.h"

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
