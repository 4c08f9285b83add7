// The visualisation page as an operator drives it, through mouse and key events on a shown
// window over the demo installation: indicators whose channel is gone, the background after
// "Save As" elsewhere, what gauges show before and without a valid reading, undo and redo of
// every edit, the tool bars at 1280 pixels, hand-written shape sizes.
#include "../configui/DemoRoot.h"

#include "common/StatusLog.h"
#include "current/ui/currFrame.h"
#include "livetable/CurrTableGen.h"
#include "model/InUnitV4.h"
#include "model/MainDBParamsV4.h"
#include "model/UnitListV4.h"
#include "model/ValueFormat.h"
#include "pickers/ui/inUnitListViewFrame.h"
#include "shell/ui/Main_Form.h"
#include "support/GuiWait.h"
#include "support/ScriptedUserDialogs.h"
#include "support/StatusLogLines.h"
#include "support/TestEnvironment.h"
#include "visualisation/ui/GaugePaint.h"
#include "visualisation/ui/GaugeWidget.h"
#include "visualisation/ui/IndSettingsForm.h"
#include "visualisation/ui/ShapeWidget.h"
#include "visualisation/ui/VisConfig.h"
#include "visualisation/ui/VisObjects.h"
#include "visualisation/ui/Visual_Frame.h"

#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QPaintEngine>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QUndoStack>
#include <gtest/gtest.h>
#include <climits>

using namespace mervalo;
using namespace mervalo::test;

namespace {

constexpr int kWaitMs = 20000;

// Records the texts a painter draws, so a test reads what a gauge shows.
class TextRecorder : public QPaintEngine {
public:
    TextRecorder() : QPaintEngine(QPaintEngine::AllFeatures) {}
    bool begin(QPaintDevice *) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState &) override {}
    void drawPixmap(const QRectF &, const QPixmap &, const QRectF &) override {}
    void drawPath(const QPainterPath &) override {}
    void drawPolygon(const QPointF *, int, PolygonDrawMode) override {}
    void drawTextItem(const QPointF &, const QTextItem &item) override { Texts << item.text(); }
    Type type() const override { return QPaintEngine::User; }
    QStringList Texts;
};

class TextDevice : public QPaintDevice {
public:
    explicit TextDevice(QSize size) : size_(size) {}
    QPaintEngine *paintEngine() const override { return &engine_; }
    QStringList Texts() const { return engine_.Texts; }

protected:
    int metric(PaintDeviceMetric m) const override {
        switch (m) {
        case PdmWidth: return size_.width();
        case PdmHeight: return size_.height();
        case PdmWidthMM: return size_.width() * 254 / 960;
        case PdmHeightMM: return size_.height() * 254 / 960;
        case PdmNumColors: return INT_MAX;
        case PdmDepth: return 32;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY: return 96;
        case PdmDevicePixelRatio: return 1;
        case PdmDevicePixelRatioScaled: return static_cast<int>(QPaintDevice::devicePixelRatioFScale());
        default: return 0;
        }
    }

private:
    QSize size_;
    mutable TextRecorder engine_;
};

// The texts the gauge paints as it stands now.
QStringList PaintedTexts(const TGaugeWidget *g) {
    TextDevice device(g->size());
    {
        QPainter p(&device);
        PaintGauge(p, g->rect(), g->Props());
    }
    return device.Texts();
}

QByteArray ReadFile(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void WriteFile(const QString &path, const QByteArray &bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// The text of the first element of the name (the file is plain, one element a line).
QString Element(const QByteArray &xml, const char *name) {
    const QString tag = QString::fromLatin1(name);
    const QRegularExpression re(QStringLiteral("<%1>([^<]*)</%1>").arg(tag));
    return re.match(QString::fromLatin1(xml)).captured(1);
}

QByteArray IndicatorsSection(const QByteArray &xml) {
    const qsizetype from = xml.indexOf("<Indicators>"), to = xml.indexOf("</Indicators>");
    return from < 0 || to < 0 ? QByteArray() : xml.mid(from, to - from);
}

// Answers a file dialog: the folder and name chosen, then its accepting button clicked.
int AnswerFileDialog(QDialog &d, const QString &path) {
    auto *fd = qobject_cast<QFileDialog *>(&d);
    if (!fd) return QDialog::Rejected;
    fd->setOption(QFileDialog::DontUseNativeDialog);
    fd->show();
    fd->setDirectory(QFileInfo(path).absolutePath());
    fd->selectFile(QFileInfo(path).fileName());
    auto *box = fd->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
    QPushButton *accept = box ? box->button(fd->acceptMode() == QFileDialog::AcceptSave ? QDialogButtonBox::Save
                                                                                          : QDialogButtonBox::Open)
                              : nullptr;
    if (!accept) return QDialog::Rejected;
    QTest::mouseClick(accept, Qt::LeftButton);
    PumpUntil([&] { return !fd->isVisible(); }, kWaitMs);
    return fd->result();
}

void ClickAction(QMenu *menu, QAction *action) {
    ASSERT_TRUE(PumpUntil([&] { return menu->isVisible(); }, kWaitMs));
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
}

// Right-clicks the control and picks the item, going through its sub-menu when it has one.
void PopupCommand(QWidget *control, QMenu *popup, QAction *submenuItem, QAction *item) {
    // Through the window, as the window system delivers it, so the click also brings the
    // context menu.
    QWidget *top = control->window();
    QTest::mouseClick(top->windowHandle(), Qt::RightButton, {}, control->mapTo(top, QPoint(4, 4)));
    if (submenuItem) {
        ClickAction(popup, submenuItem);
        ClickAction(submenuItem->menu(), item);
    } else {
        ClickAction(popup, item);
    }
    PumpUntil([&] { return !popup->isVisible(); }, kWaitMs);
}

// Picks the item once the menu is up; for menus that run their own event loop.
void PickWhenShown(QMenu *menu, QAction *action) {
    auto *timer = new QTimer(menu);
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, menu, [menu, action, timer] {
        if (!menu->isVisible()) return;
        timer->stop();
        timer->deleteLater();
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
    });
    timer->start();
}

// A click on the box of a check box (its middle may lie beyond its text).
void ClickCheckBox(QCheckBox *box) {
    QStyleOptionButton option;
    option.initFrom(box);
    const QRect r = box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box);
    QTest::mouseClick(box, Qt::LeftButton, {}, r.center());
}

QAction *ActionNamed(QWidget *owner, const char *name) { return owner->findChild<QAction *>(QString::fromLatin1(name)); }

class VisOperator : public ::testing::Test {
protected:
    void SetUp() override {
        ClearSettings();
        SetDialogs(&dialogs);
        TStatusLog::Instance().Clear();
        root = LoadDemoRoot(types);
        table.RebuildRows(root->Units);
        dir = FreshDir(QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        home = QDir::currentPath();
    }
    void TearDown() override {
        QDir::setCurrent(home);
        frame.reset();
        SetDialogs(nullptr);
    }
    void MakeFrame(bool edit) {
        frame = std::make_unique<TVisualFrame>();
        frame->resize(1200, 800);
        frame->SetRoot(root.get());
        frame->SetRowSource(&table.Rows());
        frame->SetEditMode(edit);
        frame->show();
        frame->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(frame.get()));
        ASSERT_TRUE(QTest::qWaitForWindowActive(frame.get()));
    }
    // The demo's plan and visualisation copied into the folder.
    QString CopyDemo(const QString &folder) {
        QDir().mkpath(folder);
        for (const char *name : {"plant.qvz", "plant.png"}) {
            const QString to = QDir(folder).filePath(QString::fromLatin1(name));
            QFile::remove(to);
            QFile::copy(QStringLiteral(MERVALO_RESOURCES_DIR "/demo/") + QString::fromLatin1(name), to);
        }
        return QDir(folder).filePath(QStringLiteral("plant.qvz"));
    }
    void OpenByDialog(const QString &file) {
        frame->SetDialogRunner([file](QDialog &d) { return AnswerFileDialog(d, file); });
        QTest::mouseClick(frame->tlbFile->isVisible() ? frame->tlbFile->widgetForAction(frame->tbtnOpen)
                                                      : frame->tlbFileSimple->widgetForAction(frame->tbtnOpenSimple),
                          Qt::LeftButton, {}, QPoint(6, 6));
        Reactivate();
    }
    // The window system gives the focus back to the page once a dialog closed.
    void Reactivate() {
        frame->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(frame.get()));
    }
    void SaveAsByDialog(const QString &file) {
        frame->SetDialogRunner([file](QDialog &d) { return AnswerFileDialog(d, file); });
        QTest::mouseClick(frame->tlbFile->widgetForAction(frame->tbtnSaveAs), Qt::LeftButton);
        Reactivate();
    }
    // Selects the channel in the device list with the mouse and drops it on the target.
    void DropChannel(std::int32_t channelId, QWidget *target, QPoint at) {
        QListWidget *list = frame->inUnitListViewFr->ListV;
        int row = -1;
        for (int i = 0; i < list->count(); ++i)
            if (frame->inUnitListViewFr->ChannelAt(i) && frame->inUnitListViewFr->ChannelAt(i)->ChannelId() == channelId) row = i;
        ASSERT_GE(row, 0);
        const QModelIndex index = list->model()->index(row, 0);
        list->scrollTo(index);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(index).center());
        ASSERT_TRUE(list->item(row)->isSelected());
        std::unique_ptr<QMimeData> mime(list->model()->mimeData({index}));
        QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, mime.get(), Qt::LeftButton, {});
        QApplication::sendEvent(target, &enter);
        ASSERT_TRUE(enter.isAccepted());
        QDropEvent drop(QPointF(at), Qt::CopyAction | Qt::MoveAction, mime.get(), Qt::LeftButton, {});
        QApplication::sendEvent(target, &drop);
    }
    // Drops the channel where the window system would: on the widget under that point of the
    // plan's visible room.
    void DropOnView(std::int32_t channelId, QPoint inView) {
        QWidget *view = frame->scrlboxIndicArea->viewport();
        const QPoint global = view->mapToGlobal(inView);
        QWidget *target = frame->window()->childAt(frame->window()->mapFromGlobal(global));
        ASSERT_NE(target, nullptr);
        DropChannel(channelId, target, target->mapFromGlobal(global));
    }
    void Key(int key, Qt::KeyboardModifiers mods) {
        // A closed popup or dialog hands the window back, as the window system would.
        if (QApplication::activeWindow() != frame.get()) Reactivate();
        if (!frame->isAncestorOf(QApplication::focusWidget())) frame->Config->Area->setFocus(Qt::MouseFocusReason);
        QWidget *focus = QApplication::focusWidget();
        QTest::keyClick(focus ? focus : frame.get(), Qt::Key(key), mods);
    }
    TIndicatorObj *IndicatorOf(std::int32_t channelId) const {
        for (int i = 0; i < frame->Config->IndicatorList->Count(); ++i)
            if (frame->Config->IndicatorList->At(i)->ChannelId == channelId) return frame->Config->IndicatorList->At(i);
        return nullptr;
    }
    void Push(TInUnitV4 *ch, double value, int second, std::int32_t status = 0) {
        ch->StoreServerValue(0, EncodeDateTime(2024, 3, 5, 10, 0, 0) + second / 86400.0, status, value);
        table.EnqueueValue(ch, 0);
        ch->CommitValue(0);
        table.DrainQueue();
        // As the current page passes the refresh thread's news on.
        if (frame) frame->RowsChanged();
    }

    ScriptedUserDialogs dialogs;
    TTypeListV4 types;
    std::unique_ptr<TMainDBParamsV4> root;
    TcurrTableGen table{nullptr};
    std::unique_ptr<TVisualFrame> frame;
    QString dir;
    QString home;
};

}  // namespace

TEST_F(VisOperator, IndicatorsOfDisabledAndUnknownChannelsStayGreyedAndAreSavedAsRead) {
    // The demo plan with the indicator of channel 7 pointing at a channel that does not exist,
    // and channel 2 disabled.
    const QString file = CopyDemo(dir);
    QByteArray source = ReadFile(file);
    source.replace("<IDLogDev>7</IDLogDev>", "<IDLogDev>999</IDLogDev>");
    WriteFile(file, source);
    TInUnitV4 *disabled = root->Units.FindInUnit(2);
    ASSERT_NE(disabled, nullptr);
    disabled->State = 1;
    table.RebuildRows(root->Units);
    MakeFrame(true);

    OpenByDialog(file);
    ASSERT_EQ(frame->Config->CurrentFile, file);
    ASSERT_EQ(frame->Config->IndicatorList->Count(), 16);
    TIndicatorObj *gone = IndicatorOf(2), *unknown = IndicatorOf(999);
    ASSERT_TRUE(gone && unknown);
    EXPECT_TRUE(gone->Gauge->Greyed());
    EXPECT_TRUE(unknown->Gauge->Greyed());
    EXPECT_EQ(gone->Gauge->Props().SignalName, disabled->Name + QStringLiteral(" (disabled)"));
    EXPECT_EQ(unknown->Gauge->Props().SignalName, QStringLiteral("no channel"));
    EXPECT_FALSE(IndicatorOf(1)->Gauge->Greyed());
    EXPECT_TRUE(Logged(QStringLiteral("plant.qvz: 2 indicators have no channel")));

    // Greyed indicators take no values.
    ClickCheckBox(frame->switchAskIndicators);
    ASSERT_TRUE(frame->switchAskIndicators->isChecked());
    Push(root->Units.FindInUnit(1), 55.5, 1);
    ASSERT_TRUE(PumpUntil([&] { return IndicatorOf(1)->Gauge->ShownValueText() != QStringLiteral("---"); }, kWaitMs));
    EXPECT_EQ(gone->Gauge->ShownValueText(), QStringLiteral("---"));

    // Saved elsewhere, every indicator is written back as it was read.
    const QString copy = QDir(dir).filePath(QStringLiteral("copy.qvz"));
    SaveAsByDialog(copy);
    ASSERT_EQ(frame->Config->CurrentFile, copy);
    const QByteArray saved = ReadFile(copy);
    EXPECT_EQ(saved.count("<Indicator>"), 16);
    EXPECT_EQ(IndicatorsSection(saved), IndicatorsSection(source));

    // The channel back: its indicator follows it again.
    disabled->State = 0;
    table.RebuildRows(root->Units);
    frame->RowsChanged();  // as the current page passes the rebuild on
    ASSERT_TRUE(PumpUntil([&] { return !IndicatorOf(2)->Gauge->Greyed(); }, kWaitMs));
    EXPECT_EQ(IndicatorOf(2)->Gauge->Props().SignalName, disabled->Name);

    // A channel dropped on the unknown one binds it; undo gives the old id back.
    TIndicatorObj *target = IndicatorOf(999);
    DropChannel(8, target->Gauge, QPoint(5, 5));
    TIndicatorObj *rebound = frame->Config->IndicatorList->Selected();
    ASSERT_NE(rebound, nullptr);
    EXPECT_EQ(rebound->ChannelId, 8);
    EXPECT_FALSE(rebound->Gauge->Greyed());
    EXPECT_EQ(rebound->Gauge->Props().SignalName, root->Units.FindInUnit(8)->Name);
    frame->Config->Area->setFocus();
    Key(Qt::Key_Z, Qt::ControlModifier);
    ASSERT_NE(IndicatorOf(999), nullptr);
    EXPECT_TRUE(IndicatorOf(999)->Gauge->Greyed());
}

TEST_F(VisOperator, SaveAsIntoAnotherFolderOpensWithItsPlanFromAnyWorkingDirectory) {
    const QString first = QDir(dir).filePath(QStringLiteral("A"));
    const QString file = CopyDemo(first);
    QDir().mkpath(QDir(first).filePath(QStringLiteral("sub")));
    // Started from the demo's folder, where the file's relative "plant.png" happens to exist.
    QDir::setCurrent(first);
    MakeFrame(true);
    OpenByDialog(file);
    ASSERT_FALSE(frame->Config->Plan->pixmap().isNull());
    const QString moved = QDir(first).filePath(QStringLiteral("sub/plant2.qvz"));
    SaveAsByDialog(moved);
    ASSERT_EQ(frame->Config->CurrentFile, moved);
    const QByteArray saved = ReadFile(moved);
    EXPECT_EQ(Element(saved, "BGPath"), QDir(first).filePath(QStringLiteral("plant.png")));
    EXPECT_EQ(Element(saved, "BGPathRelConf"), QStringLiteral("../plant.png"));
    frame.reset();

    // From elsewhere, the copy finds its plan; and moved with its plan, through the relative path.
    const QString elsewhere = QDir(dir).filePath(QStringLiteral("elsewhere"));
    QDir().mkpath(elsewhere);
    QDir::setCurrent(elsewhere);
    MakeFrame(false);
    OpenByDialog(moved);
    EXPECT_FALSE(frame->Config->Plan->pixmap().isNull());
    EXPECT_TRUE(dialogs.Boxes().empty());
    frame.reset();

    const QString second = QDir(dir).filePath(QStringLiteral("B"));
    QDir().mkpath(QDir(second).filePath(QStringLiteral("sub")));
    QFile::copy(QDir(first).filePath(QStringLiteral("plant.png")), QDir(second).filePath(QStringLiteral("plant.png")));
    QFile::copy(moved, QDir(second).filePath(QStringLiteral("sub/plant2.qvz")));
    QDir(first).removeRecursively();
    MakeFrame(false);
    OpenByDialog(QDir(second).filePath(QStringLiteral("sub/plant2.qvz")));
    EXPECT_FALSE(frame->Config->Plan->pixmap().isNull());
    EXPECT_EQ(frame->Config->BackgroundPath, QDir(second).filePath(QStringLiteral("plant.png")));
    EXPECT_TRUE(dialogs.Boxes().empty());
}

TEST_F(VisOperator, GaugesShowDashesBeforeTheSwitchAndQuestionMarksForInvalidReadings) {
    MakeFrame(true);
    TInUnitV4 *ch = root->Units.FindInUnit(1);
    // One indicator of every kind on the channel.
    std::vector<TIndicatorObj *> gauges;
    for (int k = otHBar; k <= otValue; ++k) {
        TIndicatorObj *o =
            frame->Config->IndicatorList->AddIndicator(1, 10 + (k - 1) * 30, 10 + (k - 1) * 40, TObjType(k), false);
        ASSERT_NE(o, nullptr);
        gauges.push_back(o);
    }
    const QString number = FormatFloat(gauges[0]->Gauge->Props().ValueFormat, 0);
    const auto shows = [](TIndicatorObj *o, const QString &text) { return PaintedTexts(o->Gauge).contains(text); };

    // A reading arrives while the switch is off: nothing is shown, not a number.
    Push(ch, 0, 1, -1);
    QApplication::processEvents();
    for (TIndicatorObj *o : gauges) {
        SCOPED_TRACE(ObjTypeName(o->ObjType).toStdString());
        EXPECT_EQ(o->Gauge->ShownValueText(), QStringLiteral("---"));
        EXPECT_TRUE(shows(o, QStringLiteral("---")));
        EXPECT_FALSE(shows(o, number + QStringLiteral(" ") + ch->PhUnit));
    }

    // Switched on, a reading without a value (no answer, value 0) shows "???" on every kind.
    ClickCheckBox(frame->switchAskIndicators);
    ASSERT_TRUE(frame->switchAskIndicators->isChecked());
    Push(ch, 0, 2, -1);
    ASSERT_TRUE(PumpUntil([&] { return gauges.back()->Gauge->ShownValueText() == QStringLiteral("???"); }, kWaitMs));
    for (TIndicatorObj *o : gauges) {
        SCOPED_TRACE(ObjTypeName(o->ObjType).toStdString());
        EXPECT_EQ(o->Gauge->ShownValueText(), QStringLiteral("???"));
        EXPECT_TRUE(shows(o, QStringLiteral("???")));
        EXPECT_FALSE(PaintedTexts(o->Gauge).contains(number + QStringLiteral(" ") + ch->PhUnit));
    }

    // A valid reading shows its number again.
    Push(ch, 42.5, 3, 0);
    ASSERT_TRUE(PumpUntil([&] { return gauges.back()->Gauge->ShownValueText() != QStringLiteral("???"); }, kWaitMs));
    for (TIndicatorObj *o : gauges) {
        SCOPED_TRACE(ObjTypeName(o->ObjType).toStdString());
        EXPECT_DOUBLE_EQ(o->Gauge->Props().Value, 42.5);
        EXPECT_FALSE(shows(o, QStringLiteral("???")));
    }
}

TEST_F(VisOperator, EveryEditIsOneUndoStepAndBothRedoKeysWork) {
    MakeFrame(true);
    TVisConfig &config = *frame->Config;
    // A star from the shapes' drop-down, drawn with a press on the plan.
    PickWhenShown(frame->pmShapeTools, frame->tbtnObjStar);
    QTest::mouseClick(frame->tbtnObjShapes, Qt::LeftButton, {},
                      QPoint(frame->tbtnObjShapes->width() - 4, frame->tbtnObjShapes->height() / 2));
    ASSERT_TRUE(frame->tbtnObjStar->isChecked());
    QTest::mouseClick(config.Area, Qt::LeftButton, {}, QPoint(400, 300));
    ASSERT_EQ(config.ShapeList->Count(), 1);
    const std::uint64_t shapeUid = config.ShapeList->At(0)->Uid;
    const auto form = [&] {
        return qobject_cast<TShapeWidget *>(static_cast<TShapeObj *>(config.FindUid(shapeUid))->ControlWidget)->Props().Shape;
    };
    EXPECT_EQ(form(), stStar);

    // The form from the popup, undone with Ctrl+Z, redone with Ctrl+Y and with Ctrl+Shift+Z.
    PopupCommand(config.FindUid(shapeUid)->Control(), frame->pmShape, frame->mniShapeShape, frame->mniSS[stCircle]);
    EXPECT_EQ(form(), stCircle);
    Key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(form(), stStar);
    Key(Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(form(), stCircle);
    Key(Qt::Key_Z, Qt::ControlModifier);
    Key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(form(), stCircle);

    // An indicator: dropped, re-typed, sent to the back, configured, removed.
    DropChannel(1, config.Area, QPoint(200, 200));
    ASSERT_EQ(config.IndicatorList->Count(), 1);
    const std::uint64_t uid = config.IndicatorList->At(0)->Uid;
    const auto indicator = [&] { return static_cast<TIndicatorObj *>(config.FindUid(uid)); };
    const TVisObject added = indicator()->Snapshot();
    PopupCommand(indicator()->Control(), frame->pmAbIndicator, frame->mniAbIndChangeType,
                 frame->mniAbIndType[TTypeItem::Tank]);
    ASSERT_EQ(indicator()->ObjType, otTank);
    const TVisObject tank = indicator()->Snapshot();
    const auto stack = config.StackOrder();
    PopupCommand(indicator()->Control(), frame->pmAbIndicator, frame->mniAbIndZAxis,
                 ActionNamed(frame.get(), "mniAbIndZASendToBack"));
    ASSERT_NE(config.StackOrder(), stack);
    EXPECT_EQ(config.StackOrder().front(), uid);
    frame->SetDialogRunner([](QDialog &d) {
        d.show();
        auto *height = d.findChild<QAbstractSpinBox *>(QStringLiteral("edtTankHeight"));
        auto *ok = d.findChild<QPushButton *>(QStringLiteral("btnOK"));
        if (!height || !ok) return int(QDialog::Rejected);
        QTest::keyClick(height, Qt::Key_Up);
        QTest::mouseClick(ok, Qt::LeftButton);
        return d.result();
    });
    PopupCommand(indicator()->Control(), frame->pmAbIndicator, nullptr, frame->mniAbIndSettings);
    const TVisObject configured = indicator()->Snapshot();
    ASSERT_FALSE(configured == tank);
    PopupCommand(indicator()->Control(), frame->pmAbIndicator, nullptr, frame->mniAbIndRemove);
    ASSERT_EQ(config.IndicatorList->Count(), 0);

    // Each undo takes back exactly one of them.
    frame->Config->Area->setFocus();
    Key(Qt::Key_Z, Qt::ControlModifier);
    ASSERT_NE(indicator(), nullptr);
    EXPECT_TRUE(indicator()->Snapshot() == configured);
    Key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_TRUE(indicator()->Snapshot() == tank);
    EXPECT_EQ(config.StackOrder().front(), uid);
    Key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(config.StackOrder(), stack);
    Key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(indicator()->ObjType, otVMeter);
    Key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(indicator(), nullptr);
    // Redone, the object comes back as it was added, then as it was edited.
    Key(Qt::Key_Y, Qt::ControlModifier);
    ASSERT_NE(indicator(), nullptr);
    EXPECT_TRUE(indicator()->Snapshot() == added);
    Key(Qt::Key_Y, Qt::ControlModifier);
    EXPECT_TRUE(indicator()->Snapshot() == tank);
}

TEST_F(VisOperator, ANewPlanTakesDropsAnywhereAndAsksBeforeItsEditsAreLost) {
    MakeFrame(true);
    TVisConfig &config = *frame->Config;
    const auto clickNew = [&] { QTest::mouseClick(frame->tlbFile->widgetForAction(frame->tbtnNew), Qt::LeftButton); };
    clickNew();  // nothing to lose: no question
    EXPECT_TRUE(dialogs.Boxes().empty());

    // Anywhere on the empty plan, not only in its top-left corner.
    const QSize room = frame->scrlboxIndicArea->viewport()->size();
    DropOnView(1, QPoint(room.width() - 60, room.height() - 60));
    ASSERT_EQ(config.IndicatorList->Count(), 1);
    EXPECT_GT(config.IndicatorList->At(0)->Control()->x(), room.width() / 2);

    // Edits not saved: cancel keeps them, "No" drops them.
    struct Step {
        TMsgButton answer;
        int indicatorsAfter;
    };
    for (const Step &step : {Step{MB_CANCEL, 1}, Step{MB_NO, 0}}) {
        const std::size_t asked = dialogs.Boxes().size();
        dialogs.QueueAnswer(step.answer);
        clickNew();
        ASSERT_EQ(dialogs.Boxes().size(), asked + 1);
        EXPECT_EQ(dialogs.Boxes().back().Text, QStringLiteral("The visualisation has unsaved changes. Do you want to save them?"));
        EXPECT_EQ(config.IndicatorList->Count(), step.indicatorsAfter);
    }

    // "Yes" on a plan without a file saves it under a new name first.
    DropOnView(2, QPoint(room.width() / 2, room.height() / 2));
    const QString file = QDir(dir).filePath(QStringLiteral("new-plan.qvz"));
    frame->SetDialogRunner([file](QDialog &d) { return AnswerFileDialog(d, file); });
    dialogs.QueueAnswer(MB_YES);
    clickNew();
    Reactivate();
    EXPECT_TRUE(QFileInfo::exists(file));
    EXPECT_EQ(config.IndicatorList->Count(), 0);
    EXPECT_TRUE(config.CurrentFile.isEmpty());
    EXPECT_EQ(frame->RecentFiles().value(0), file);
    // The program's close asks the same question; a saved plan asks nothing.
    const std::size_t asked = dialogs.Boxes().size();
    EXPECT_TRUE(frame->MayClose());
    EXPECT_EQ(dialogs.Boxes().size(), asked);
}

// A name wider than its gauge keeps its beginning, ends in "…" and is whole in the tool tip; a
// scale whose minimum equals its maximum is labelled once, not at every tick.
TEST_F(VisOperator, LongGaugeNamesEndInAnEllipsisAndAZeroSpanScaleIsLabelledOnce) {
    const QString name = QStringLiteral("Boiler house flow temperature of the return line 2");
    for (TObjType kind : {otThermometer, otVBar, otTank, otHMeter, ot180Meter}) {
        SCOPED_TRACE(ObjTypeName(kind).toStdString());
        std::unique_ptr<TGaugeWidget> g(CreateGaugeWidget(kind, nullptr));
        TGaugeProps props = g->Props();
        props.SignalName = name;
        props.ShowHints = false;
        props.ScaleFrom = 0;
        props.ScaleTo = 0;
        props.Steps = 5;
        g->SetProps(props);
        g->resize(kind == otHMeter ? 140 : 90, 200);
        const QStringList texts = PaintedTexts(g.get());
        QString shown;
        for (const QString &t : texts)
            if (t.startsWith(QStringLiteral("Boil"))) shown = t;
        EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
        EXPECT_TRUE(name.startsWith(shown.chopped(1))) << shown.toStdString();
        EXPECT_EQ(g->toolTip(), name);
        if (kind == otThermometer || kind == otHMeter || kind == ot180Meter) {
            const QString zero = FormatFloat(props.ValueFormat, 0);
            EXPECT_EQ(texts.count(zero), 1) << texts.join(QStringLiteral(" | ")).toStdString();
        }
    }
    // A name that fits needs no tool tip.
    std::unique_ptr<TGaugeWidget> g(CreateGaugeWidget(otVBar, nullptr));
    TGaugeProps props = g->Props();
    props.SignalName = QStringLiteral("T1");
    props.ShowHints = false;
    g->SetProps(props);
    g->resize(90, 200);
    EXPECT_TRUE(PaintedTexts(g.get()).contains(QStringLiteral("T1")));
    EXPECT_TRUE(g->toolTip().isEmpty());
}

TEST_F(VisOperator, CtrlSSavesInEditModeOnly) {
    const QString file = CopyDemo(dir);
    MakeFrame(true);
    OpenByDialog(file);
    ASSERT_EQ(frame->Config->CurrentFile, file);
    TShapeObj *label = frame->Config->ShapeList->At(0);
    QWidget *c = label->Control();
    const QPoint start = c->pos();
    QTest::mousePress(c, Qt::LeftButton, {}, QPoint(3, 3));
    QTest::mouseMove(c, QPoint(23, 3));
    QTest::mouseRelease(c, Qt::LeftButton, {}, QPoint(23, 3));
    ASSERT_NE(c->pos(), start);
    ASSERT_TRUE(frame->tbtnSave->isEnabled());
    Key(Qt::Key_S, Qt::ControlModifier);
    EXPECT_FALSE(frame->tbtnSave->isEnabled());
    const QRegularExpression at(QStringLiteral("<Left>%1</Left>\\s*<Top>%2</Top>").arg(c->x()).arg(c->y()));
    EXPECT_TRUE(at.match(QString::fromLatin1(ReadFile(file))).hasMatch());

    // In view mode the key saves nothing.
    frame->SetEditMode(false);
    const QByteArray before = ReadFile(file);
    frame->Config->Area->setFocus();
    c->move(c->pos() + QPoint(50, 0));
    frame->UpdateSaveButton();
    Key(Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(ReadFile(file), before);
}

TEST_F(VisOperator, EveryToolIsOnScreenInAWindow1280PixelsWide) {
    TMainForm form;
    auto *current = new TCurrentFrame;
    form.SetCurrentFrame(current, current);
    auto *vis = new TVisualFrame;
    form.SetVisualFrame(vis, vis);
    form.resize(1280, 900);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    current->CurrPageControl->setCurrentWidget(current->TabSheet4);
    vis->SetRoot(root.get());
    vis->SetEditMode(true);
    QApplication::processEvents();
    ASSERT_LE(form.width(), 1280);
    for (QToolBar *bar : vis->findChildren<QToolBar *>()) {
        if (!bar->isVisible()) continue;
        SCOPED_TRACE(bar->objectName().toStdString());
        if (auto *more = bar->findChild<QWidget *>(QStringLiteral("qt_toolbar_ext_button"))) {
            EXPECT_FALSE(more->isVisible());
        }
        for (QAction *a : bar->actions()) {
            if (!a->isVisible() || a->isSeparator()) continue;
            QWidget *button = bar->widgetForAction(a);
            ASSERT_NE(button, nullptr) << a->text().toStdString();
            EXPECT_TRUE(button->isVisible()) << a->text().toStdString();
            EXPECT_TRUE(bar->rect().contains(button->geometry())) << a->text().toStdString();
        }
    }
    // Every bar lies inside the page.
    for (QWidget *w : {static_cast<QWidget *>(vis->tlbFile), static_cast<QWidget *>(vis->tlbEdit),
                       static_cast<QWidget *>(vis->tlbObjects), vis->pnlAskingDevices,
                       static_cast<QWidget *>(vis->tlbIndManagement)}) {
        const QRect r(w->mapTo(vis, QPoint(0, 0)), w->size());
        EXPECT_TRUE(vis->rect().contains(r)) << w->objectName().toStdString();
    }
    // The shape tools all sit in the drop-down.
    for (QAction *a : {vis->tbtnObjRectangle, vis->tbtnObjRndRect, vis->tbtnObjCircle, vis->tbtnObjEllipse,
                       vis->tbtnObjTriangle, vis->tbtnObjStar})
        EXPECT_TRUE(vis->pmShapeTools->actions().contains(a));
}

TEST_F(VisOperator, ShapesOfUnusableSizeGetTheDefaultAndALogLine) {
    const QString file = QDir(dir).filePath(QStringLiteral("hand.qvz"));
    WriteFile(file, "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?><IndicAreas><Area><No>1</No><BGPath/><BGPathRelConf/>"
                    "<Shapes><Shape><Left>40</Left><Top>50</Top><ObjType>otShape</ObjType><Settings>"
                    "<PenStyle>psSolid</PenStyle><LineWidth>1</LineWidth><FrameColor>0</FrameColor><Color>255</Color>"
                    "<Angle>0.000</Angle><Height>-20</Height><Width>abc</Width><Shape>stEllipse</Shape>"
                    "<Rounding>30</Rounding></Settings></Shape></Shapes><Indicators/></Area></IndicAreas>");
    MakeFrame(true);
    OpenByDialog(file);
    ASSERT_EQ(frame->Config->ShapeList->Count(), 1);
    QWidget *c = frame->Config->ShapeList->At(0)->Control();
    EXPECT_EQ(c->size(), QSize(TShapeProps{}.Width, TShapeProps{}.Height));
    EXPECT_TRUE(Logged(QStringLiteral("hand.qvz: Shape 1 (stEllipse at 40, 50)")));
    // It can be picked and moved.
    QTest::mousePress(c, Qt::LeftButton, {}, QPoint(30, 30));
    QTest::mouseMove(c, QPoint(60, 30));
    QTest::mouseRelease(c, Qt::LeftButton, {}, QPoint(60, 30));
    EXPECT_EQ(c->pos(), QPoint(70, 50));
}

TEST_F(VisOperator, IndicationExpansionKeepsThreeDecimals) {
    MakeFrame(true);
    TIndicatorObj *o = frame->Config->IndicatorList->AddIndicator(1, 100, 100, otVMeter, false);
    ASSERT_NE(o, nullptr);
    o->LimitSectorPercent = 12.345;
    o->ApplyRange();
    frame->SetDialogRunner([](QDialog &d) {
        d.show();
        // Another setting changes; the expansion is left as it was.
        ClickCheckBox(d.findChild<QCheckBox *>(QStringLiteral("chbVMeterName1Show")));
        auto *ok = d.findChild<QPushButton *>(QStringLiteral("btnOK"));
        EXPECT_TRUE(ok->isEnabled());
        QTest::mouseClick(ok, Qt::LeftButton);
        return d.result();
    });
    PopupCommand(o->Control(), frame->pmAbIndicator, nullptr, frame->mniAbIndSettings);
    o = frame->Config->IndicatorList->At(0);
    EXPECT_FALSE(o->Gauge->Props().Has(goShowName1));
    EXPECT_DOUBLE_EQ(o->LimitSectorPercent, 12.345);
}
