#pragma once
// What the logic thread needs of the workers it creates. The real TCP client, report thread,
// measurement log and current-values thread implement these (or are wrapped by an adapter);
// tests hand in fakes through TLogicFactories.

#include "ports/UserDialogs.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace mervalo {

class TMainDBParamsV4;
class TcmdParms;

// How far the conversation on a connection has come.
enum class TConversation {
    InProgress,  // logging on, loading the definitions, subscribing
    Refused,     // the server refused the log-on
    LogonRefused,  // the server refused the user name and password (or asks to wait): ask the operator
    Failed,      // the server's type or main definitions could not be loaded
    Running,     // current values arrive
};

class ILogicTcpClient {
public:
    virtual ~ILogicTcpClient() = default;
    // "host" or "host:port"; true once connected (the receive thread then runs the conversation).
    virtual bool Connect(const QString &path, int defaultPort) = 0;
    virtual bool IsConnected() const = 0;
    // Why the last Connect failed, with the address ("Cannot connect to ...: ...") or a server
    // certificate not to be trusted; empty when the client cannot tell.
    virtual QString ConnectError() const { return {}; }
    virtual TConversation Conversation() const { return TConversation::Running; }
    // Ends the receive thread and closes the connection; a later Connect starts afresh.
    virtual void Disconnect() {}
    // The credentials every later log-on sends, also after a lost connection.
    virtual void SetCredentials(const TLogonCredentials &credentials) { (void)credentials; }
    // Why the server refused the credentials (LogonRefused), as the operator reads it.
    virtual QString LogonRefusal() const { return {}; }
    // True when the client has itself logged that the server closed the connection (the logic
    // then logs no second line of its own).
    virtual bool CloseLogged() const { return false; }
    // Asked while a connection attempt waits for the peer; true gives the attempt up.
    virtual void SetCancelCheck(std::function<bool()> cancelled) { (void)cancelled; }
    // Freeing the client disconnects it; its receive thread ends by itself.
};

class ILogicReportThread {
public:
    virtual ~ILogicReportThread() = default;
    // Sets the terminate mark and wakes the thread.
    virtual void Stop() = 0;
    virtual void Wait() = 0;
};

// The live chart's worker, which the measurement log starts with its loop and ends with it.
class ILogicChartThread {
public:
    virtual ~ILogicChartThread() = default;
    // Sets the terminate mark and wakes the thread; Join waits for its end.
    virtual void Stop() = 0;
    virtual void Join() = 0;
};

class ILogicCurrThread {
public:
    virtual ~ILogicCurrThread() = default;
    // The installed units changed: rebuild the channel list.
    virtual void ReloadChannels() = 0;
    // The server connection was lost: the live chart marks the break.
    virtual void ConnectionLost() {}
    // Freeing it stops and joins the thread.
};

struct TDataLoggerInfo {
    bool Detected = false;
    int Major = 0;
    int Minor = 0;
    std::uint32_t MemorySize = 0;  // bytes
};

class ILogicModbusOpThread {
public:
    virtual ~ILogicModbusOpThread() = default;
    // The data-logger reader's findings, or nullopt when the thread has no reader.
    virtual std::optional<TDataLoggerInfo> DataLogger() const = 0;
};

class ILogicMeasureLog {
public:
    virtual ~ILogicMeasureLog() = default;
    // Not owned; the logic object frees the thread after the measurement log.
    virtual void SetCurrThread(ILogicCurrThread *thread) = 0;
    // 0 allows closing.
    virtual int ConfirmClose() = 0;
    // The supervision loop of state 12; returns when it is done.
    virtual void Supervise() = 0;
    // The system clock was changed.
    virtual void RecomputeTimeRaster() = 0;
    virtual ILogicModbusOpThread *ModbusOpThread() const = 0;
};

// How the logic thread builds its collaborators. An absent factory means the object is not
// available in this build: the matching step reports it the way a failure of that object would.
struct TLogicFactories {
    // Creates the empty type list and the configuration root from it and the parameters.
    // The root must stay valid until the process ends (windows keep raw references).
    std::function<std::shared_ptr<TMainDBParamsV4>(TcmdParms &params)> CreateRoot;
    std::function<std::unique_ptr<ILogicTcpClient>(TMainDBParamsV4 *root)> CreateTcpClient;
    std::function<std::unique_ptr<ILogicReportThread>(TMainDBParamsV4 *root)> CreateReportThread;
    // The measurement log and the operations thread run the line as the command line says.
    std::function<std::unique_ptr<ILogicMeasureLog>(TMainDBParamsV4 *root, const TcmdParms &params)> CreateMeasureLog;
    std::function<std::unique_ptr<ILogicCurrThread>(TMainDBParamsV4 *root)> CreateCurrThread;
    std::function<std::unique_ptr<ILogicModbusOpThread>(TMainDBParamsV4 *root, const TcmdParms &params)>
        CreateModbusOpThread;
    // Whether the root's "WasInstall" parameter is set (state 3).
    std::function<bool(TMainDBParamsV4 *root)> WasInstalled;
};

}  // namespace mervalo
