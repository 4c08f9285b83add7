// The visualisation frame over real current-values rows: dropping channels, binding and
// ranges, re-typing, dragging, resizing, popups, asking, files and undo.
#include "../current/CurrentFixtures.h"
#include "livetable/CurrTableGen.h"
#include "common/Settings.h"
#include "support/ScriptedUserDialogs.h"
#include "support/StatusLogLines.h"
#include "support/TestEnvironment.h"
#include "visualisation/ui/GaugeWidget.h"
#include "visualisation/ui/ResizingNodes.h"
#include "visualisation/ui/ShapeWidget.h"
#include "visualisation/ui/VisConfig.h"
#include "visualisation/ui/VisObjects.h"
#include "visualisation/ui/Visual_Frame.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMouseEvent>
#include <QTimeEdit>
#include <QTimer>
#include <QToolBar>
#include <QUndoStack>
#include <gtest/gtest.h>

#include <QImage>
#include <cstdlib>

using namespace mervalo;
using namespace mervalo::test;

namespace {

// Each test starts from cleared settings, scripted dialogs, rows rebuilt from the installation's
// units, and a 900x700 frame in edit mode reading those rows, plus a fresh output folder.
class VisFrameTest : public ::testing::Test {
protected:
    void SetUp() override {
        ClearSettings();
        SetDialogs(&dialogs);
        table.RebuildRows(inst.units);
        frame = std::make_unique<TVisualFrame>();
        frame->resize(900, 700);
        frame->SetRowSource(&table.Rows());
        frame->SetEditMode(true);
        frame->show();
        dir = FreshDir(QStringLiteral("vis"));
    }
    void TearDown() override {
        // The frame is destroyed first, while the dialogs are still hooked in; it also points into
        // table's rows, which outlive it.
        frame.reset();
        SetDialogs(nullptr);
    }

    std::int32_t Id(int i) const { return inst.ch(i)->ChannelId(); }
    TVisConfig &Config() const { return *frame->Config; }
    // The value is stored, queued, committed and drained, so the row already holds it when the
    // frame next polls.
    void Push(int channel, double value, int second) {
        Store(inst.ch(channel), Sec(second), value);
        table.EnqueueValue(inst.ch(channel), 0);
        Commit(inst.ch(channel));
        table.DrainQueue();
    }
    // A drag of the control with the left button, pressed 3 pixels inside it.
    static void Drag(QWidget *control, QPoint by) {
        const QPoint local(3, 3);
        const QPoint global = control->mapToGlobal(local);
        // Sent synchronously with sendEvent, so the whole press, move and release has happened
        // when Drag returns, with no event loop needed.
        QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, {});
        QApplication::sendEvent(control, &press);
        // A move event carries no button of its own, only LeftButton among the held buttons.
        QMouseEvent move(QEvent::MouseMove, local + by, global + by, Qt::NoButton, Qt::LeftButton, {});
        QApplication::sendEvent(control, &move);
        QMouseEvent release(QEvent::MouseButtonRelease, local + by, global + by, Qt::LeftButton, Qt::NoButton, {});
        QApplication::sendEvent(control, &release);
    }
    // Position of each object's control among the area's children, back-most first.
    std::vector<QWidget *> Stack() const {
        std::vector<QWidget *> out;
        // In Qt a widget's children list follows stacking order, so raising or lowering a control
        // changes its place here.
        for (QObject *c : Config().Area->children())
            if (auto *w = qobject_cast<QWidget *>(c); w && (qobject_cast<TGaugeWidget *>(w) || w == Config().Plan ||
                                                            qobject_cast<TShapeWidget *>(w) || qobject_cast<TVisLabel *>(w)))
                out.push_back(w);
        return out;
    }

    ScriptedUserDialogs dialogs;
    Installation inst{6};
    TcurrTableGen table{nullptr};
    std::unique_ptr<TVisualFrame> frame;
    QString dir;
};

// True when some pixel of the widget's picture has a colour (not a shade of grey).
bool HasColour(QWidget *w) {
    // A pixel counts as coloured when it is not fully transparent and its red and green, or green
    // and blue, differ by more than 8. Near-greys are thereby still treated as grey.
    const QImage image = w->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            if (qAlpha(p) > 0 && (std::abs(qRed(p) - qGreen(p)) > 8 || std::abs(qGreen(p) - qBlue(p)) > 8)) return true;
        }
    return false;
}

TEST_F(VisFrameTest, StaleValuesGreyEveryGaugeAlsoOnesMadeMeanwhileUntilTheyAreLiveAgain) {
    TIndicatorObj *before = frame->DropChannel(Id(0), {100, 100});
    ASSERT_NE(before, nullptr);
    // The switch must be on, or Push never reaches the gauge and it would stay uncoloured for
    // another reason.
    frame->switchAskIndicators->setChecked(true);
    Push(0, 42, 1);
    frame->PollRows();
    ASSERT_TRUE(HasColour(before->Gauge));

    frame->SetStale(true);
    EXPECT_FALSE(HasColour(before->Gauge));
    // A gauge made while stale starts grey and stays grey through a poll; only SetStale(false)
    // colours it, together with the older one.
    TIndicatorObj *meanwhile = frame->DropChannel(Id(1), {400, 100});
    frame->PollRows();
    EXPECT_FALSE(HasColour(meanwhile->Gauge));

    frame->SetStale(false);
    EXPECT_TRUE(HasColour(before->Gauge));
    EXPECT_TRUE(HasColour(meanwhile->Gauge));
}

TEST_F(VisFrameTest, DroppedChannelBecomesCentredVerticalMeterBoundToItsRow) {
    TIndicatorObj *o = frame->DropChannel(Id(0), {300, 200});
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->ObjType, otVMeter);
    const TGaugeProps p = o->Gauge->Props();
    EXPECT_EQ(p.SignalName, inst.ch(0)->Name);
    EXPECT_EQ(p.Unit, QStringLiteral("degC"));
    EXPECT_EQ(p.ValueFormat, QStringLiteral("##0.00"));  // divisor 100
    // The gauge is centred on the drop point: its top-left is the point minus half its width and
    // height.
    EXPECT_EQ(o->Gauge->pos(), QPoint(300 - o->Gauge->width() / 2, 200 - o->Gauge->height() / 2));
    // Near the origin the gauge stays inside the area.
    TIndicatorObj *corner = frame->DropChannel(Id(1), {10, 10});
    ASSERT_NE(corner, nullptr);
    // Centring on (10,10) would give a negative position, which is clamped to (0,0).
    EXPECT_EQ(corner->Gauge->pos(), QPoint(0, 0));
    // A channel without a row gives nothing.
    EXPECT_EQ(frame->DropChannel(9999, {50, 50}), nullptr);
    EXPECT_EQ(Config().IndicatorList->Count(), 2);
}

TEST_F(VisFrameTest, LimitSectorsWidenScaleAndChangeTypeKeepsTheCommonSettings) {
    TIndicatorObj *o = frame->DropChannel(Id(0), {200, 200});
    ASSERT_NE(o, nullptr);
    // With limits 0..100, 10 percent of the 100 span widens the scale by 10 each side, to
    // -10..110.
    o->LimitSectorPercent = 10;
    o->ApplyRange();
    TGaugeProps p = o->Gauge->Props();
    EXPECT_DOUBLE_EQ(p.ScaleFrom, -10);
    EXPECT_DOUBLE_EQ(p.ScaleTo, 110);
    // Sector bounds are per mille of the scale: the lower limit 0 lies 10 of 120 along (83), the
    // upper limit 100 lies 110 of 120 along (917).
    EXPECT_EQ(p.Sectors[0].To, 83);
    EXPECT_EQ(p.Sectors[1].From, 83);
    EXPECT_EQ(p.Sectors[1].To, 917);
    EXPECT_EQ(p.Sectors[2].From, 917);

    p.ValueFormat = QStringLiteral("##0.0");
    o->Gauge->SetProps(p);
    const QPoint pos = o->Gauge->pos();
    Config().IndicatorList->SetSelected(o);
    // The type change acts on the selected indicator, which is why it is selected first.
    frame->IndicatorTypeCommand(TTypeItem::Tank);
    EXPECT_EQ(o->ObjType, otTank);
    EXPECT_EQ(o->Gauge->Kind(), otTank);
    EXPECT_EQ(o->Gauge->pos(), pos);
    // The tank is made in place of the meter (the count stays 1), keeping position, signal and
    // value format. The limit-sector percent drops to 0, and with it the widened scale.
    EXPECT_EQ(o->LimitSectorPercent, 0);
    const TGaugeProps t = o->Gauge->Props();
    EXPECT_EQ(t.SignalName, inst.ch(0)->Name);
    EXPECT_EQ(t.ValueFormat, QStringLiteral("##0.0"));
    EXPECT_DOUBLE_EQ(t.LowerLimit, 0);
    EXPECT_DOUBLE_EQ(t.UpperLimit, 100);
    EXPECT_DOUBLE_EQ(t.ScaleFrom, 0);
    EXPECT_EQ(Config().IndicatorList->Count(), 1);
}

TEST_F(VisFrameTest, DragSnapsToFivePixelsAndUndoRedoMovesBack) {
    TShapeObj *s = Config().ShapeList->AddShape(20, 40, otShape, true);
    QWidget *c = s->Control();
    Drag(c, {7, 0});
    // Positions snap to the nearest multiple of 5: 20+7=27 gives 25, and 25+12=37 gives 35.
    EXPECT_EQ(c->pos(), QPoint(25, 40));
    Drag(c, {1, 1});
    // 25+1=26 snaps back to 25, so nothing moves.
    EXPECT_EQ(c->pos(), QPoint(25, 40));
    Drag(c, {12, 0});
    EXPECT_EQ(c->pos(), QPoint(35, 40));
    EXPECT_FALSE(s->DragFrame);
    // Two undos reach 25 and then 20, so the drag that moved nothing left no undo entry.
    frame->UndoStack->undo();
    EXPECT_EQ(c->pos(), QPoint(25, 40));
    frame->UndoStack->undo();
    EXPECT_EQ(c->pos(), QPoint(20, 40));
    frame->UndoStack->redo();
    EXPECT_EQ(c->pos(), QPoint(25, 40));
    // View mode: objects stay where they are.
    frame->SetEditMode(false);
    Drag(c, {30, 30});
    EXPECT_EQ(c->pos(), QPoint(25, 40));
}

TEST_F(VisFrameTest, HandleZeroResizeStopsAtTwelvePixelsAndUndoes) {
    TShapeObj *s = Config().ShapeList->AddShape(100, 100, otShape, true);
    QWidget *c = s->Control();
    c->resize(60, 50);
    TResizingNodes &nodes = *Config().ResizeNodes;
    nodes.Attach(c);
    nodes.Show(true);
    EXPECT_TRUE(nodes.Node(0)->isVisible());
    // Node 4 sits 2 pixels in from the control's bottom-right corner at (160,150).
    EXPECT_EQ(nodes.Node(4)->pos(), QPoint(158, 148));
    // NodeMoved takes a global point, so the target far past the bottom-right is mapped from the
    // parent's coordinates.
    const QPoint far = c->parentWidget()->mapToGlobal(QPoint(400, 400));
    nodes.NodePressed(nodes.Node(0));
    nodes.NodeMoved(nodes.Node(0), far);
    nodes.NodeReleased(nodes.Node(0));
    // Dragging the top-left node toward the bottom-right shrinks the shape until it is 12 by 12,
    // while its right and bottom edges stay at 160 and 150, giving a left of 148 and a top of 138.
    EXPECT_EQ(c->geometry(), QRect(148, 138, 12, 12));
    frame->UndoStack->undo();
    EXPECT_EQ(c->geometry(), QRect(100, 100, 60, 50));
}

TEST_F(VisFrameTest, ViewModePopupsShowOnlyResetForIndicatorsAndNothingForShapes) {
    TIndicatorObj *o = frame->DropChannel(Id(0), {200, 200});
    TShapeObj *s = Config().ShapeList->AddShape(10, 10, otShape, true);
    frame->PrepareIndicatorPopup(o);
    EXPECT_TRUE(frame->mniAbIndChangeType->isVisible());
    EXPECT_TRUE(frame->mniAbIndOrientation->isVisible());
    EXPECT_FALSE(frame->mniAbIndAngle->isVisible());
    // A dropped channel is a vertical meter, so those two type items come up checked.
    EXPECT_TRUE(frame->mniAbIndType[TTypeItem::Meter]->isChecked());
    EXPECT_TRUE(frame->mniAbIndSub[TSubItem::Vertical]->isChecked());
    // PrepareShapePopup returns whether a popup should appear at all.
    EXPECT_TRUE(frame->PrepareShapePopup(s));
    EXPECT_TRUE(frame->mniShapeShape->isVisible());

    frame->SetEditMode(false);
    frame->PrepareIndicatorPopup(o);
    EXPECT_TRUE(frame->mniAbIndResetMinMax->isVisible());
    for (QAction *a : {frame->mniAbIndChangeType, frame->mniAbIndOrientation, frame->mniAbIndAngle, frame->mniAbIndRemove,
                       frame->mniAbIndZAxis, frame->mniAbIndSettings})
        EXPECT_FALSE(a->isVisible()) << a->objectName().toStdString();
    EXPECT_FALSE(frame->PrepareShapePopup(s));
    // isVisibleTo is measured against the frame, so the result holds even though the frame's own
    // visibility plays no part.
    EXPECT_FALSE(frame->tlbFile->isVisibleTo(frame.get()));
    EXPECT_TRUE(frame->tlbFileSimple->isVisibleTo(frame.get()));
    EXPECT_FALSE(frame->pnlDevices->isVisibleTo(frame.get()));
}

TEST_F(VisFrameTest, LiveValuesMoveGaugesOnlyWhileTheSwitchIsOn) {
    TIndicatorObj *o = frame->DropChannel(Id(2), {200, 200});
    frame->PollRows();
    Push(2, 42.5, 1);
    frame->PollRows();
    // While the switch is off, pushed values do not reach the gauge, which keeps its starting 0.
    EXPECT_DOUBLE_EQ(o->Gauge->Props().Value, 0);
    frame->switchAskIndicators->setChecked(true);
    Push(2, 61.25, 2);
    frame->PollRows();
    EXPECT_DOUBLE_EQ(o->Gauge->Props().Value, 61.25);
    frame->switchAskIndicators->setChecked(false);
    Push(2, 7, 3);
    frame->PollRows();
    // After the switch is turned off again, the gauge keeps the last value it was given.
    EXPECT_DOUBLE_EQ(o->Gauge->Props().Value, 61.25);
}

TEST_F(VisFrameTest, ZeroIntervalBecomesOneSecondAndTicksFlashTheLed) {
    frame->dtpAskIndicators->setTime(QTime(0, 0, 0));
    // An interval of zero is turned into one second, and the running timer then ticks every 1000
    // ms.
    EXPECT_EQ(frame->dtpAskIndicators->time(), QTime(0, 0, 1));
    frame->switchAskIndicators->setChecked(true);
    EXPECT_TRUE(frame->tmrAskIndicators->isActive());
    EXPECT_EQ(frame->tmrAskIndicators->interval(), 1000);
    int asked = 0;
    frame->SetAskAction([&] { ++asked; });
    // Each tick calls the action set by SetAskAction and lights the LED.
    frame->AskTick();
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(frame->LedLit);
    frame->switchAskIndicators->setChecked(false);
    EXPECT_FALSE(frame->tmrAskIndicators->isActive());
}

TEST_F(VisFrameTest, ReloadPutsShapesBelowIndicatorsAndSavesTheSameBytes) {
    TIndicatorObj *a = frame->DropChannel(Id(0), {100, 100});
    TIndicatorObj *b = frame->DropChannel(Id(1), {150, 120});
    TShapeObj *s = Config().ShapeList->AddShape(90, 90, otShape, true);
    // The shape is raised above both gauges before saving, yet after reopening it sits below them.
    s->Control()->raise();
    a->LimitSectorPercent = 10;
    a->ApplyRange();
    ASSERT_NE(b, nullptr);
    const QString file = QDir(dir).filePath(QStringLiteral("a.qvz"));
    // SaveToFile returns 0 on success.
    ASSERT_EQ(Config().SaveToFile(file), 0);
    frame->OpenFile(file);
    ASSERT_EQ(Config().IndicatorList->Count(), 2);
    ASSERT_EQ(Config().ShapeList->Count(), 1);
    const auto stack = Stack();
    ASSERT_EQ(stack.size(), 4u);
    // After the reload the order from the back is the plan, the shape, then the two gauges.
    EXPECT_EQ(stack[0], Config().Plan);
    EXPECT_EQ(stack[1], Config().ShapeList->At(0)->Control());
    EXPECT_EQ(stack[2], Config().IndicatorList->At(0)->Control());
    EXPECT_DOUBLE_EQ(Config().IndicatorList->At(0)->LimitSectorPercent, 10);
    EXPECT_DOUBLE_EQ(Config().IndicatorList->At(0)->Gauge->Props().ScaleFrom, -10);
    EXPECT_EQ(Config().IndicatorList->At(0)->Gauge->Props().SignalName, inst.ch(0)->Name);
    // A freshly opened file counts as unchanged, so Save is disabled.
    EXPECT_FALSE(frame->tbtnSave->isEnabled());
    EXPECT_EQ(frame->RecentFiles().value(0), file);

    QFile first(file);
    ASSERT_TRUE(first.open(QIODevice::ReadOnly));
    const QByteArray bytes = first.readAll();
    const QString again = QDir(dir).filePath(QStringLiteral("b.qvz"));
    ASSERT_EQ(Config().SaveToFile(again), 0);
    QFile second(again);
    ASSERT_TRUE(second.open(QIODevice::ReadOnly));
    // Saving the reopened plan gives the same bytes as the first save, so nothing is lost or
    // reordered on the way through the file.
    EXPECT_EQ(second.readAll(), bytes);
}

TEST_F(VisFrameTest, MissingBackgroundShowsTheMessageAndKeepsTheObjects) {
    const QString file = QDir(dir).filePath(QStringLiteral("gone.qvz"));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("<?xml version=\"1.0\" encoding=\"iso-8859-1\"?><IndicAreas><Area><BGPath>/nowhere/plan.png</BGPath>"
            "<BGPathRelConf>plans/plan.png</BGPathRelConf><Shapes><Shape><Left>5</Left><Top>6</Top><ObjType>otLabel"
            "</ObjType><Settings><Caption>Hall</Caption><Font>Arial,9,,,,,1,0</Font></Settings></Shape></Shapes>"
            "<Indicators/></Area></IndicAreas>");
    f.close();
    frame->OpenFile(file);
    const auto boxes = dialogs.Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    // The missing background does not stop the load. The message names the stored paths, and the
    // plan is left empty.
    EXPECT_TRUE(boxes[0].Text.startsWith(QStringLiteral("Can not find any of the files:")));
    EXPECT_TRUE(boxes[0].Text.contains(QStringLiteral("plans/plan.png")));
    EXPECT_TRUE(Config().BackgroundPath.isEmpty());
    EXPECT_FALSE(frame->tbtnClearPlan->isEnabled());
    EXPECT_EQ(Config().ShapeList->Count(), 1);
    EXPECT_EQ(Config().CurrentFile, file);

    // A file that is not there or is no plan changes nothing and does not enter the recent list.
    const QString garbage = QDir(dir).filePath(QStringLiteral("garbage.qvz"));
    QFile g(garbage);
    ASSERT_TRUE(g.open(QIODevice::WriteOnly));
    g.write("not a plan");
    g.close();
    frame->OpenFile(QDir(dir).filePath(QStringLiteral("none.qvz")));
    frame->OpenFile(garbage);
    // Only the file that opened is remembered, both in the frame and in the user settings.
    EXPECT_EQ(frame->RecentFiles(), QStringList{file});
    EXPECT_EQ(Settings::user().value(QStringLiteral("Zentrovis/QVZ_FILES")).toStringList(), QStringList{file});
    EXPECT_EQ(Config().ShapeList->Count(), 1);
    // The missing "none.qvz" added no box, and the unreadable plan added one that begins with its
    // path.
    ASSERT_EQ(dialogs.Boxes().size(), 2u);
    EXPECT_TRUE(dialogs.Boxes()[1].Text.startsWith(garbage)) << dialogs.Boxes()[1].Text.toStdString();
    // A background that is there but is no picture: named in a box and in the status log.
    const QString badPicture = QDir(dir).filePath(QStringLiteral("bad.png"));
    const QString badPlan = QDir(dir).filePath(QStringLiteral("bad-plan.qvz"));
    const QByteArray planBytes = QByteArray("<?xml version=\"1.0\" encoding=\"iso-8859-1\"?><IndicAreas><Area><BGPath>") +
                                 badPicture.toUtf8() + QByteArray("</BGPath><Shapes/><Indicators/></Area></IndicAreas>");
    for (const auto &[path, bytes] : {std::pair<QString, QByteArray>{badPicture, QByteArray("no picture")},
                                      std::pair<QString, QByteArray>{badPlan, planBytes}}) {
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes);
    }
    frame->OpenFile(badPlan);
    ASSERT_EQ(dialogs.Boxes().size(), 3u);
    EXPECT_TRUE(dialogs.Boxes()[2].Text.contains(QStringLiteral("The picture can not be read:"))) << dialogs.Boxes()[2].Text.toStdString();
    // LoggedExactly checks that the box's text was also written to the status log as a line.
    EXPECT_TRUE(LoggedExactly(dialogs.Boxes()[2].Text));
    // The box's text is the status log's line, with no empty caption (": ") before it.
    EXPECT_TRUE(LoggedExactly(dialogs.Boxes()[1].Text));
    for (const TLogEntry &e : TStatusLog::Instance().Entries())
        EXPECT_FALSE(e.Text.startsWith(QStringLiteral(": "))) << e.Text.toStdString();
}

TEST_F(VisFrameTest, SendToBackStaysAboveTheBackground) {
    TShapeObj *s = Config().ShapeList->AddShape(10, 10, otShape, true);
    TIndicatorObj *o = frame->DropChannel(Id(0), {100, 100});
    // SendToBack puts the indicator just above the plan, below the shape added before it.
    frame->SendToBack(o);
    const auto stack = Stack();
    ASSERT_EQ(stack.size(), 3u);
    EXPECT_EQ(stack[0], Config().Plan);
    EXPECT_EQ(stack[1], o->Control());
    EXPECT_EQ(stack[2], s->Control());
}

TEST_F(VisFrameTest, RemoveAllAsksAndUndoBringsEverythingBackInOrder) {
    TShapeObj *s = Config().ShapeList->AddShape(10, 10, otLabel, true);
    frame->DropChannel(Id(0), {100, 100});
    frame->DropChannel(Id(1), {200, 100});
    s->Control()->raise();
    dialogs.QueueAnswer(MB_NO);
    frame->RemoveAllObjectsClick();
    // Answering No leaves every object in place.
    EXPECT_EQ(Config().IndicatorList->Count(), 2);
    dialogs.QueueAnswer(MB_YES);
    frame->RemoveAllObjectsClick();
    EXPECT_EQ(Config().IndicatorList->Count(), 0);
    EXPECT_EQ(Config().ShapeList->Count(), 0);
    EXPECT_EQ(dialogs.Boxes().back().Text, QStringLiteral("Are you sure you want to remove all objects?"));
    // The confirmation's default button is No.
    EXPECT_EQ(dialogs.Boxes().back().DefaultButton, MB_NO);

    frame->UndoStack->undo();
    ASSERT_EQ(Config().IndicatorList->Count(), 2);
    ASSERT_EQ(Config().ShapeList->Count(), 1);
    const auto stack = Stack();
    ASSERT_EQ(stack.size(), 4u);
    // Undo restores all three objects with the raised label still top-most.
    EXPECT_EQ(qobject_cast<TVisLabel *>(stack[3]), Config().ShapeList->At(0)->Control());
    // After sorting by stacking order the list gives channel 0 then channel 1, the order they were
    // dropped in.
    Config().IndicatorList->SortByZOrder();
    EXPECT_EQ(Config().IndicatorList->At(0)->Gauge->Props().SignalName, inst.ch(0)->Name);
    EXPECT_EQ(Config().IndicatorList->At(1)->Gauge->Props().SignalName, inst.ch(1)->Name);

    // Undo of an add removes it, redo brings it back at its place.
    frame->UndoStack->clear();
    TIndicatorObj *added = frame->DropChannel(Id(3), {300, 300});
    const QPoint at = added->Gauge->pos();
    frame->UndoStack->undo();
    EXPECT_EQ(Config().IndicatorList->Count(), 2);
    frame->UndoStack->redo();
    ASSERT_EQ(Config().IndicatorList->Count(), 3);
    // Redo appends the indicator at the end of the list, at the position it had before the undo.
    EXPECT_EQ(Config().IndicatorList->At(2)->Gauge->pos(), at);
}

}  // namespace
