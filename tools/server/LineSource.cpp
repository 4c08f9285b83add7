#include "LineSource.h"

#include "acquisition/MeasureLog.h"
#include "current/CurrChartThr.h"
#include "model/InUnitV4.h"
#include "model/MainDBParamsV4.h"
#include "model/MainDefinitionsXml.h"
#include "model/TypeXMLstor.h"
#include "reports/ReportThr.h"

#include <QByteArray>
#include <QDir>
#include <QFileInfo>

namespace mervalo::server {

TLineSource::TLineSource(QString device, QString basesDir, TMBOpOptions line)
    : device_(std::move(device)),
      basesDir_(basesDir.endsWith(QLatin1Char('/')) ? basesDir : basesDir + QLatin1Char('/')),
      line_(line) {}

TLineSource::~TLineSource() { Stop(); }

int TLineSource::Start(const TServerInstallation &installation, const std::string &mainFile, std::string &error) {
    root_ = std::make_unique<TMainDBParamsV4>(basesDir_, types_);
    try {
        TtypeXMLstor::Load(QByteArray::fromStdString(installation.TypesDocument), types_);
        LoadMainDefinitions(*root_, QByteArray::fromStdString(installation.MainDocument));
    } catch (const std::exception &e) {
        error = std::string("bad definitions: ") + e.what();
        return -1;
    }
    if (root_->Units.Count() == 0) {
        error = "no units in " + mainFile;
        return -1;
    }
    hub_.SetSink(this);
    TMeasureLogEnv env;
    env.Line = line_;
    env.PortPath = device_;
    // The library sits beside the programs; this one may run without a Qt application object.
    env.ModbusLibrary = QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath()).dir().filePath(QStringLiteral("modbus.so"));
    env.Hub = &hub_;
    // No pages here: the connections read the values from this source.
    env.CreateChartThread = [](TMainDBParamsV4 *) { return std::unique_ptr<TCurrChartThr>(); };
    env.CreateReportThread = [](TMainDBParamsV4 *) { return std::unique_ptr<TReportThr>(); };
    log_ = std::make_unique<TMeasureLog>(root_.get(), std::move(env));
    loop_ = std::thread([this] { log_->Run(); });
    return 0;
}

void TLineSource::Stop() {
    if (loop_.joinable()) {
        log_->RequestClose();
        loop_.join();
    }
    log_.reset();
    hub_.SetSink(nullptr);
}

void TLineSource::NewValue(TInUnitV4 *channel, std::int32_t state) {
    if (state != 0) return;
    TCurrentRecord r;
    r.Id = channel->ChannelId();
    r.Time = channel->GetTime(0);
    r.Value = channel->GetValue(0);
    r.Status = channel->GetStatus(0);
    std::lock_guard lock(mutex_);
    latest_[r.Id] = r;
}

void TLineSource::CurrentValues(TDateTime, std::vector<TCurrentRecord> &out) {
    std::lock_guard lock(mutex_);
    out.reserve(out.size() + latest_.size());
    for (const auto &[id, r] : latest_) out.push_back(r);
}

}  // namespace mervalo::server
