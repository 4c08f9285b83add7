#pragma once
// Runs a call on the GUI thread and hands its result back: directly when already there,
// otherwise as a blocking queued call (the caller waits; the GUI thread must not).

#include <QMetaObject>
#include <QObject>
#include <QThread>
#include <type_traits>

namespace mervalo {

template <class F>
auto RunOnGuiThread(QObject *context, F &&f) -> std::invoke_result_t<F> {
    using R = std::invoke_result_t<F>;
    if (QThread::currentThread() == context->thread()) return f();
    if constexpr (std::is_void_v<R>) {
        QMetaObject::invokeMethod(context, [&f] { f(); }, Qt::BlockingQueuedConnection);
    } else {
        R result{};
        QMetaObject::invokeMethod(context, [&f, &result] { result = f(); }, Qt::BlockingQueuedConnection);
        return result;
    }
}

}  // namespace mervalo
