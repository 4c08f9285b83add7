// The monthly-file reader on damaged files: a file of May 2011 holding the input is read as the
// refresh thread reads it (rows of two channels and of all, time slices, error rows and the
// statistics). Unreadable files are skipped; nothing may crash or hang.
#include "monthdb/DBReadManODBC.h"

#include "FuzzQt.h"

#include <QDir>
#include <QFile>
#include <cstddef>
#include <cstdint>

using namespace mervalo;

namespace {
QString gDir;
constexpr int kMaxRows = 2000;

TDateTime May(int day) { return EncodeDateTime(2011, 5, day, 0, 0, 0); }

void RemoveMonth() {
    const QString file = gDir + QStringLiteral("2011-05.mdb");
    for (const char *suffix : {"", "-wal", "-shm", "-journal"}) QFile::remove(file + QLatin1String(suffix));
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
    fuzz::StartQt(argc, argv);
    gDir = QDir::tempPath() + QStringLiteral("/mervalo-fuzz-month-%1/").arg(QCoreApplication::applicationPid());
    QDir().mkpath(gDir);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    RemoveMonth();
    {
        QFile file(gDir + QStringLiteral("2011-05.mdb"));
        if (!file.open(QIODevice::WriteOnly)) return 0;
        file.write(reinterpret_cast<const char *>(data), static_cast<qint64>(size));
    }
    {
        TDBReadManODBC reader(gDir);
        for (const std::vector<std::int32_t> &ids : {std::vector<std::int32_t>{1, 2}, std::vector<std::int32_t>{}}) {
            reader.PrepareMeasureQuery(ids, May(1), May(31));
            int rows = 0;
            for (int r = reader.FirstMeasureRow(); r == 0 && rows < kMaxRows; r = reader.NextMeasureRow(), ++rows) {
                TDBMeasureRow row;
                reader.ReadMeasureRow(row);
            }
        }
        reader.PrepareMeasureQuery({1, 2}, May(1), May(31));
        TDBSliceSlot cells[2] = {};
        cells[0].ChannelId = 1;
        cells[1].ChannelId = 2;
        if (reader.FirstMeasureRow() == 0)
            for (int n = 0; n < kMaxRows && reader.ReadTimeSlice(cells, 1) == 0; ++n) {
            }
        reader.PrepareErrorQuery(May(1), May(31));
        reader.FirstErrorRow();
        int rows = 0;
        do {
            TDBErrorRow row;
            reader.ReadErrorRow(row);
        } while (reader.NextErrorRow() == 0 && ++rows < kMaxRows);
        double mn, mx, avg, sum;
        std::int32_t count = 0;
        reader.ChannelStatistics(1, mn, May(1), May(31), mx, avg, sum, count);
    }
    RemoveMonth();
    return 0;
}
