#pragma once
// The server on a real Modbus line (--line DEVICE): the terminal's own acquisition path reads
// the installation's devices on DEVICE. Every value read becomes the channel's current value
// for the connections; the logged reads are stored by the operations thread's database writer
// in the bases directory, from which the series are answered.

#include "Installation.h"
#include "Sources.h"

#include "acquisition/MBOpThr.h"
#include "model/TypeListV4.h"
#include "serverlink/NewValueSink.h"

#include <QString>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>

namespace mervalo {
class TMainDBParamsV4;
class TMeasureLog;
}  // namespace mervalo

namespace mervalo::server {

class TLineSource : public TValueSource, private TNewValueSink {
public:
    TLineSource(QString device, QString basesDir, TMBOpOptions line = {});
    // Closes the line (the data logger is handed over) before anything is freed.
    ~TLineSource() override;
    TLineSource(const TLineSource &) = delete;
    TLineSource &operator=(const TLineSource &) = delete;

    // Loads the installation's documents (mainFile names them in errors) and starts the
    // supervisor's loop; non-zero with error set on failure.
    int Start(const TServerInstallation &installation, const std::string &mainFile, std::string &error);
    void Stop();
    void CurrentValues(TDateTime now, std::vector<TCurrentRecord> &out) override;
    QString BasesDir() const { return basesDir_; }

private:
    void NewValue(TInUnitV4 *channel, std::int32_t state) override;

    const QString device_;
    const QString basesDir_;
    const TMBOpOptions line_;
    TTypeListV4 types_;
    std::unique_ptr<TMainDBParamsV4> root_;
    TNewValueHub hub_;
    std::unique_ptr<TMeasureLog> log_;
    std::thread loop_;
    std::mutex mutex_;  // the operations thread writes, connection threads read
    std::unordered_map<std::int32_t, TCurrentRecord> latest_;
};

}  // namespace mervalo::server
