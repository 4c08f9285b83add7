// Saves of a 1000-unit x 16-channel installation through the configuration store, one statement
// per channel as "save all" does, against rows that exist (database updates) and against rows
// that do not (the fallback document). Prints "figure:" lines.

#include "model/MainDB.h"

#include <QCoreApplication>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QVariant>
#include <chrono>
#include <cstdio>

using namespace mervalo;

namespace {

constexpr int kUnits = 1000;
constexpr int kChannels = 16;

// ChannelId is (unit - 1) * 16 + index + 1. Unit 3, index 5 gives 38, and the whole range is 1 to
// 16000.
TChannelRecord Channel(int unit, int index) {
    TChannelRecord c;
    c.UnitId = unit;
    c.ChannelId = (unit - 1) * kChannels + index + 1;
    c.RegisterId = index + 1;
    c.Name = QStringLiteral("Tank %1 level %2").arg(unit).arg(index);
    c.PhUnit = QStringLiteral("cm");
    c.PointValue = 10;
    c.Min = 20;
    c.Max = 280;
    return c;
}

// Uses its own connection named "seed". The inner block destroys the database handle and the query
// before removeDatabase, and all 16000 rows go in one transaction.
void SeedRows(const QString &path) {
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("seed"));
        db.setDatabaseName(path);
        db.open();
        db.transaction();
        QSqlQuery q(db);
        q.prepare(QStringLiteral("insert into LogDevs(IDLogDev, IDPhDev) values(:id, :unit)"));
        for (int u = 1; u <= kUnits; ++u)
            for (int i = 0; i < kChannels; ++i) {
                q.bindValue(QStringLiteral(":id"), Channel(u, i).ChannelId);
                q.bindValue(QStringLiteral(":unit"), u);
                q.exec();
            }
        db.commit();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("seed"));
}

template <class F>
double Seconds(F &&f) {
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    TmainDB store(dir.path());
    store.Open();

    // Runs before SeedRows, so no LogDevs rows exist yet and every save takes the fallback
    // document path.
    const double toDocument = Seconds([&] {
        for (int u = 1; u <= kUnits; ++u)
            for (int i = 0; i < kChannels; ++i)
                store.SaveInUnitRecord(Channel(u, i), QString());
    });
    SeedRows(store.DatabasePath());
    int failures = 0;
    // A nonzero result from SaveInUnitRecord counts as a save that did not reach the database.
    const double toDatabase = Seconds([&] {
        for (int u = 1; u <= kUnits; ++u)
            for (int i = 0; i < kChannels; ++i)
                failures += store.SaveInUnitRecord(Channel(u, i), QString()) != 0;
    });
    // There are 16000 channel saves per pass, and both rates divide this same count by their pass
    // time.
    const double total = kUnits * kChannels;
    std::printf("figure: config_store_channel_saves_to_database %.0f records/s\n", total / toDatabase);
    std::printf("figure: config_store_channel_saves_to_document %.0f records/s\n", total / toDocument);
    std::printf("figure: config_store_save_all_16000_channels %.1f ms\n", toDatabase * 1000);
    if (failures)
        std::printf("warning: %d saves did not reach the database\n", failures);
    return 0;
}
