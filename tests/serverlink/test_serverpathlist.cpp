#include "serverlink/ServerPathList.h"

#include "common/Settings.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace mervalo {
namespace {

class ServerPathListTest : public ::testing::Test {
protected:
    void SetUp() override { test::ClearSettings(); }
    static QString Stored() { return Settings::user().value(QStringLiteral("TCPpath")).toString(); }
    static void Store(const QString &text) {
        QSettings s = Settings::user();
        s.setValue(QStringLiteral("TCPpath"), text);
        s.sync();
    }
};

TEST_F(ServerPathListTest, FirstStartIsEmptyAndStoresTheFirstPath) {
    TServerPathList list;
    list.Load();
    EXPECT_TRUE(list.Items().isEmpty());
    EXPECT_TRUE(list.First().isEmpty());
    list.Save(QStringLiteral("plant-server:8081"));
    EXPECT_EQ(Stored(), QStringLiteral("\"plant-server:8081\""));
}

TEST_F(ServerPathListTest, LoadRemovesQuotesAndShowsTheFirst) {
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
    list.Save(QString());
    EXPECT_EQ(Stored(), QStringLiteral("\"alpha\""));
    list.Save(QStringLiteral("delta:81"));
    EXPECT_EQ(Stored(), QStringLiteral("\"delta:81\";\"alpha\""));
}

TEST_F(ServerPathListTest, QuotesInsideAPathSurviveARoundTrip) {
    TServerPathList list;
    list.Save(QStringLiteral("odd\"name"));
    EXPECT_EQ(Stored(), QStringLiteral("\"odd\"\"name\""));
    TServerPathList next;
    next.Load();
    EXPECT_EQ(next.First(), QStringLiteral("odd\"name"));
}

TEST_F(ServerPathListTest, PathWithSemicolonSplitsOnTheNextLoad) {
    TServerPathList list;
    list.Save(QStringLiteral("host1;host2"));
    TServerPathList next;
    next.Load();
    // The quotes do not protect the ";": the second piece keeps its stray closing quote.
    EXPECT_EQ(next.Items(), (QStringList{QStringLiteral("host1"), QStringLiteral("host2\"")}));
}

}  // namespace
}  // namespace mervalo
