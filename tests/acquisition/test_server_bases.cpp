// The reference server with a bases directory: pushed values are stored through the writer and
// series are answered from the files through the reader.

#include "Backfill.h"
#include "ServerOptions.h"
#include "Simulation.h"
#include "StoredSources.h"

#include "monthdb/DBreadManBase.h"
#include "serverlink/ByteOrder.h"
#include "support/MonthFiles.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace mervalo;
using namespace mervalo::server;
using namespace mervalo::test;

namespace {

struct CaptureSink : TSeriesSink {
    std::vector<unsigned char> bytes;
    bool Write(const void *data, std::size_t count) override {
        const auto *p = static_cast<const unsigned char *>(data);
        bytes.insert(bytes.end(), p, p + count);
        return true;
    }
};

}  // namespace

TEST(ServerBases, OptionTakesADirectory) {
    TServerOptions options;
    std::string error;
    ASSERT_TRUE(ParseServerOptions({"--bases", "/data/bases"}, options, error));
    EXPECT_EQ(options.BasesDir, "/data/bases");
    EXPECT_FALSE(ParseServerOptions({"--bases"}, options, error));
}

TEST(ServerBases, PushesAreStoredOnTheRasterOnceAndServedAsSeries) {
    TServerInstallation installation;
    installation.Channels = {{11, 0, 100, {}}, {12, -50, 50, {}}};
    installation.MeasureSeconds = 60;
    const QString dir = FreshBasesDir(QStringLiteral("server-bases"));
    TSimulatedValues simulated(installation);

    // Ten minutes of the recent past, pushed every second, that begin on a slot in an
    // excursion above MAX of channel 11 and stay inside one month.
    constexpr int kSlots = 10;
    std::int64_t base = 0;
    const std::int64_t slotNow = ToMilliseconds(Now()) / 300000 * 300000;
    for (int k = 2; k < 20000 && base == 0; ++k) {
        const std::int64_t t = slotNow - k * std::int64_t{300000};
        const TSample s = SimulateChannel(installation.Channels[0], t);
        if (s.Status == 0 && s.Value > 100 &&
            DecodeDate(FromMilliseconds(t)).month == DecodeDate(FromMilliseconds(t + kSlots * 60000)).month)
            base = t;
    }
    ASSERT_NE(base, 0);
    const TDateTime writerStart = Now();
    {
        auto writer = StartRecording(dir, installation);
        TRecordingValues recording(installation, simulated, *writer);
        std::vector<TCurrentRecord> out;
        // Pushes at 0.25 s steps (slices) from two connections.
        for (std::int64_t ms = base + 250; ms < base + kSlots * 60000; ms += 250) {
            recording.CurrentValues(FromMilliseconds(ms), out);
            ASSERT_EQ(out.size(), 2u);
            EXPECT_EQ(ToMilliseconds(out[0].Time), ms);  // the connections get the value of the moment
            recording.CurrentValues(FromMilliseconds(ms), out);
        }
    }  // the writer's last drain
    const QString file = TdbInfos::MonthFileName(dir + QLatin1Char('/'), FromMilliseconds(base));
    EXPECT_EQ(CountRows(file), 2 * kSlots);
    // A restart in the last slot writes nothing twice.
    {
        auto writer = StartRecording(dir, installation);
        TRecordingValues again(installation, simulated, *writer,
                               NewestStoredTime(dir + QLatin1Char('/'), FromMilliseconds(base), Now()));
        std::vector<TCurrentRecord> out;
        again.CurrentValues(FromMilliseconds(base + kSlots * 60000 - 1000), out);
        again.CurrentValues(FromMilliseconds(base + kSlots * 60000), out);  // the next slot
    }
    EXPECT_EQ(CountRows(file), 2 * kSlots + 2);
    const auto stamps = QueryRows(file, QStringLiteral("select MesDate, count(*) from Measure group by MesDate, IDLogDev "
                                                      "having count(*) > 1"));
    EXPECT_TRUE(stamps.empty()) << "two rows for one time";
    // Episodes that begin after valid values touch no other month; the writer's own current
    // month differs from the window's only when the test runs across a month's start.
    QStringList files = QDir(dir).entryList({QStringLiteral("*.mdb")}, QDir::Files);
    EXPECT_TRUE(files.contains(QFileInfo(file).fileName()));
    for (const TDateTime current : {writerStart, Now()})
        files.removeAll(QFileInfo(TdbInfos::MonthFileName(dir + QLatin1Char('/'), current)).fileName());
    files.removeAll(QFileInfo(file).fileName());
    EXPECT_TRUE(files.isEmpty()) << files.join(u' ').toStdString();

    TStoredSeries series(dir + QLatin1Char('/'));
    TSeriesRequest request;
    request.Start = FromMilliseconds(base);
    request.End = FromMilliseconds(base + (kSlots - 1) * 60000 + 59000);
    request.Ids = {11, -1, 12};
    CaptureSink sink;
    series.WriteSeries(request, sink);

    const unsigned char *p = sink.bytes.data();
    ASSERT_GE(sink.bytes.size(), 12u);
    ASSERT_EQ(GetLE<std::int32_t>(p), 3);
    const std::int32_t offset = GetLE<std::int32_t>(p + 4), size = GetLE<std::int32_t>(p + 8);
    ASSERT_EQ(offset, 24);
    ASSERT_EQ(size, 8 + 3 * 24);
    ASSERT_EQ(sink.bytes.size(), static_cast<std::size_t>(offset + kSlots * size));
    int limitStatuses = 0;
    for (int i = 0; i < kSlots; ++i) {
        const unsigned char *record = p + offset + i * size;
        const std::int64_t ms = base + i * 60000;
        EXPECT_EQ(ToMilliseconds(GetLE<double>(record)), ms);
        EXPECT_EQ(record[8 + 24], 0);  // the column without a channel
        for (int col : {0, 2}) {
            const TServedChannel &channel = installation.Channels[col == 0 ? 0 : 1];
            const TSample s = SimulateChannel(channel, ms);
            std::int32_t stored = s.Status;
            if (stored == 0 && s.Value > channel.Max) stored = -4;
            if (stored == 0 && !(s.Value >= channel.Min)) stored = -3;
            if (stored == -3 || stored == -4) ++limitStatuses;
            const unsigned char *item = record + 8 + col * 24;
            EXPECT_EQ(item[0], 1);
            EXPECT_NEAR(GetLE<double>(item + 8), s.Value, 1e-9);
            EXPECT_EQ(GetLE<std::int32_t>(item + 16), TDBreadManBase::MapStoredStatus(stored, 0));
        }
    }
    EXPECT_GT(limitStatuses, 0);  // the simulation's excursions are among the stored values
}
