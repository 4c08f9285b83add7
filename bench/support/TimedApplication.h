#pragma once
// What the GUI benchmarks share: the figure line and an application that adds up the time the
// GUI thread spends handling events.

#include <QApplication>
#include <chrono>
#include <cstdint>
#include <cstdio>

namespace mervalo::bench {

inline std::int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

inline void Figure(const char *name, double value, const char *unit) {
    std::printf("figure: %s %.6g %s\n", name, value, unit);
    std::fflush(stdout);
}

// Times every event the GUI thread handles at the outermost level.
class TimedApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject *receiver, QEvent *event) override {
        if (depth_++ > 0) {
            const bool r = QApplication::notify(receiver, event);
            --depth_;
            return r;
        }
        const std::int64_t t0 = NowNs();
        const bool r = QApplication::notify(receiver, event);
        busyNs_ += NowNs() - t0;
        --depth_;
        return r;
    }
    std::int64_t BusyNs() const { return busyNs_; }

private:
    int depth_ = 0;
    std::int64_t busyNs_ = 0;
};

}  // namespace mervalo::bench
