// The demo plant's visualisation, as the demo ships it: every gauge bound to a demo channel,
// the plan found beside the file, a screenshot of the page as a test artefact.
#include "livetable/CurrTableGen.h"
#include "model/InUnitV4.h"
#include "model/MainDBParamsV4.h"
#include "model/MainDefinitionsXml.h"
#include "model/TypeListV4.h"
#include "model/TypeXMLstor.h"
#include "support/ScriptedUserDialogs.h"
#include "support/TestEnvironment.h"
#include "visualisation/ui/GaugeWidget.h"
#include "visualisation/ui/VisConfig.h"
#include "visualisation/ui/VisObjects.h"
#include "visualisation/ui/Visual_Frame.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QScrollArea>
#include <gtest/gtest.h>

using namespace mervalo;

namespace {

QByteArray Resource(const char *name) {
    QFile f(QStringLiteral(MERVALO_RESOURCES_DIR "/demo/") + QString::fromLatin1(name));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

TEST(DemoVisualisation, OpensWithEveryGaugeBoundAndThePlanBehind) {
    test::ClearSettings();
    test::ScriptedUserDialogs dialogs;
    SetDialogs(&dialogs);
    TTypeListV4 types;
    TtypeXMLstor::Load(Resource("types.xml"), types);
    TMainDBParamsV4 root{test::FreshDir(QStringLiteral("demo")), types};
    LoadMainDefinitions(root, Resource("main.xml"));
    TcurrTableGen table(nullptr);
    table.RebuildRows(root.Units);
    {
        // The frame lives in this inner block so that it is destroyed while the scripted dialogs
        // are still hooked in, before SetDialogs(nullptr) unhooks them.
        TVisualFrame frame;
        frame.resize(1500, 1000);
        // The row source is set before OpenFile, and each opened indicator is then expected to
        // have a Row with a Channel.
        frame.SetRowSource(&table.Rows());
        frame.show();
        const QString file = QStringLiteral(MERVALO_RESOURCES_DIR "/demo/plant.qvz");
        frame.OpenFile(file);
        // Any message box raised while opening, such as one for a missing plan picture, would be
        // recorded by the scripted dialogs, so an empty list means the file opened silently.
        EXPECT_TRUE(dialogs.Boxes().empty());
        EXPECT_EQ(QFileInfo(frame.Config->BackgroundPath), QFileInfo(QStringLiteral(MERVALO_RESOURCES_DIR "/demo/plant.png")));
        EXPECT_FALSE(frame.Config->Plan->pixmap().isNull());
        // ASSERT rather than EXPECT, so the loop below never indexes past a list of the wrong
        // length.
        ASSERT_EQ(frame.Config->IndicatorList->Count(), 16);
        for (int i = 0; i < frame.Config->IndicatorList->Count(); ++i) {
            const TIndicatorObj *o = frame.Config->IndicatorList->At(i);
            ASSERT_TRUE(o->Row && o->Row->Channel);
            EXPECT_EQ(o->Gauge->Props().SignalName, o->Row->Channel->Name);
        }
        EXPECT_EQ(frame.RecentFiles().value(0), file);
        const QString out = QStringLiteral(MERVALO_TEST_OUTPUT_DIR);
        QDir().mkpath(out);
        // The scroll area's inner widget is grabbed, not the viewport, so the saved picture holds
        // the whole page even where it is larger than the 1500x1000 window.
        frame.scrlboxIndicArea->widget()->grab().save(out + QStringLiteral("/demo_plant.png"));

        // "Clear background image" follows the plan.
        EXPECT_TRUE(frame.tbtnClearPlan->isEnabled());
        frame.ClearPlanClick();
        EXPECT_TRUE(frame.Config->BackgroundPath.isEmpty());
        EXPECT_FALSE(frame.tbtnClearPlan->isEnabled());
    }
    SetDialogs(nullptr);
}
