// Loads a main-definitions document of 1000 units x 16 channels and applies 1001-record
// current-value frames to it (lookup by channel id, evaluation, commit), as the receive thread
// does. Prints "figure:" lines.

#include "model/MainDBParamsV4.h"
#include "model/MainDefinitionsXml.h"
#include "model/TypeListV4.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <vector>

using namespace mervalo;

namespace {

// The document holds 1000 x 16 = 16000 channels with ids 1 to 16000, and each frame carries 1001
// records.
constexpr int kUnits = 1000;
constexpr int kChannels = 16;
constexpr int kFrameRecords = 1001;

// Builds the single type 1 that every unit in the document refers to. It has 16 input registers
// with RegId 1 to 16 at register addresses 0, 2, ..., 30.
void BuildTypes(TTypeListV4 &types)
{
    auto t = std::make_unique<TTypeV4>(1);
    t->Name = QStringLiteral("Multichannel meter");
    for (int i = 0; i < kChannels; ++i) {
        auto r = std::make_unique<TPomRegV4>();
        r->RegId = i + 1;
        r->Register = i * 2;
        r->SetRegType(RegCode::SInt32);
        r->Name = QStringLiteral("Input %1").arg(i + 1);
        r->PhUnit = QStringLiteral("°C");
        r->PointValue = 10;
        t->AddInReg(std::move(r));
    }
    types.Add(std::move(t));
}

// Unit u gets MBaddr u % 247 + 1, which stays in 1 to 247: u = 246 gives 247 and u = 247 wraps to
// 1. Channel lines are encoded with toLatin1 because their PhUnit holds a non-ASCII character and
// the header declares ISO-8859-1. The other lines are plain ASCII, so toUtf8 gives the same bytes
// for them.
QByteArray BuildDocument()
{
    QByteArray doc;
    // Reserving 4 MiB up front spares the repeated appends from growing the buffer again and
    // again.
    doc.reserve(4 << 20);
    doc += "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<MainDefinitions>\n";
    for (int u = 1; u <= kUnits; ++u)
        doc += QStringLiteral("<Phdev id=\"%1\" typeID=\"1\" MBaddr=\"%2\" delFlag=\"False\" AddDate=\"3/2/2021 8:15:00 AM\" "
                              "DelDate=\"12/30/1899\" name=\"Boiler house meter %1\"/>\n")
                   .arg(u)
                   .arg(u % 247 + 1)
                   .toUtf8();
    // Ids run on across units, so unit u, input c gets id (u - 1) * 16 + c. For example, u = 2 and
    // c = 3 give 19.
    int id = 0;
    for (int u = 1; u <= kUnits; ++u)
        for (int c = 1; c <= kChannels; ++c)
            doc += QStringLiteral("<InUnit parID=\"%1\" IDReg=\"%2\" Deleted=\"False\" UState=\"0\" id=\"%3\" "
                                  "name=\"Meter %1 input %2\" PhUnit=\"\xB0\x43\" PointValue=\"10\" min=\"-20.000000\" "
                                  "max=\"120.000000\" disp=\"%2\"/>\n")
                       .arg(u)
                       .arg(c)
                       .arg(++id)
                       .toLatin1();
    // Group g lists ids g * 100 to g * 100 + 11. Group 20 gives 2000 to 2011, so every member lies
    // within 1 to 16000.
    for (int g = 1; g <= 20; ++g) {
        doc += QStringLiteral("<Group id=\"%1\" name=\"Group %1\">").arg(g).toUtf8();
        for (int m = 0; m < 12; ++m)
            doc += QStringLiteral("<inUnit id=\"%1\"/>").arg(g * 100 + m).toUtf8();
        doc += "</Group>\n";
    }
    doc += "<Param name=\"port\" value=\"1\"/>\n</MainDefinitions>\n";
    return doc;
}

double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    TTypeListV4 types;
    BuildTypes(types);
    QTemporaryDir dir;  // the configuration store lives here; the benchmark never saves
    TMainDBParamsV4 root(dir.path(), types);
    const QByteArray doc = BuildDocument();

    std::vector<double> loads;
    // The same root and document are loaded 7 times. After sorting, index 3 is the median and
    // front() is the fastest load.
    for (int run = 0; run < 7; ++run) {
        const auto t0 = std::chrono::steady_clock::now();
        LoadMainDefinitions(root, doc);
        loads.push_back(Seconds(std::chrono::steady_clock::now() - t0));
    }
    std::sort(loads.begin(), loads.end());
    std::printf("figure: model_load_1000x16_median %.1f ms\n", loads[loads.size() / 2] * 1e3);
    std::printf("figure: model_load_1000x16_best %.1f ms\n", loads.front() * 1e3);
    std::printf("figure: model_document_size %.0f KiB\n", doc.size() / 1024.0);

    struct Record {
        std::int32_t id;
        std::int32_t status;
        double value;
    };
    // The fixed seed makes every run apply the same 64 frames.
    std::mt19937 rng(7);
    const int channels = kUnits * kChannels;
    std::vector<std::vector<Record>> frames(64);
    for (auto &frame : frames) {
        frame.resize(kFrameRecords);
        // Ids fall in 1 to 16000. About one record in 50 gets status 3. Values are (0..1599 - 300)
        // / 10, which is -30.0 to 129.9.
        for (auto &r : frame)
            r = {static_cast<std::int32_t>(rng() % channels) + 1, rng() % 50 == 0 ? 3 : 0,
                 static_cast<double>(static_cast<int>(rng() % 1600) - 300) / 10.0};
    }

    const TUnitListV4 &units = root.Units;
    std::size_t applied = 0, missing = 0;
    // TDateTime counts days, so adding 1 / 86400 after each frame moves the time on by one second.
    TDateTime time = 45000.0;
    // A record whose id finds no channel is counted in missing and skipped. Only records that pass
    // through store, evaluate and commit on slot 0 count as applied.
    const auto apply = [&](const std::vector<Record> &frame) {
        for (const Record &r : frame) {
            TInUnitV4 *ch = units.FindInUnit(r.id);
            if (!ch) {
                ++missing;
                continue;
            }
            ch->StoreServerValue(0, time, r.status, r.value);
            ch->EvaluateServerValue(0);
            ch->CommitValue(0);
            ++applied;
        }
        time += 1.0 / 86400.0;
    };
    for (const auto &f : frames)
        apply(f);  // warm-up

    // Frames of randomly chosen channels.
    std::vector<double> rates;
    // Each run applies 20 x 64 frames x 1001 records, which is 1,281,280 lookups. The five rates
    // are sorted, so index 2 is the median.
    for (int run = 0; run < 5; ++run) {
        applied = 0;
        const auto t0 = std::chrono::steady_clock::now();
        for (int rep = 0; rep < 20; ++rep)
            for (const auto &f : frames)
                apply(f);
        rates.push_back(static_cast<double>(applied) / Seconds(std::chrono::steady_clock::now() - t0));
    }
    std::sort(rates.begin(), rates.end());
    std::printf("figure: model_apply_records_per_s_median %.2f Mrecords/s\n", rates[rates.size() / 2] / 1e6);
    // The frame time is 1001 records divided by the median rate. At 10 Mrecords/s that is 100.1
    // us.
    std::printf("figure: model_apply_frame_1001_median %.1f us\n", kFrameRecords / rates[rates.size() / 2] * 1e6);

    // The server sends a frame's channels in id order; the random frames above are the worst case.
    std::vector<std::vector<Record>> ordered(frames.size());
    // Ids cycle through 1 to 16000, and next % channels + 1 turns 16000 into 1. The 64064 records
    // therefore cover every channel four times and then some.
    std::int32_t next = 1;
    for (auto &frame : ordered) {
        frame.resize(kFrameRecords);
        for (auto &r : frame) {
            r = {next, 0, 42.0};
            next = next % channels + 1;
        }
    }
    rates.clear();
    for (int run = 0; run < 5; ++run) {
        applied = 0;
        const auto t0 = std::chrono::steady_clock::now();
        for (int rep = 0; rep < 20; ++rep)
            for (const auto &f : ordered)
                apply(f);
        rates.push_back(static_cast<double>(applied) / Seconds(std::chrono::steady_clock::now() - t0));
    }
    std::sort(rates.begin(), rates.end());
    std::printf("figure: model_apply_in_order_records_per_s_median %.2f Mrecords/s\n", rates[rates.size() / 2] / 1e6);
    // missing is never reset, so it sums the warm-up and every timed pass.
    if (missing)
        std::printf("warning: %zu records found no channel\n", missing);
    return 0;
}
