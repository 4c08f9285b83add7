#pragma once
// The status-log frame along the bottom of the main window: the log of timestamped entries
// (a view over TStatusLog) and the status bar in which workers' status slots take turns
// every second. Appends and slot updates may come from any thread; they are handed to the
// GUI thread, which alone touches the widgets.

#include "common/StatusLog.h"

#include <QAbstractTableModel>
#include <QWidget>
#include <atomic>
#include <deque>

class QLabel;
class QProgressBar;
class QPushButton;
class QStatusBar;
class QTimer;
class QTreeView;

namespace mervalo {

class TStatusLogModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit TStatusLogModel(QObject *parent = nullptr);
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    // Takes in what the log changed since the last call (GUI thread): new lines are appended,
    // counted lines updated in place, lines the log dropped removed from the top.
    void Refresh();
    void SetCaptions(const QString &date, const QString &description);

private:
    std::deque<TLogEntry> rows_;  // consecutive line numbers, oldest first
    std::uint64_t revision_ = 0;
    QString dateCaption_, descriptionCaption_;
};

class TstatusLogFr : public QWidget, public StatusLogListener {
    Q_OBJECT
public:
    explicit TstatusLogFr(QWidget *parent = nullptr);
    ~TstatusLogFr() override;

    // Called by the main window once: tree height and translated captions.
    void Init();
    void ShowLog(bool show);  // the log list's WM_LOG_SHOW
    bool LogVisible() const;
    void LogBTClick();
    // The slot shown in the status bar, or null.
    const TStatusSlot *DisplayedSlot() const { return displayed_; }
    QString StatusText() const;
    // One tick of the rotation timer (also run by the timer every second).
    void Timer1Timer();

    QTreeView *AlarmLogVST = nullptr;
    QPushButton *LogBT = nullptr;
    QStatusBar *StatusBar = nullptr;
    QTimer *Timer1 = nullptr;
    QProgressBar *Gauge = nullptr;
    TStatusLogModel *Model = nullptr;

    // StatusLogListener, any thread.
    void EntryLogged(const TLogEntry &entry) override;
    void SlotUpdated(const TStatusSlot *slot) override;

private:
    void FlushEntries();
    void StatusSlot(const TStatusSlot *slot);  // WM_STATUS_SLOT
    void DisplaySlot(const TStatusSlot *slot);

    QLabel *panel1_ = nullptr;
    const TStatusSlot *displayed_ = nullptr;
    int rotationIndex_ = -1;
    std::atomic<bool> flushPending_{false};
    std::atomic<bool> showRequested_{false};
};

}  // namespace mervalo
