/*
 * Keeps the process-wide port in an atomic pointer that any thread may set or read.
 */
#include "ports/MainWindowPort.h"

#include <atomic>

namespace mervalo {

namespace {
std::atomic<MainWindowPort *> g_port{nullptr};
}

MainWindowPort *MainPort() { return g_port.load(); }
void SetMainPort(MainWindowPort *port) { g_port.store(port); }

}  // namespace mervalo
