#pragma once
// What the main window asks of the frames that later subsystems provide. The main window
// routes its messages to these; a frame that is not built yet is simply absent (null).
// All calls arrive on the GUI thread, and none may wait for a worker thread.

#include "ports/MainWindowPort.h"

#include <QString>
#include <cstdint>
#include <functional>

class QWidget;

namespace mervalo {

class TMainDBParamsV4;
class TcurrMeasList;
class IVisualFrame;
// The workers the frames keep (WM_REGISTER_OBJECT kinds 2 to 4); their own subsystems define them.
class TMeasureLog;
class TCurrChartThr;
class TReportThr;

// Every frame that keeps the configuration root.
class IRootFrame {
public:
    virtual ~IRootFrame() = default;
    virtual void SetRoot(TMainDBParamsV4 *root) = 0;
};

// "Current measurement" page (with the visualisation tab inside).
class ICurrentFrame : public IRootFrame {
public:
    virtual void ReloadUnits() = 0;
    virtual void ReloadGroups() = 0;
    virtual void SetCurrThread(TCurrChartThr *thread) = 0;  // WM_REGISTER_OBJECT kind 3
    virtual void Progress(std::uint32_t code) = 0;
    virtual void NewErrorRow() = 0;
    virtual void CurrentTable(TWParam wParam, TLParam lParam) = 0;
    virtual void SetDontShowErrors(bool on) = 0;
    virtual bool DontShowErrors() const = 0;
    virtual void SelectTablePage() = 0;                // "Table"
    virtual bool VisualisationPageActive() const = 0;  // the visualisation tab is on top
    // Called when another of its tabs comes on top.
    virtual void SetPageChangeHandler(std::function<void()> handler) = 0;
    // The server connection was lost (values shown are stale) or runs again.
    virtual void SetConnectionLost(bool lost) { (void)lost; }
    // The main window hands in the visualisation frame for the "Zentrovis" tab; the page passes
    // on the root, its rows and the connection state.
    virtual void HostVisualFrame(QWidget *frame, IVisualFrame *iface) {
        (void)frame;
        (void)iface;
    }
};

// "Reports" page.
class IReportFrame : public IRootFrame {
public:
    virtual void ReloadUnits() = 0;
    virtual void ReloadGroups() = 0;
    virtual void SetReportThread(TReportThr *thread) = 0;  // kind 4
    virtual void Progress(std::uint32_t code) = 0;
    virtual void SelectTablePage() = 0;  // "ShowTableSheet"
};

// "Groups" configuration page.
class IGroupFrame : public IRootFrame {
public:
    virtual void ReloadUnits() = 0;
    virtual void ReloadGroups() = 0;
};

// "Devices" configuration page, including the channel settings it hosts.
class IDevConfFrame : public IRootFrame {
public:
    virtual void Init() = 0;
    virtual void ReloadUnits() = 0;
    virtual void SetMeasureLog(TMeasureLog *log) = 0;  // kind 2
    virtual void SetAdvancedMode(bool on) = 0;   // and repaint its property trees
    virtual void SetDataLoggerText(const QString &text) = 0;
    // The channel settings' unsaved changes.
    virtual bool ChannelSettingsChanged() const = 0;
    virtual void ApplyChannelSettings() = 0;
    virtual void RevertChannelSettings() = 0;
    virtual void ClearChannelSettingsChanged() = 0;
    // The server refused an edit made on this page: the text says why.
    virtual void ShowChangesRefused(const QString &text) { (void)text; }
};

// "Settings" configuration page.
class ISettingsFrame : public IRootFrame {
public:
    virtual void Init() = 0;
    virtual void Reload() = 0;  // WM_SETTINGS_LOADED
    virtual bool Changed() const = 0;
    virtual void Apply() = 0;
    virtual void Revert() = 0;
    virtual void ClearChanged() = 0;
    virtual void SetAdvancedMode(bool on) = 0;
    virtual void SetMeasureLog(TMeasureLog *) {}  // kind 2: re-read rasters and restart on Apply
};

// "Alarms" configuration page.
class IAlarmFrame : public IRootFrame {};

// The device installation form (a window of its own), as the main window sees it; what the
// installation logic asks of the same form is IInstallForm of the acquisition.
class IInstallWindow : public IRootFrame {
public:
    virtual void SetFoundUnits(TMainDBParamsV4 *root) = 0;  // WM_INSTALL_LIST_CHANGED
    virtual void ShowForm() = 0;
    virtual void HideForm() = 0;
};

// The visualisation frame on the current-measurement page.
class IVisualFrame : public IRootFrame {
public:
    // The current-values rows (none while the refresh thread is gone).
    virtual void SetRowSource(const TcurrMeasList *rows) = 0;
    // Rows changed since the frame last looked (the current page passes the worker's news on).
    virtual void RowsChanged() = 0;
    // Values are stale while the server connection is lost.
    virtual void SetStale(bool stale) = 0;
    virtual void SetAdvancedMode(bool on) = 0;
    virtual void BecameVisible() = 0;
    virtual void ShowFrame() = 0;  // also re-arranges its tool bars
    virtual void HideFrame() = 0;
    // Asked before the program closes: false keeps it open (the operator cancelled saving the
    // plan's unsaved edits).
    virtual bool MayClose() { return true; }
};

}  // namespace mervalo
