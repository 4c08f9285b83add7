#pragma once
// The current page as the terminal builds it: a main window with the current frame, its Qt
// port, a configuration root with one unit of four channels and three groups, and a refresh
// thread that talks to the window through a port that also counts its progress codes.

#include "CurrentFixtures.h"
#include "current/CurrChartThr.h"
#include "current/ui/CurrTableModels.h"
#include "current/ui/currFrame.h"
#include "model/MainDBParamsV4.h"
#include "model/ValueFormat.h"
#include "serverlink/NewValueSink.h"
#include "shell/ui/Main_Form.h"
#include "shell/ui/QtMainWindowPort.h"
#include "support/GuiWait.h"
#include "support/MonthFiles.h"
#include "support/TestEnvironment.h"
#include "support/WaitUntil.h"

#include <QApplication>
#include <gtest/gtest.h>
#include <QTreeView>
#include <QTreeWidget>
#include <atomic>
#include <thread>
#include <map>
#include <memory>
#include <mutex>

namespace mervalo::test {

// Counts progress codes on the way to the window.
class CountingPort : public MainWindowPort {
public:
    explicit CountingPort(MainWindowPort &inner) : inner_(inner) {}
    void Send(TMainMessage msg, TWParam w, TLParam l) override {
        if (msg == WM_WORKER_PROGRESS) {
            std::lock_guard lock(mutex_);
            ++codes_[static_cast<std::uint32_t>(w)];
        }
        inner_.Send(msg, w, l);
    }
    void Post(TMainMessage msg, TWParam w, TLParam l) override {
        if (msg == WM_CURRENT_TABLE && w == kCurrentTableChanged) ++news_;
        inner_.Post(msg, w, l);
    }
    int Count(std::uint32_t code) const {
        std::lock_guard lock(mutex_);
        auto it = codes_.find(code);
        return it == codes_.end() ? 0 : it->second;
    }
    // The refresh thread's posted news of changed values.
    int News() const { return news_.load(); }

private:
    MainWindowPort &inner_;
    mutable std::mutex mutex_;
    std::map<std::uint32_t, int> codes_;
    std::atomic<int> news_{0};
};

// Keeps the GUI thread turning while it waits.
template <typename Condition>
bool Pump(Condition condition, int timeoutMs = 10000) {
    return PumpUntil(condition, timeoutMs);
}

class CurrentPage : public ::testing::Test {
protected:
    void SetUp() override {
        ClearSettings();
        SetDecimalSeparator(QLatin1Char('.'));
        unit = root.Units.AddUnit(AddMeterType(types, 1, 4), 1, 1);
        for (const auto &c : unit->InUnits()) {
            c->Min = 0;
            c->Max = 100;
        }
        for (const char *name : {"Boiler", "Tanks", "Meters"}) groups.push_back(root.Groups.AddGroup(QString::fromLatin1(name)));
        groups[0]->AddChannel(ch(0));
        groups[0]->AddChannel(ch(1));
        groups[1]->AddChannel(ch(2));
        groups[2]->AddChannel(ch(3));
        groups[2]->AddChannel(ch(0));
        frame = new TCurrentFrame;
        form.SetCurrentFrame(frame, frame);
        form.HandleMessage(WM_REGISTER_OBJECT, static_cast<TWParam>(TRegisterKind::ConfigRoot),
                           reinterpret_cast<TLParam>(&root));
        form.HandleMessage(WM_DEFINITIONS_LOADED, MainWindowPort::ToW(&root), 0);
    }
    void TearDown() override { StopThread(); }

    void StopThread() {
        if (thread) FreeOffGuiThread(thread);
    }

    TInUnitV4 *ch(int i) const { return unit->InUnits()[static_cast<std::size_t>(i)].get(); }

    // A running refresh thread, registered with the frame, its table built.
    void StartThread() {
        thread = std::make_unique<TCurrChartThr>(&root, &port, &hub);
        ASSERT_TRUE(Pump([&] { return frame->RefreshThread == thread.get(); }));
        ASSERT_TRUE(Pump([&] { return frame->TableModel->rowCount() == 4 && !frame->VST->isHidden(); }));
    }
    // A value as the receive thread hands it on.
    void Value(TInUnitV4 *c, TDateTime t, double v, std::int32_t status = 0) {
        Store(c, t, v, status);
        TNewValueHub::Batch(hub).NewValue(c, 0);
        Commit(c);
    }
    // Waits until the thread has nothing left to do and its messages were handled.
    bool Settle(std::uint32_t code, int count) {
        return Pump([&] {
            return counting.Count(code) >= count && thread->BusyWith() == TCurrChartThr::Idle;
        });
    }
    void SelectTreeNode(QTreeWidgetItem *node);

    QString dir = FreshBasesDir(QStringLiteral("currentpage"));
    TTypeListV4 types;
    TMainDBParamsV4 root{dir, types};
    TUnitV4 *unit = nullptr;
    std::vector<TGroup *> groups;
    TMainForm form;
    TCurrentFrame *frame = nullptr;
    QtMainWindowPort qtPort{form};
    CountingPort counting{qtPort};
    MainWindowPort &port = counting;
    TNewValueHub hub;
    std::unique_ptr<TCurrChartThr> thread;
};

}  // namespace mervalo::test
