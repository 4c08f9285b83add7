#include "serverlink/ClientHandleThread.h"

#include "common/CaughtError.h"
#include "common/DateTime.h"
#include "common/StatusLog.h"
#include "common/Translate.h"
#include "common/Version.h"
#include "model/MainDBParamsV4.h"
#include "model/MainDefinitionsXml.h"
#include "model/TypeXMLstor.h"
#include "model/XmlSupport.h"
#include "ports/MainWindowPort.h"
#include "serverlink/ByteOrder.h"
#include "serverlink/ChangesAnswer.h"
#include "serverlink/NewValueSink.h"
#include "serverlink/TcpConnection.h"

#include <QByteArray>
#include <pugixml.hpp>
#include <algorithm>
#include <chrono>
#include <string_view>

namespace mervalo {

namespace {

std::int64_t TickMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Configuration changes travel in frames of at most this much, well below what a server reads.
constexpr std::size_t kChangesFrameBytes = 60000;
// Room for a series request of the most identifiers allowed, or for a frame of changes.
constexpr std::size_t kSendCapacity = std::max<std::size_t>(21 + 4 * kMaxSeriesIds, kChangesFrameBytes);

// The payload without a copy; a definitions document may be tens of megabytes.
QByteArray PayloadBytes(const TFrameBuffer &frame) {
    return QByteArray::fromRawData(reinterpret_cast<const char *>(frame.Payload()),
                                   static_cast<qsizetype>(frame.Length()));
}

// How an operator knows each element of a batch: its kind, id and name.
std::vector<QString> ChangeElementNames(const TConfigOutbox::Batch &batch) {
    std::vector<QString> names;
    pugi::xml_document doc;
    doc.load_buffer(batch.Document.data(), batch.Document.size(), pugi::parse_default, pugi::encoding_utf8);
    for (pugi::xml_node element : doc.document_element().children()) {
        if (element.type() != pugi::node_element) continue;
        const QString name = QString::fromUtf8(element.attribute("name").value());
        // An edit is keyed by its object's id; the elements of a new unit carry their own.
        const std::size_t owner = names.size() < batch.Owners.size() ? batch.Owners[names.size()] : 0;
        const bool own = owner < batch.Sent.size() && batch.Sent[owner].first.first != TConfigOutbox::NewUnit;
        const qint64 id = own ? batch.Sent[owner].first.second : element.attribute("id").as_llong();
        const std::string_view kind = element.name();
        if (kind == "Phdev")
            names.push_back(Translate("unit %1 \"%2\"").arg(id).arg(name));
        else if (kind == "InUnit")
            names.push_back(Translate("channel %1 \"%2\"").arg(id).arg(name));
        else
            names.push_back(Translate("output %1 \"%2\"").arg(id).arg(name));
    }
    return names;
}

}  // namespace

TNewValueHub &CurrentValuesHub() {
    static TNewValueHub hub;
    return hub;
}

TClientHandleThread::TClientHandleThread(TMainDBParamsV4 *root, std::shared_ptr<TTcpConnection> connection,
                                         MainWindowPort *port, TNewValueHub &values)
    : root_(root), connection_(std::move(connection)), port_(port), values_(values),
      receive_(kReceiveBufferCapacity, kMaxDefinitionsPayload), send_(kSendCapacity), series_(std::make_shared<TSeriesRequestBlock>()),
      seriesAnswer_(series_) {}

TClientHandleThread::~TClientHandleThread() { Stop(); }

void TClientHandleThread::Start() {
    if (thread_.joinable()) return;
    running_ = true;
    thread_ = std::thread([this] { Execute(); });
}

void TClientHandleThread::Stop() {
    terminate_ = true;
    // Wakes a read in progress; the thread then sees the mark and ends.
    if (connection_) connection_->Disconnect();
    if (thread_.joinable()) thread_.join();
}

void TClientHandleThread::Execute() {
    while (!terminate_) {
        if (!connection_->Connected()) break;
        try {
            Pass();
        } catch (...) {
            // One failing pass never ends the thread; the next pass starts afresh.
            LogCaughtError(Translate("Server connection"));
        }
        if (!connection_->Connected() && !terminate_) {
            // The one line of a lost connection: the logic object leaves it to this one.
            LogError(Translate("Connection closed by server."));
            closeLogged_ = true;
        }
    }
    seriesAnswer_.Close();
    series_->Close();
    running_ = false;
}

void TClientHandleThread::Pass() {
    ReadFrame(*connection_, receive_);
    const std::uint8_t phase = phase_;
    const std::int64_t now = TickMs();
    if (phase != lastSentPhase_ || now - lastSendTick_ > repeatMs_) {
        SendPhaseRequest();
        lastSentPhase_ = phase;
        lastSendTick_ = now;
    }
    HandleFrame();
    SendSeriesRequest();
    SendConfigChanges();
}

void TClientHandleThread::SendPhaseRequest() {
    switch (phase_) {
    case phLogon: {
        const TVersion &v = ProgramVersion();
        send_.Start(kFrameLogon);
        send_.PutU16(v.Major);
        send_.PutU16(v.Minor);
        send_.PutU16(v.Release);
        send_.PutU16(v.Build);
        send_.PutU32(0);
        send_.PutU32(0);
        send_.PutU8(0);
        break;
    }
    case phTypes:
        send_.Start(kFrameTypes);
        break;
    case phMainDefinitions:
        send_.Start(kFrameMainDefinitions);
        break;
    case phSubscribe:
        send_.Start(kFrameCurrentValues);
        break;
    default:
        return;  // refused or running: nothing to ask
    }
    WriteFrame(*connection_, send_);
}

void TClientHandleThread::HandleFrame() {
    // Without a configuration root there is nothing to load definitions or values into.
    const std::uint8_t type = receive_.Type();
    if (!root_ && (type == kFrameTypes || type == kFrameMainDefinitions || type == kFrameCurrentValues)) return;
    switch (type) {
    case kFrameLogon:
        HandleLogon();
        break;
    case kFrameTypes:
        HandleTypes();
        break;
    case kFrameMainDefinitions:
        HandleMainDefinitions();
        break;
    case kFrameCurrentValues:
        HandleCurrentValues();
        break;
    case kFrameSeriesPart:
        HandleSeriesPart();
        break;
    case kFrameConfigChanges:
        HandleConfigChangesAnswer();
        break;
    default:
        break;
    }
}

void TClientHandleThread::HandleLogon() {
    if (receive_.Length() < 16) {
        LogError(Translate("Malformed log-on answer ignored."));
        return;
    }
    const unsigned char *p = receive_.Payload();
    if (GetLE<std::uint32_t>(p + 8) == 0 && GetLE<std::uint32_t>(p + 12) == 0) {
        Log(Translate("Logged on"));
        phase_ = phTypes;
    } else {
        LogError(Translate("Wrong protocol version."));
        phase_ = phLogonRefused;
    }
}

void TClientHandleThread::HandleTypes() {
    if (phase_ != phTypes) {
        // Only the answer to our request may replace the catalogue; a server repeating the frame
        // ends up on one counted log line.
        LogError(Translate("Type's definitions received outside their turn ignored."));
        return;
    }
    const QByteArray doc = PayloadBytes(receive_);
    try {
        TtypeXMLstor::Load(doc, root_->Types);
    } catch (const std::exception &e) {
        // The phase stays, so the request goes out again after the repeat period.
        LogError(Translate("Type's definitions could not be loaded: %1").arg(QString::fromUtf8(e.what())));
        definitionsFailed_ = true;
        return;
    }
    phase_ = phMainDefinitions;
    Log(Translate("Type's definitions loaded"));
}

void TClientHandleThread::HandleMainDefinitions() {
    const QByteArray served = PayloadBytes(receive_);
    const TServedParams before = root_->Params.Values();
    const bool appliedHere = root_->Params.LocallyApplied;
    // Changes the server has not confirmed yet are laid over what it sent, so the terminal shows
    // its own edits (and the units it installed) also against a server that does not take them.
    const std::string pending = root_->MainDB.Changes().Document();
    QByteArray merged;
    TMergeResult result;
    if (!pending.empty()) {
        std::string text = served.toStdString();
        if (MergeConfigChanges(text, pending, &result, true) && result.Applied > 0) merged = QByteArray::fromStdString(text);
    }
    try {
        if (!merged.isEmpty()) {
            try {
                LoadMainDefinitions(*root_, merged);
                Log(Translate("%1 local configuration changes laid over the main definitions.").arg(result.Applied));
            } catch (const std::exception &e) {
                // Local changes that break the server's document must not keep the terminal
                // from its installation: load what the server sent.
                LogError(Translate("The local configuration changes do not fit the main definitions (%1); "
                                   "loaded without them.")
                             .arg(QString::fromUtf8(e.what())));
                LoadMainDefinitions(*root_, served);
            }
        } else {
            LoadMainDefinitions(*root_, served);
        }
    } catch (const std::exception &e) {
        LogError(Translate("Main definitions could not be loaded: %1").arg(QString::fromUtf8(e.what())));
        definitionsFailed_ = true;
        return;
    }
    phase_ = phSubscribe;
    Log(Translate("Main definitions loaded"));
    if (appliedHere) {
        const QStringList replaced = ParamDifferences(before, root_->Params.Values());
        if (!replaced.isEmpty())
            Log(Translate("The server's definitions replaced settings applied on this terminal: %1")
                    .arg(replaced.join(QStringLiteral("; "))));
    }
    if (MainWindowPort *port = port_ ? port_ : MainPort()) {
        port->DefinitionsLoaded(root_);
        port->SettingsLoaded(root_);
    }
}

void TClientHandleThread::HandleCurrentValues() {
    const std::uint32_t length = receive_.Length();
    const unsigned char *p = receive_.Payload();
    if (length < 4) {
        LogError(Translate("Malformed current values frame ignored."));
        return;
    }
    const std::uint32_t count = GetLE<std::uint32_t>(p);
    if (count > kMaxCurrentRecords) {
        LogError(Translate("Current values frame with %1 records refused: at most %2 records per frame.")
                     .arg(count)
                     .arg(kMaxCurrentRecords));
        return;
    }
    if (length < 4 + count * kCurrentRecordSize) {
        LogError(Translate("Malformed current values frame ignored."));
        return;
    }
    TUnitListV4 &units = root_->Units;
    {
        TNewValueHub::Batch batch(values_);
        for (std::uint32_t i = 0; i < count; ++i) {
            const unsigned char *r = p + 4 + i * kCurrentRecordSize;
            const std::int32_t id = GetLE<std::int32_t>(r);
            TInUnitV4 *channel = units.FindInUnit(id);
            if (!channel) continue;
            const TDateTime time = GetLE<double>(r + 4);
            if (!IsValidDateTime(time)) {
                // No instant a date can show: the record is no reading at all.
                if (!absurdTimeLogged_)
                    LogError(Translate("A current value of channel %1 with a time outside the years 1 to 9999 was "
                                       "ignored; further ones on this connection are ignored without a message.")
                                 .arg(id));
                absurdTimeLogged_ = true;
                continue;
            }
            channel->StoreServerValue(0, time, GetLE<std::int32_t>(r + 20), GetLE<double>(r + 12));
            channel->EvaluateServerValue(0);
            batch.NewValue(channel, 0);
            channel->CommitValue(0);
        }
    }
    recordsApplied_.fetch_add(count, std::memory_order_relaxed);
    framesApplied_.fetch_add(1, std::memory_order_relaxed);
    phase_ = phRunning;
}

void TClientHandleThread::HandleSeriesPart() { seriesAnswer_.Part(receive_.Payload(), receive_.Length(), TickMs()); }

void TClientHandleThread::SendSeriesRequest() {
    std::optional<TSeriesRequest> request = seriesAnswer_.NextRequest(TickMs(), repeatMs_);
    if (!request) return;
    send_.Start(kFrameSeriesRequest);
    send_.PutDouble(request->Start);
    send_.PutDouble(request->End);
    send_.PutU8(request->Kind);
    send_.PutU32(static_cast<std::uint32_t>(request->Ids.size()));
    for (std::int32_t id : request->Ids) send_.PutI32(id);
    WriteFrame(*connection_, send_);
}

void TClientHandleThread::SendConfigChanges() {
    if (!root_ || phase_ < phSubscribe || phase_ == phLogonRefused) return;
    const std::int64_t now = TickMs();
    if (changesAwaited_) {
        if (now - changesSentTick_ <= repeatMs_) return;
        // A server without the request ignores it; the changes stay in the local database and
        // go out again with the next connection.
        changesAwaited_ = false;
        changesUnanswered_ = true;
        LogError(Translate("The server did not confirm the configuration changes; they are kept locally."));
        return;
    }
    if (changesUnanswered_) return;
    TConfigOutbox::Batch batch = root_->MainDB.Changes().Take(kChangesFrameBytes);
    if (batch.Empty()) return;
    if (batch.Document.size() > kChangesFrameBytes) {
        // One element longer than a frame takes: it can never be sent, so it is given up.
        LogError(Translate("A configuration change too long to send stays local."));
        root_->MainDB.ConfirmChanges(batch);
        return;
    }
    send_.Start(kFrameConfigChanges);
    send_.PutBytes(batch.Document.data(), batch.Document.size());
    WriteFrame(*connection_, send_);
    changesSent_ = std::move(batch);
    changesAwaited_ = true;
    changesSentTick_ = now;
}

void TClientHandleThread::HandleConfigChangesAnswer() {
    if (!changesAwaited_) return;
    TChangesAnswer answer;
    if (!ReadChangesAnswer(receive_.Payload(), receive_.Length(), answer)) {
        LogError(Translate("Malformed configuration changes answer ignored."));
        return;
    }
    changesAwaited_ = false;
    const std::size_t sent = static_cast<std::size_t>(changesSent_.Elements());
    bool matches = answer.Received == sent && answer.Applied <= answer.Received;
    std::vector<std::size_t> refused;
    if (matches && answer.HasList) {
        for (const TChangesAnswer::Refusal &r : answer.Refused) {
            if (r.Index >= sent || std::find(refused.begin(), refused.end(), r.Index) != refused.end()) {
                matches = false;
                break;
            }
            refused.push_back(r.Index);
        }
        matches = matches && refused.size() == answer.Received - answer.Applied;
    }
    if (!matches) {
        // An answer that does not fit the frame confirms nothing: everything stays pending, and
        // this connection sends no more changes.
        changesUnanswered_ = true;
        LogError(Translate("The server's answer to the configuration changes does not match the %1 sent (%2 of %3 "
                           "applied); they are kept locally.")
                     .arg(sent)
                     .arg(answer.Applied)
                     .arg(answer.Received));
        return;
    }
    std::vector<QString> reasons(sent);
    if (answer.HasList) {
        for (const TChangesAnswer::Refusal &r : answer.Refused) reasons[r.Index] = QString::fromUtf8(r.Reason);
    } else if (answer.Applied < answer.Received) {
        // A server that does not say which: every element of the frame is kept.
        for (std::size_t i = 0; i < sent; ++i) refused.push_back(i);
    }
    root_->MainDB.SettleChanges(changesSent_, refused);
    if (answer.Applied > 0 || refused.empty())
        Log(Translate("Configuration changes stored on the server (%1).").arg(answer.Applied));
    if (refused.empty()) return;
    std::sort(refused.begin(), refused.end());
    const std::vector<QString> names = ChangeElementNames(changesSent_);
    for (const std::size_t i : refused) {
        const QString reason = answer.HasList ? reasons[i] : Translate("the server did not say which were applied");
        LogError(Translate("The server did not apply the change of %1: %2. It is kept until it is edited again.")
                     .arg(i < names.size() ? names[i] : QString::number(i), reason));
    }
}

}  // namespace mervalo
