// The series file: written by the receive thread, read back record by record.

#include "serverlink/ByteOrder.h"
#include "serverlink/MeasMemStream.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <vector>

using namespace mervalo;

namespace {

// One column of a record: the present flag, the value and the status.
struct Item {
    bool present;
    double value;
    std::int32_t status;
};

// A file in the documented layout: header, ids, records of time and 24-byte items.
std::vector<unsigned char> SeriesBytes(const std::vector<std::int32_t> &ids, std::int32_t dataOffset,
                                       const std::vector<std::pair<double, std::vector<Item>>> &records) {
    // Header: channel count at 0, data offset at 4 and record size 8 + 24 × count at 8, with the
    // ids from 12. Two ids give records of 56 bytes, and their ids end at 20.
    const std::int32_t c = static_cast<std::int32_t>(ids.size());
    const std::int32_t r = 8 + 24 * c;
    // Zero-filled, so any gap between the ids and the data, and the unused bytes of each item,
    // read as zero.
    std::vector<unsigned char> f(static_cast<std::size_t>(dataOffset + r * static_cast<std::int32_t>(records.size())), 0);
    PutLE(f.data(), c);
    PutLE(f.data() + 4, dataOffset);
    PutLE(f.data() + 8, r);
    for (std::size_t i = 0; i < ids.size(); ++i) PutLE(f.data() + 12 + 4 * i, ids[i]);
    for (std::size_t i = 0; i < records.size(); ++i) {
        // Record i starts at dataOffset + i × r: the time first, then each item at 8 + 24 × col,
        // with its flag byte at 0, the value at 8 and the status at 16.
        unsigned char *rec = f.data() + dataOffset + i * static_cast<std::size_t>(r);
        PutLE(rec, records[i].first);
        for (std::size_t col = 0; col < records[i].second.size(); ++col) {
            const Item &it = records[i].second[col];
            rec[8 + col * 24] = it.present ? 1 : 0;
            PutLE(rec + 8 + col * 24 + 8, it.value);
            PutLE(rec + 8 + col * 24 + 16, it.status);
        }
    }
    return f;
}

QString WriteFile(const QString &name, const std::vector<unsigned char> &bytes) {
    const QString path = test::FreshDir(QStringLiteral("series")) + QLatin1Char('/') + name;
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(reinterpret_cast<const char *>(bytes.data()), static_cast<qint64>(bytes.size()));
    // The QFile is closed when it goes out of scope, so the bytes are on disk before a reader
    // opens the path.
    return path;
}

// The 132-byte example: two channels, data at 20, records of 56 bytes, two records.
std::vector<unsigned char> ExampleFile() {
    // 20 + 2 × 56 = 132 bytes. The second item of the first record is absent, yet it still holds
    // 9.9 and status 3.
    return SeriesBytes({5, 77}, 20,
                       {{45000.25, {{true, 1.5, 0}, {false, 9.9, 3}}}, {45000.5, {{true, -2.0, -4}, {true, 7.0, 0}}}});
}

}  // namespace

TEST(SeriesFile, ExampleFileReadsBackRecordByRecord) {
    const auto bytes = ExampleFile();
    ASSERT_EQ(bytes.size(), 132u);
    // Only channel 5 exists; 77 makes a column with id -1 whose values are still read.
    int dummy = 0;
    auto *channel5 = reinterpret_cast<TInUnitV4 *>(&dummy);
    TmeasMemStream s([&](std::int32_t id) { return id == 5 ? channel5 : nullptr; });
    ASSERT_TRUE(s.OpenSeriesFile(WriteFile(QStringLiteral("example"), bytes)));
    EXPECT_EQ(s.ChannelCount(), 2);
    EXPECT_EQ(s.DataOffset(), 20);
    EXPECT_EQ(s.RecordSize(), 56);
    EXPECT_EQ(s.RecordCount(), 2);
    EXPECT_EQ(s.ChannelIds(), (std::vector<std::int32_t>{5, 77}));
    // ChannelIds keeps the ids from the file, while the row's ids put -1 where the lookup gave no
    // channel.
    EXPECT_EQ(s.Serie().GetIds(), (std::vector<std::int32_t>{5, -1}));

    // Fills the row buffer from the second record: time 45000.5, column 0 with -2.0 and status -4,
    // column 1 present with 7.0.
    ASSERT_EQ(s.ReadRecord(1), 0);
    const auto &cells = s.Serie().Cells();
    EXPECT_EQ(cells[0].Channel, channel5);
    EXPECT_EQ(cells[0].Time, 45000.5);
    EXPECT_EQ(cells[0].Value, -2.0);
    EXPECT_EQ(cells[0].Status, -4);
    EXPECT_EQ(cells[1].Id, -1);
    EXPECT_EQ(cells[1].Channel, nullptr);
    EXPECT_EQ(cells[1].Present, 1);
    EXPECT_EQ(cells[1].Value, 7.0);

    // Past the end: -1 and the row buffer keeps record 1.
    EXPECT_EQ(s.ReadRecord(2), -1);
    EXPECT_EQ(s.ReadRecord(-1), -1);
    EXPECT_EQ(cells[0].Value, -2.0);

    TDateTime t = 0;
    EXPECT_EQ(s.ReadTime(0, t), 0);
    EXPECT_EQ(t, 45000.25);
    EXPECT_EQ(s.ReadTime(2, t), -1);

    std::int32_t status = 99;
    double value = 99;
    TInUnitV4 *ch = nullptr;
    // Return codes: 0 when the item is present, 1 when it is absent (value and status then set to
    // 0), and -1 when the column or record index is out of range. Two channels make column 2
    // invalid.
    EXPECT_EQ(s.ReadValue(0, 0, status, value, ch), 0);
    EXPECT_EQ(value, 1.5);
    EXPECT_EQ(ch, channel5);
    EXPECT_EQ(s.ReadValue(0, 1, status, value, ch), 1);  // absent: 0 and 0, not an error
    EXPECT_EQ(value, 0);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(s.ReadValue(0, 2, status, value, ch), -1);
    EXPECT_EQ(s.ReadValue(2, 0, status, value, ch), -1);
}

// The same stream is reused for every case, and after each refused open ReadRecord(0) must fail.
TEST(SeriesFile, RefusesFilesThatCannotBeRead) {
    TmeasMemStream s;
    EXPECT_FALSE(s.OpenSeriesFile(test::TestHome() + QStringLiteral("/does-not-exist")));
    auto bytes = ExampleFile();
    struct Case {
        const char *name;
        std::vector<unsigned char> bytes;
    };
    std::vector<Case> cases;
    // 11 bytes, one short of the 12-byte header.
    cases.push_back({"short header", std::vector<unsigned char>(bytes.begin(), bytes.begin() + 11)});
    auto zeroRecord = bytes;
    PutLE<std::int32_t>(zeroRecord.data() + 8, 0);
    cases.push_back({"record size 0", zeroRecord});
    auto negative = bytes;
    PutLE<std::int32_t>(negative.data(), -2);
    cases.push_back({"negative channel count", negative});
    auto manyIds = bytes;
    PutLE<std::int32_t>(manyIds.data(), 1000000);
    // A million ids need 4000012 bytes, and the file holds 132.
    PutLE<std::int32_t>(manyIds.data() + 8, 8 + 24 * 1000000);
    cases.push_back({"more ids than the file holds", manyIds});
    auto smallRecord = bytes;
    // 20 is less than the 8 + 2 × 24 = 56 that two items need.
    PutLE<std::int32_t>(smallRecord.data() + 8, 20);
    cases.push_back({"record smaller than its items", smallRecord});
    // The record size comes from the server: a huge one must not become a huge buffer.
    std::vector<unsigned char> hugeRecord(12, 0);
    PutLE<std::int32_t>(hugeRecord.data() + 4, 12);
    PutLE<std::int32_t>(hugeRecord.data() + 8, 0x7fffffff);
    cases.push_back({"12 bytes announcing records of 2 GiB", hugeRecord});
    auto paddedRecord = SeriesBytes({5, 77}, 20, {});
    // Here the data holds two whole 80-byte records, yet 80 is not the 56 that two columns make,
    // so the file is refused.
    PutLE<std::int32_t>(paddedRecord.data() + 8, 56 + 24);
    paddedRecord.resize(20 + 2 * 80);
    cases.push_back({"record larger than two columns make", paddedRecord});
    auto cutRecord = bytes;
    // Only 30 data bytes follow offset 20, fewer than one 56-byte record.
    cutRecord.resize(20 + 30);
    cases.push_back({"data holding not one whole record", cutRecord});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(s.OpenSeriesFile(WriteFile(QStringLiteral("bad"), c.bytes)));
        EXPECT_EQ(s.ReadRecord(0), -1);
    }
    // An answer without records is still a file: header and ids only.
    ASSERT_TRUE(s.OpenSeriesFile(WriteFile(QStringLiteral("empty"), SeriesBytes({5, 77}, 20, {}))));
    EXPECT_EQ(s.RecordCount(), 0);
}

TEST(SeriesFile, PartialLastRecordIsNotCounted) {
    // Ids padded to offset 100: (size - 12) / R would count a record that is cut off.
    auto bytes = SeriesBytes({5}, 100, {{1.0, {{true, 1, 0}}}, {2.0, {{true, 2, 0}}}});
    bytes.resize(bytes.size() - 10);
    TmeasMemStream s;
    ASSERT_TRUE(s.OpenSeriesFile(WriteFile(QStringLiteral("cut"), bytes)));
    EXPECT_EQ(s.RecordCount(), 1);
    EXPECT_EQ(s.ReadRecord(1), -1);
    ASSERT_EQ(s.ReadRecord(0), 0);
    EXPECT_EQ(s.Serie().Cells()[0].Value, 1.0);
}

TEST(SeriesFile, WrittenInPartsThenReadByName) {
    TmeasMemStream writer;
    // The file is created in the system temp directory with a name starting "~CL".
    ASSERT_TRUE(writer.StartSeriesFile());
    const QString first = writer.FileName();
    EXPECT_TRUE(QFileInfo(first).fileName().startsWith(QStringLiteral("~CL")));
    EXPECT_EQ(QFileInfo(first).absolutePath(), QFileInfo(QDir::tempPath()).absoluteFilePath());

    const auto bytes = ExampleFile();
    // Only part of the example goes to the first file, which is then left behind.
    ASSERT_TRUE(writer.Append(bytes.data(), 50));
    // A new request restarts: a fresh, empty file with another name.
    ASSERT_TRUE(writer.StartSeriesFile());
    const QString second = writer.FileName();
    EXPECT_NE(first, second);
    EXPECT_EQ(QFileInfo(second).size(), 0);
    ASSERT_TRUE(writer.Append(bytes.data(), 7));
    // Two appends, 7 bytes and then 125, make the whole 132-byte example.
    ASSERT_TRUE(writer.Append(bytes.data() + 7, bytes.size() - 7));
    writer.CloseSeriesFile();
    // After CloseSeriesFile, Append fails.
    EXPECT_FALSE(writer.Append(bytes.data(), 1));

    TmeasMemStream reader;
    ASSERT_TRUE(reader.OpenSeriesFile(second));
    EXPECT_EQ(reader.RecordCount(), 2);
    ASSERT_EQ(reader.ReadRecord(0), 0);
    EXPECT_EQ(reader.Serie().Cells()[0].Value, 1.5);
    // Both files sit in the shared temp directory, so the test removes them itself.
    QFile::remove(first);
    QFile::remove(second);
}
