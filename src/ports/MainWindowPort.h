#pragma once
// The main window's message table as seen by worker threads. Workers never touch widgets:
// they send one of these messages and the GUI thread hands it to the frame that owns the
// matter. Send blocks until the GUI thread has handled the message; Post returns at once
// (the group tree's edit handler, and the refresh thread's news of changed values). Whoever handles a message on the GUI thread
// must never wait for a worker, or a blocking send in both directions deadlocks.

#include <QString>
#include <cstdint>

namespace mervalo {

class TMainDBParamsV4;
class TMeasureLog;
class TCurrChartThr;
class TReportThr;

// Numbers are the application message range the peers and logs of this program know.
enum TMainMessage : std::uint32_t {
    WM_UNITS_RELOADED = 0x8064,        // wParam: configuration root
    WM_INSTALL_LIST_CHANGED = 0x8065,  // wParam: configuration root
    WM_GROUPS_CHANGED = 0x8066,        // no parameters
    WM_PAGE_NOTIFY = 0x8067,           // wParam: code (ignored by the main window)
    WM_SHOW_COMMAND = 0x8068,          // wParam: TShowCommand
    WM_WORKER_PROGRESS = 0x8069,       // wParam: progress code, high 16 bits pick the frame
    WM_NEW_ERROR_ROW = 0x806A,         // no parameters
    WM_REGISTER_OBJECT = 0x806B,       // wParam: TRegisterKind, lParam: the object
    WM_CURRENT_TABLE = 0x806C,         // parameters belong to the current-values table
    WM_DATA_LOGGER_INFO = 0x806D,      // no parameters
    WM_DEFINITIONS_LOADED = 0x806E,    // wParam: configuration root
    WM_SETTINGS_LOADED = 0x806F,       // wParam: configuration root
    WM_CONNECTION_STATE = 0x8070,      // lParam: TConnectionNews, valid during the send
    WM_CHANGES_REFUSED = 0x8071,       // lParam: QString, the server's reason, valid during the send
};

// What the logic thread tells the main window about its server connection.
enum class TConnectionEvent : int {
    Connected = 0,  // a connection to ServerPath came up (first log-on or a reconnection)
    Lost = 1,       // lost at LostAtMs; values shown are stale until Restored
    Restored = 2,   // the conversation runs again after a loss
};

struct TConnectionNews {
    TConnectionEvent Event = TConnectionEvent::Connected;
    QString ServerPath;
    qint64 LostAtMs = 0;  // milliseconds since the epoch, local clock
};

enum class TShowCommand : int {
    ShowMain = 1,
    HideMain = 2,
    ShowInstall = 3,
    HideInstall = 4,
    ShowSplash = 5,
    HideSplash = 6,
    Terminate = 7,
    ShowVisual = 9,
    HideVisual = 10,
};

enum class TRegisterKind : int {
    ConfigRoot = 1,    // TMainDBParamsV4
    MeasureLog = 2,    // the measurement log supervisor
    CurrThread = 3,    // the current-values refresh thread
    ReportThread = 4,  // the report thread
};

// High 16 bits of a WM_WORKER_PROGRESS code.
inline constexpr std::uint32_t kProgressReportFrame = 1;
inline constexpr std::uint32_t kProgressCurrentFrame = 2;

using TWParam = std::uintptr_t;
using TLParam = std::intptr_t;

// wParam of WM_CURRENT_TABLE: the row list is handed over (lParam the list) or withdrawn
// (lParam 0); the row count changed (lParam -1); values changed since the page last looked
// (posted, lParam 0; one waits at most, however many values came).
inline constexpr TWParam kCurrentTableList = 0;
inline constexpr TWParam kCurrentTableRows = 1;
inline constexpr TWParam kCurrentTableChanged = 2;

class MainWindowPort {
public:
    virtual ~MainWindowPort() = default;

    // Returns after the GUI thread handled the message (at once when called on it).
    virtual void Send(TMainMessage msg, TWParam wParam, TLParam lParam) = 0;
    // Queues the message and returns.
    virtual void Post(TMainMessage msg, TWParam wParam, TLParam lParam) = 0;

    // Typed forms of the table's rows.
    void UnitsReloaded(TMainDBParamsV4 *root) { Send(WM_UNITS_RELOADED, ToW(root), 0); }
    void InstallListChanged(TMainDBParamsV4 *root) { Send(WM_INSTALL_LIST_CHANGED, ToW(root), 0); }
    void GroupsChanged() { Send(WM_GROUPS_CHANGED, 0, 0); }
    void PostGroupsChanged() { Post(WM_GROUPS_CHANGED, 0, 0); }
    void PageNotify(int code) { Send(WM_PAGE_NOTIFY, static_cast<TWParam>(code), 0); }
    void ShowCommand(TShowCommand cmd) { Send(WM_SHOW_COMMAND, static_cast<TWParam>(cmd), 0); }
    void WorkerProgress(std::uint32_t code) { Send(WM_WORKER_PROGRESS, code, 0); }
    void NewErrorRow() { Send(WM_NEW_ERROR_ROW, 0, 0); }
    void RegisterObject(TRegisterKind kind, void *object) {
        Send(WM_REGISTER_OBJECT, static_cast<TWParam>(kind), reinterpret_cast<TLParam>(object));
    }
    void RegisterRoot(TMainDBParamsV4 *root) { RegisterObject(TRegisterKind::ConfigRoot, root); }
    void RegisterMeasureLog(TMeasureLog *log) { RegisterObject(TRegisterKind::MeasureLog, log); }
    void RegisterCurrThread(TCurrChartThr *thread) { RegisterObject(TRegisterKind::CurrThread, thread); }
    void RegisterReportThread(TReportThr *thread) { RegisterObject(TRegisterKind::ReportThread, thread); }
    void CurrentTable(TWParam wParam, TLParam lParam) { Send(WM_CURRENT_TABLE, wParam, lParam); }
    void PostCurrentChanged() { Post(WM_CURRENT_TABLE, kCurrentTableChanged, 0); }
    void DataLoggerInfo() { Send(WM_DATA_LOGGER_INFO, 0, 0); }
    void DefinitionsLoaded(TMainDBParamsV4 *root) { Send(WM_DEFINITIONS_LOADED, ToW(root), 0); }
    void SettingsLoaded(TMainDBParamsV4 *root) { Send(WM_SETTINGS_LOADED, ToW(root), 0); }
    void ConnectionState(const TConnectionNews &news) {
        Send(WM_CONNECTION_STATE, 0, reinterpret_cast<TLParam>(&news));
    }

    // The server refused configuration changes of this connection (its role may not make them).
    void ConfigChangesRefused(const QString &text) { Send(WM_CHANGES_REFUSED, 0, reinterpret_cast<TLParam>(&text)); }

    static TWParam ToW(const void *p) { return reinterpret_cast<TWParam>(p); }
    template <class T>
    static T *FromW(TWParam w) { return reinterpret_cast<T *>(w); }
    template <class T>
    static T *FromL(TLParam l) { return reinterpret_cast<T *>(l); }
};

// The process-wide port: the main program sets it before any worker starts (tests set a
// recording one). Null until then; workers given a port explicitly should prefer that one.
MainWindowPort *MainPort();
void SetMainPort(MainWindowPort *port);

}  // namespace mervalo
