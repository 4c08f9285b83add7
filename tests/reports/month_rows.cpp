// Reads one channel's rows and statistics over a range from the monthly files of a folder and
// prints "rows N count M". The read-only media test runs it as a user who may not write there.
//   month_rows DIR CHANNEL FROM TO   (FROM and TO as day counts)
#include "monthdb/DBReadManODBC.h"

#include <QCoreApplication>
#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    if (argc != 5) return 2;
    const QString dir = QString::fromLocal8Bit(argv[1]);
    const std::int32_t channel = std::atoi(argv[2]);
    const double from = std::atof(argv[3]), to = std::atof(argv[4]);
    int rows = 0;
    std::int32_t count = 0;
    {
        mervalo::TDBReadManODBC reader(dir);
        reader.PrepareMeasureQuery({channel}, from, to);
        for (int r = reader.FirstMeasureRow(); r == 0; r = reader.NextMeasureRow()) ++rows;
        double mn, mx, avg, sum;
        reader.ChannelStatistics(channel, mn, from, to, mx, avg, sum, count);
    }
    std::printf("rows %d count %d\n", rows, count);
    return 0;
}
