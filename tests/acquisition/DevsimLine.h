#pragma once
// The device simulator on a pseudo-terminal link inside a temporary folder, and the demo
// installation loaded into a configuration root, with serial port 1 mapped to the link through
// the user setting. Each test gets its own simulator process, stopped by the destructor.

#include "acquisition/MBOpThr.h"
#include "acquisition/SerialPorts.h"
#include "common/Settings.h"
#include "model/MainDBParamsV4.h"
#include "model/MainDefinitionsXml.h"
#include "model/TypeListV4.h"
#include "model/TypeXMLstor.h"
#include "model/UnitListV4.h"
#include "model/UnitV4.h"
#include "support/DevsimProcess.h"
#include "support/TestEnvironment.h"
#include "support/WaitUntil.h"

#include <QFile>
#include <QTemporaryDir>

#include <memory>
#include <string>
#include <vector>

namespace mervalo::test {

// One attempt per request: a test waits for no retries.
inline TMBOpOptions QuickLine() {
    TMBOpOptions o;
    o.Attempts = 1;
    return o;
}

inline QByteArray DemoDocument(const char *name) {
    QFile f(QStringLiteral(MERVALO_RESOURCES_DIR "/demo/") + QString::fromLatin1(name));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The simulated devices raise a status fault during one minute of every hour, a different
// minute for each channel (channel 6 of the demo in minute 19). A test that waits for a clean
// read starts the simulated clock at a fixed time clear of those minutes, so that it passes
// at any hour.
inline constexpr const char *kFaultFreeStart = "2026-03-02T10:40:00";

class DevsimLine {
public:
    explicit DevsimLine(std::vector<std::string> args = {})
        : link_(dir_.path().toStdString() + "/line"), process_(dir_.path().toStdString(), link_, WithNoPacing(std::move(args))) {
        ready_ = process_.WaitReady();
        Settings::user().setValue(SerialPortSettingName(1), Path());
    }
    ~DevsimLine() {
        Settings::user().remove(SerialPortSettingName(1));
        process_.Stop();
    }
    DevsimLine(const DevsimLine &) = delete;
    DevsimLine &operator=(const DevsimLine &) = delete;

    bool Ready() const { return ready_; }
    QString Path() const { return QString::fromStdString(link_); }
    // What the simulator printed so far (with --verbose, every request and answer).
    std::string Output() const { return process_.Output(); }

private:
    static std::vector<std::string> WithNoPacing(std::vector<std::string> args) {
        args.insert(args.begin(), "--no-pacing");
        return args;
    }

    QTemporaryDir dir_;
    std::string link_;
    DevsimProcess process_;
    bool ready_ = false;
};

// The demo installation with its own bases directory.
struct DemoRoot {
    explicit DemoRoot(const QString &name) : root(FreshDir(name) + QLatin1Char('/'), types) {
        TtypeXMLstor::Load(DemoDocument("types.xml"), types);
        LoadMainDefinitions(root, DemoDocument("main.xml"));
    }
    TTypeListV4 types;
    TMainDBParamsV4 root;
};

// The table of a data-logger dump (the logger's memory as the reader saves it): from byte 4,
// entries marked 17 of a unit address and a register, then the end mark. A record of n entries
// is four bytes of time, a bitmap of n bits and n words.
struct LoggerTable {
    std::vector<TInUnitV4 *> Entries;  // the channel of each entry, null when there is none
    int End = 0;                       // where the end mark is

    int Count() const { return static_cast<int>(Entries.size()); }
    int BitmapBytes() const { return (Count() - 1) / 8 + 1; }
    int RecordSize() const { return 4 + BitmapBytes() + 2 * Count(); }
};

inline LoggerTable ReadLoggerTable(const QByteArray &bytes, const TUnitListV4 &units) {
    auto at = [&](int i) { return static_cast<std::uint8_t>(bytes[i]); };
    LoggerTable table;
    int pos = 4;
    for (; at(pos) == 17; pos += 4) {
        TUnitV4 *unit = units.FindUnitByAddress(at(pos + 1));
        table.Entries.push_back(unit ? unit->FindInUnitByRegister((at(pos + 2) << 8) | at(pos + 3)) : nullptr);
    }
    table.End = pos;
    return table;
}

}  // namespace mervalo::test
