/*
 * Tests for TServerPathList, which keeps recent server paths in the user setting "TCPpath" as
 * quoted entries joined by ";", with quotes inside an entry doubled. Load reads that setting and
 * LoadText parses a given text the same way. Save puts a path on top and writes the whole list
 * back. Each test starts from cleared settings, and the last one checks the text that the
 * demo-settings script leaves in a settings file.
 */
#include "serverlink/ServerPathList.h"

#include "common/Settings.h"
#include "support/TestEnvironment.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <gtest/gtest.h>

namespace mervalo {
namespace {

// Stored and Store read and write the raw setting text, so each test can check the exact format
// and not just what the list parses.
class ServerPathListTest : public ::testing::Test {
protected:
    void SetUp() override { test::ClearSettings(); }
    static QString Stored() { return Settings::user().value(QStringLiteral("TCPpath")).toString(); }
    static void Store(const QString &text) {
        QSettings s = Settings::user();
        s.setValue(QStringLiteral("TCPpath"), text);
        // Synced so that a list created after this reads the new text.
        s.sync();
    }
};

TEST_F(ServerPathListTest, FirstStartIsEmptyAndStoresTheFirstPath) {
    TServerPathList list;
    list.Load();
    EXPECT_TRUE(list.Items().isEmpty());
    EXPECT_TRUE(list.First().isEmpty());
    list.Save(QStringLiteral("plant-server:8081"));
    // Even a single path is written in quotes.
    EXPECT_EQ(Stored(), QStringLiteral("\"plant-server:8081\""));
}

TEST_F(ServerPathListTest, LoadRemovesQuotesAndShowsTheFirst) {
    // Four entries: two quoted, one bare ("gamma", which is kept as it is) and one whose doubled
    // quotes load as single ones.
    Store(QStringLiteral("\"alpha\";\"beta:90\";gamma;\"say \"\"hi\"\"\""));
    TServerPathList list;
    list.Load();
    EXPECT_EQ(list.Items(), (QStringList{QStringLiteral("alpha"), QStringLiteral("beta:90"), QStringLiteral("gamma"),
                                         QStringLiteral("say \"hi\"")}));
    EXPECT_EQ(list.First(), QStringLiteral("alpha"));
}

TEST_F(ServerPathListTest, ChoosingAnOlderPathMovesItToTheTop) {
    Store(QStringLiteral("\"alpha\";\"beta\";\"gamma\""));
    TServerPathList list;
    list.Load();
    // A path already in the list is moved to the top and not added twice, so the list still has
    // three entries.
    list.Save(QStringLiteral("gamma"));
    EXPECT_EQ(Stored(), QStringLiteral("\"gamma\";\"alpha\";\"beta\""));

    TServerPathList next;
    next.Load();
    EXPECT_EQ(next.First(), QStringLiteral("gamma"));
    EXPECT_EQ(next.Items().size(), 3);
}

TEST_F(ServerPathListTest, NewPathGoesOnTopAndEmptyTextChangesNothing) {
    Store(QStringLiteral("\"alpha\""));
    TServerPathList list;
    list.Load();
    // An empty path is ignored and the stored text stays as it was.
    list.Save(QString());
    EXPECT_EQ(Stored(), QStringLiteral("\"alpha\""));
    list.Save(QStringLiteral("delta:81"));
    EXPECT_EQ(Stored(), QStringLiteral("\"delta:81\";\"alpha\""));
}

TEST_F(ServerPathListTest, QuotesInsideAPathSurviveARoundTrip) {
    TServerPathList list;
    list.Save(QStringLiteral("odd\"name"));
    // The quote inside the path is written twice, and Load turns it back into one.
    EXPECT_EQ(Stored(), QStringLiteral("\"odd\"\"name\""));
    TServerPathList next;
    next.Load();
    EXPECT_EQ(next.First(), QStringLiteral("odd\"name"));
}

TEST_F(ServerPathListTest, PathWithSemicolonSplitsOnTheNextLoad) {
    TServerPathList list;
    // The whole text is written as one quoted entry, and Load splits it at ";" before it removes
    // any quotes.
    list.Save(QStringLiteral("host1;host2"));
    TServerPathList next;
    next.Load();
    // The quotes do not protect the ";": the second piece keeps its stray closing quote.
    EXPECT_EQ(next.Items(), (QStringList{QStringLiteral("host1"), QStringLiteral("host2\"")}));
}

// scripts/demo prepares the user settings with scripts/demo-settings: the demo server goes first
// in the list whatever port it runs on, earlier servers stay behind it, and the demo plant is
// offered from a copy in the build folder, never from the checkout.
TEST_F(ServerPathListTest, TheDemoPutsItsServerFirstAndItsPlantCopyInTheRecentList) {
    // The plant in the checkout that the script is expected to replace with its copy in the build
    // folder.
    const QString checkoutPlant = QStringLiteral(MERVALO_RESOURCES_DIR "/demo/plant.qvz");
    Store(QStringLiteral("\"127.0.0.1:8181\";\"plant-server:81\""));
    Settings::user().setValue(QStringLiteral("Zentrovis/QVZ_FILES"), QStringList{checkoutPlant, QStringLiteral("/plans/b.qvz")});
    Settings::user().sync();
    const QString file = Settings::user().fileName();
    const QString build = test::FreshDir(QStringLiteral("demo-settings"));
    const auto run = [&](const QString &port) {
        QProcess script;
        // The script is given the settings file, the demo server's port and the build folder.
        script.start(QStringLiteral(MERVALO_RESOURCES_DIR "/../scripts/demo-settings"), {file, port, build});
        ASSERT_TRUE(script.waitForFinished(20000));
        ASSERT_EQ(script.exitCode(), 0) << script.readAllStandardError().toStdString();
    };
    const QString copy = build + QStringLiteral("/demo-plant/plant.qvz");
    struct Step {
        const char *port;
        QStringList paths;
    };
    for (const Step &step : {Step{"18601", {QStringLiteral("127.0.0.1:18601"), QStringLiteral("127.0.0.1:8181"),
                                            QStringLiteral("plant-server:81")}},
                             Step{"8181", {QStringLiteral("127.0.0.1:8181"), QStringLiteral("127.0.0.1:18601"),
                                           QStringLiteral("plant-server:81")}}}) {
        SCOPED_TRACE(step.port);
        run(QString::fromLatin1(step.port));
        // A new QSettings on the file reads what the script wrote, not values held by the test's
        // own settings object.
        QSettings fresh(file, QSettings::IniFormat);
        TServerPathList list;
        // LoadText parses the text read from that file, so the check does not depend on
        // Settings::user().
        list.LoadText(fresh.value(QStringLiteral("TCPpath")).toString());
        EXPECT_EQ(list.Items(), step.paths);
        EXPECT_EQ(fresh.value(QStringLiteral("Zentrovis/QVZ_FILES")).toStringList(),
                  (QStringList{copy, QStringLiteral("/plans/b.qvz")}));
    }
    EXPECT_TRUE(QFileInfo::exists(copy));
    EXPECT_TRUE(QFileInfo::exists(build + QStringLiteral("/demo-plant/plant.png")));

    // Without any settings the demo's server and plant are the only entries.
    QFile::remove(file);
    // With the settings file removed, the script starts from nothing.
    run(QStringLiteral("8181"));
    QSettings fresh(file, QSettings::IniFormat);
    TServerPathList list;
    list.LoadText(fresh.value(QStringLiteral("TCPpath")).toString());
    EXPECT_EQ(list.Items(), QStringList{QStringLiteral("127.0.0.1:8181")});
    EXPECT_EQ(fresh.value(QStringLiteral("Zentrovis/QVZ_FILES")).toStringList(), QStringList{copy});
}

}  // namespace
}  // namespace mervalo
