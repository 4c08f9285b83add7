// The series file reader on arbitrary files: every record and column the header claims, and
// the ones just outside.
#include "serverlink/MeasMemStream.h"

#include "FuzzQt.h"

#include <QDir>
#include <QFile>
#include <algorithm>
#include <cstddef>
#include <cstdint>

using namespace mervalo;

namespace {
// The process id in the name keeps parallel fuzz jobs apart; the file is rewritten for each input
// and removed after it.
QString gFile;
}

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
    fuzz::StartQt(argc, argv);
    gFile = QDir::tempPath() + QStringLiteral("/mervalo-fuzz-series-%1").arg(QCoreApplication::applicationPid());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    {
        QFile file(gFile);
        // Truncate makes the file hold exactly this input, whatever an earlier input left behind.
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return 0;
        file.write(reinterpret_cast<const char *>(data), static_cast<qint64>(size));
    }
    {
    // The stream lives in its own scope, so it is gone before QFile::remove runs below.
    TmeasMemStream stream;
    if (stream.OpenSeriesFile(gFile)) {
        // The cap of 256 keeps a header that claims huge counts from turning one input into a very
        // long run.
        const std::int64_t records = std::min<std::int64_t>(stream.RecordCount(), 256);
        const std::int64_t columns = std::min<std::int64_t>(stream.ChannelCount(), 256);
        // The range runs from one index before the first record to one past the last: three
        // records give -1, 0, 1, 2 and 3. The column loop below does the same.
        for (std::int64_t i = -1; i <= records; ++i) {
            stream.ReadRecord(i);
            TDateTime time = 0;
            stream.ReadTime(i, time);
            for (std::int64_t c = -1; c <= columns; ++c) {
                std::int32_t status = 0;
                double value = 0;
                TInUnitV4 *channel = nullptr;
                stream.ReadValue(i, c, status, value, channel);
            }
        }
    }
    }
    QFile::remove(gFile);
    return 0;
}
