#include "serverlink/ClientHandleThread.h"

#include "common/CaughtError.h"
#include "common/DateTime.h"
#include "common/StatusLog.h"
#include "common/Translate.h"
#include "common/Version.h"
#include "model/MainDBParamsV4.h"
#include "model/MainDefinitionsXml.h"
#include "model/TypeXMLstor.h"
#include "model/UnitV4.h"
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
#include <memory>
#include <set>
#include <limits>
#include <optional>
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

// The reason the server gives for an edit made on what another terminal changed since.
constexpr const char *kChangedMeanwhile = "changed meanwhile on another terminal";

// The element at position index of a changes document (none when there is no such).
pugi::xml_node ElementAt(const pugi::xml_document &doc, std::size_t index) {
    for (pugi::xml_node e : doc.document_element().children())
        if (e.type() == pugi::node_element && index-- == 0) return e;
    return {};
}

// The name the object of a change element has in the model; an element carries it only when
// it changes it.
QString ModelName(const TMainDBParamsV4 &root, const pugi::xml_node &element) {
    const std::string_view kind = element.name();
    const TUnitV4 *unit = root.Units.FindUnit(element.attribute(kind == "Phdev" ? "id" : "parID").as_int(-1));
    if (!unit) return {};
    if (kind == "Phdev") return unit->Name;
    const std::int32_t reg = element.attribute("IDReg").as_int(-1);
    if (kind == "InUnit") {
        const TInUnitV4 *ch = unit->FindInUnitByRegId(reg);
        return ch ? ch->Name : QString();
    }
    const TOutUnitV4 *out = unit->FindOutUnitByRegId(reg);
    return out ? out->Name : QString();
}

// How an operator knows each element of a batch: its kind, id and name.
std::vector<QString> ChangeElementNames(const TMainDBParamsV4 &root, const TConfigOutbox::Batch &batch) {
    std::vector<QString> names;
    pugi::xml_document doc;
    doc.load_buffer(batch.Document.data(), batch.Document.size(), pugi::parse_default, pugi::encoding_utf8);
    for (pugi::xml_node element : doc.document_element().children()) {
        if (element.type() != pugi::node_element) continue;
        const QString name = element.attribute("name") ? QString::fromUtf8(element.attribute("name").value())
                                                       : ModelName(root, element);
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

// Role names as the status log shows them.
const char *const kRoleNames[] = {TranslateLater("viewer"), TranslateLater("operator"), TranslateLater("engineer")};

// The credentials block of the log-on: a 16-bit length and the UTF-8 bytes, for the user name
// and then the password.
void PutCredential(TFrameBuffer &frame, const QString &text) {
    QByteArray bytes = text.toUtf8();
    const auto n = static_cast<std::uint16_t>(std::min<qsizetype>(bytes.size(), 0xFFFF));
    frame.PutU16(n);
    frame.PutBytes(bytes.constData(), n);
    std::fill(bytes.begin(), bytes.end(), '\0');
}

}  // namespace

QString LogonRefusalText(std::uint32_t outcome) {
    switch (outcome) {
    case kLogonWrongCredentials:
        return Translate("Wrong user name or password");
    case kLogonPlainPassword:
        return Translate("The server takes no password over an unencrypted connection from this computer.");
    case kLogonTryLater:
        return Translate("Too many failed log-ons from this computer; try again later.");
    default:
        return {};
    }
}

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
    // Wakes the wait for a frame, and a read in progress; the thread then sees the mark and ends.
    wake_.Set();
    if (connection_) connection_->Disconnect();
    if (thread_.joinable()) thread_.join();
}

void TClientHandleThread::Execute() {
    series_->SetWake(&wake_);
    if (root_) root_->MainDB.Changes().SetWake(&wake_);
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
    if (root_) root_->MainDB.Changes().DropWake(&wake_);
    seriesAnswer_.Close();
    series_->Close();
    running_ = false;
}

void TClientHandleThread::Pass() {
    passes_.fetch_add(1, std::memory_order_relaxed);
    // Cleared before looking, so whatever is asked for after the look ends the wait below.
    wake_.Clear();
    SendDue();
    if (terminate_ || !connection_->Connected()) return;
    if (connection_->WaitReadableOrWoken(NextDueMs(), wake_.Fd()) != TTcpConnection::TWaitResult::Readable) return;
    if (ReadFrame(*connection_, receive_)) HandleFrame();
}

void TClientHandleThread::SendDue() {
    const std::uint8_t phase = phase_;
    const std::int64_t now = TickMs();
    if (phase != lastSentPhase_ || now - lastSendTick_ > repeatMs_) {
        SendPhaseRequest();
        lastSentPhase_ = phase;
        lastSendTick_ = now;
    }
    SendSeriesRequest();
    SendConfigChanges();
}

int TClientHandleThread::NextDueMs() const {
    std::optional<std::int64_t> due;
    const auto earlier = [&due](std::int64_t tick) { due = due ? std::min(*due, tick) : tick; };
    switch (phase_.load()) {
    case phLogon:
    case phTypes:
    case phMainDefinitions:
    case phSubscribe:
        earlier(lastSendTick_ + repeatMs_ + 1);  // the request goes out again
        break;
    default:
        break;
    }
    if (changesAwaited_) earlier(changesSentTick_ + repeatMs_ + 1);
    if (const std::optional<std::int64_t> series = seriesAnswer_.DueTick(repeatMs_)) earlier(*series);
    if (!due) return -1;
    return static_cast<int>(std::clamp<std::int64_t>(*due - TickMs(), 0, std::numeric_limits<int>::max()));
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
        if (!credentials_.User.isEmpty()) {
            PutCredential(send_, credentials_.User);
            PutCredential(send_, credentials_.Password);
            WriteFrame(*connection_, send_);
            // The password does not stay in the send buffer.
            std::fill(send_.Payload(), send_.Payload() + send_.Length(), static_cast<unsigned char>(0));
            return;
        }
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
    case kFrameConfigPush:
        if (root_) HandleConfigPush();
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
    const std::uint32_t outcome = GetLE<std::uint32_t>(p + 8);
    const std::uint32_t second = GetLE<std::uint32_t>(p + 12);
    if (outcome == kLogonAccepted && second == 0) {
        // Servers that know no roles send 0 there: an anonymous viewer.
        const TServerRole role = p[0] <= 3 ? static_cast<TServerRole>(p[0]) : TServerRole::Anonymous;
        role_ = role;
        logonOutcome_ = kLogonAccepted;
        if (role == TServerRole::Anonymous)
            Log(Translate("Logged on"));
        else
            Log(Translate("Logged on as %1 (%2)")
                    .arg(credentials_.User, Translate(kRoleNames[static_cast<int>(role) - 1])));
        phase_ = phTypes;
        return;
    }
    role_ = TServerRole::Anonymous;
    logonOutcome_ = second == 0 ? outcome : ~0u;
    const QString refusal = LogonRefusalText(logonOutcome_);
    LogError(refusal.isEmpty() ? Translate("Wrong protocol version.") : refusal);
    phase_ = phLogonRefused;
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
    // What the server has is what edits are measured against from now on.
    root_->MainDB.Changes().SetServerView(served.toStdString());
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
                Log(TranslatePlural("%1 local configuration change laid over the main definitions.",
                                    "%1 local configuration changes laid over the main definitions.", result.Applied)
                        .arg(result.Applied));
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
        LogError(TranslatePlural("Current values frame with %1 record refused: at most %2 records per frame.",
                                 "Current values frame with %1 records refused: at most %2 records per frame.",
                                 static_cast<long>(count))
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
    if (batch.Elements() == 0) {
        // Edits that change nothing of what the server has: settled here.
        root_->MainDB.ConfirmChanges(batch);
        return;
    }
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

std::vector<std::size_t> TClientHandleThread::ReloadConflicts(const std::vector<std::size_t> &refused,
                                                              const std::vector<QString> &reasons) {
    std::vector<std::size_t> reloaded;
    pugi::xml_document doc;
    if (!doc.load_buffer(changesSent_.Document.data(), changesSent_.Document.size(), pugi::parse_default,
                         pugi::encoding_utf8))
        return reloaded;
    for (const std::size_t i : refused) {
        if (i >= reasons.size() || !reasons[i].contains(QLatin1String(kChangedMeanwhile)) ||
            i >= changesSent_.Owners.size())
            continue;
        const pugi::xml_node element = ElementAt(doc, i);
        const TConfigOutbox::Key key = changesSent_.Sent[changesSent_.Owners[i]].first;
        if (!element || key.first == TConfigOutbox::NewUnit) continue;
        root_->MainDB.DiscardChange(key);
        const std::string server = root_->MainDB.Changes().ServerElement(element);
        pugi::xml_document shown;
        if (!server.empty() && shown.load_buffer(server.data(), server.size(), pugi::parse_default, pugi::encoding_utf8))
            ApplyChangeElement(*root_, shown.first_child(), {});
        reloaded.push_back(i);
    }
    return reloaded;
}

void TClientHandleThread::HandleConfigPush() {
    // Before the main definitions are loaded, they hold what was pushed already.
    if (phase_ < phSubscribe || phase_ == phLogonRefused) return;
    std::unique_ptr<TXmlSource> source;
    try {
        source = std::make_unique<TXmlSource>(PayloadBytes(receive_));
        source->RequireRoot(kChangesRoot);
    } catch (const std::exception &e) {
        LogError(Translate("Malformed configuration changes of another terminal ignored: %1").arg(QString::fromUtf8(e.what())));
        return;
    }
    TConfigOutbox &box = root_->MainDB.Changes();
    int applied = 0;
    std::set<std::string> keep;
    for (pugi::xml_node e : source->Root().children()) {
        if (e.type() != pugi::node_element || !box.TakePushed(e, keep)) continue;
        if (ApplyChangeElement(*root_, e, keep)) ++applied;
    }
    if (applied == 0) return;
    Log(Translate("Configuration changes of another terminal applied (%1).").arg(applied));
    if (MainWindowPort *port = port_ ? port_ : MainPort()) port->DefinitionsLoaded(root_);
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
    // A server that lets no change of this connection through refuses each element for the same
    // reason, its role; one that judges the elements names each one's own fault.
    const bool oneReason = std::all_of(answer.Refused.begin(), answer.Refused.end(), [&](const auto &r) {
        return r.Reason == answer.Refused.front().Reason;
    });
    if (answer.HasList && answer.Applied == 0 && !answer.Refused.empty() && oneReason &&
        role_ != TServerRole::Engineer) {
        ChangesNotPermitted(QString::fromUtf8(answer.Refused.front().Reason));
        return;
    }
    root_->MainDB.Changes().Accepted(changesSent_, refused);
    std::vector<std::string> refusals(sent);
    for (std::size_t i = 0; i < sent; ++i) refusals[i] = reasons[i].toStdString();
    root_->MainDB.SettleChanges(changesSent_, refused, refusals);
    if (answer.Applied > 0 || refused.empty())
        Log(TranslatePlural("Configuration change stored on the server (%1).",
                            "Configuration changes stored on the server (%1).", answer.Applied)
                .arg(answer.Applied));
    if (refused.empty()) return;
    std::sort(refused.begin(), refused.end());
    const std::vector<QString> names = ChangeElementNames(*root_, changesSent_);
    const std::vector<std::size_t> reloaded = answer.HasList ? ReloadConflicts(refused, reasons) : std::vector<std::size_t>{};
    for (const std::size_t i : reloaded) {
        const QString text = Translate("The change of %1 was refused: it was changed meanwhile on another terminal. "
                                       "It is shown again as the server has it.")
                                 .arg(i < names.size() ? names[i] : QString::number(i));
        LogError(text);
        // The devices page shows it too, until the operator has read it.
        root_->MainDB.Changes().AddNotice(text.toStdString());
    }
    if (!reloaded.empty())
        if (MainWindowPort *port = port_ ? port_ : MainPort()) port->DefinitionsLoaded(root_);
    for (const std::size_t i : refused) {
        if (std::find(reloaded.begin(), reloaded.end(), i) != reloaded.end()) continue;
        const QString reason = answer.HasList ? reasons[i] : Translate("the server did not say which were applied");
        LogError(Translate("The server did not apply the change of %1: %2. It is kept until it is edited again.")
                     .arg(i < names.size() ? names[i] : QString::number(i), reason));
    }
}

void TClientHandleThread::ChangesNotPermitted(const QString &reason) {
    // The server decides who may change what: an edit it will never take from this connection
    // is not kept, and the installation is loaded again as the server has it.
    root_->MainDB.ConfirmChanges(changesSent_);
    const QString text = Translate("The server refused the configuration change: %1").arg(reason);
    LogError(text);
    if (MainWindowPort *port = port_ ? port_ : MainPort()) port->ConfigChangesRefused(text);
    phase_ = phMainDefinitions;
}

}  // namespace mervalo
