/*
 * Loads the Modbus RTU library with dlopen, looks up a fixed list of entry points by name, and
 * makes every transaction through those function pointers on the connection handle that Open fills
 * in. The library is dropped as a whole when any name the program calls is missing, so library_ is
 * either fully usable or null. Open records the errno of a failed opening for OpenProblem and
 * HeldElsewhere. Optional entry points (setCharSpace, setMBquietTime, getMBdiscarded,
 * getMBlineError) are checked with Entry before each call and skipped when absent.
 */
#include "acquisition/MBMaster.h"

#include "common/ProgramFiles.h"
#include "common/StatusLog.h"
#include "common/Translate.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <dlfcn.h>

namespace mervalo {

namespace {

// The position of each name fixes its slot in entries_; Entry finds a slot by comparing names, so
// this order and entries_ must stay in step.
constexpr std::array<const char *, TMBMasterRTU::kBoundNames> kNames = {
    "OpenModBusRTUMaster",  "CloseModBusRTUMaster",    "setCOMSpeed",          "setCharSpace",
    "SetMBTimeouts",        "SetMBnoRetry",            "AskForHoldRegisters",  "AskForInputRegisters",
    "WriteSingleRegister",  "GetHoldRegisters",        "GetEventID",           "GetEvent",
    "AskForWaitHoldRegisters", "WriteWaitSingleRegister", "WriteWaitMultiRegisters", "GetAskStatus",
    "GetExceptionCode",     "CRC_Count",               "setMBquietTime",       "getMBdiscarded",
    "getMBlineError",
};

// The names the program calls; without any one of them the library is not used.
constexpr const char *kCalled[] = {
    "OpenModBusRTUMaster", "CloseModBusRTUMaster",    "setCOMSpeed",         "SetMBTimeouts",
    "SetMBnoRetry",        "AskForWaitHoldRegisters", "WriteSingleRegister", "WriteWaitSingleRegister",
};

}  // namespace

const std::array<const char *, TMBMasterRTU::kBoundNames> &TMBMasterRTU::BoundNames() { return kNames; }

QString TMBMasterRTU::DefaultLibraryPath() {
    return ModbusLibraryFile();
}

TMBMasterRTU::TMBMasterRTU() : TMBMasterRTU(DefaultLibraryPath()) {}

TMBMasterRTU::TMBMasterRTU(const QString &libraryPath) { Load(libraryPath); }

TMBMasterRTU::~TMBMasterRTU() {
    Close();
    if (library_) dlclose(library_);
}

// RTLD_NOW resolves the library's symbols when it loads, and RTLD_LOCAL keeps them out of the
// global namespace. Names the library lacks stay null in entries_.
void TMBMasterRTU::Load(const QString &path) {
    void *lib = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!lib) return;
    for (std::size_t i = 0; i < kNames.size(); ++i) entries_[i] = dlsym(lib, kNames[i]);
    for (const char *name : kCalled) {
        if (!Entry(name)) {
            LogError(Translate("The Modbus library %1 lacks the entry point \"%2\" and is not used.")
                         .arg(QDir::toNativeSeparators(path), QString::fromLatin1(name)));
            // Clearing every slot makes IsBound report false for all names once the library is
            // rejected.
            entries_.fill(nullptr);
            dlclose(lib);
            return;
        }
    }
    library_ = lib;
}

// Linear, case-sensitive search; a name outside kNames gives nullptr, just like one the library
// lacks.
void *TMBMasterRTU::Entry(const char *name) const {
    for (std::size_t i = 0; i < kNames.size(); ++i)
        if (std::strcmp(kNames[i], name) == 0) return entries_[i];
    return nullptr;
}

bool TMBMasterRTU::IsBound(const char *name) const { return Entry(name) != nullptr; }

// An open port returns true without reopening. openError_ is set to kNoLibrary first, so a missing
// library reads as such. errno is cleared so that the value read after a failed call (any result
// but 1) comes from that opening.
bool TMBMasterRTU::Open(const QString &portName) {
    if (opened_) return true;
    openError_ = kNoLibrary;
    if (!library_) return false;
    const QByteArray name = QFile::encodeName(portName);
    errno = 0;
    if (Bound<OpenFn>("OpenModBusRTUMaster")(&handle_, name.constData()) != 1) {
        openError_ = errno;
        return false;
    }
    openError_ = 0;
    opened_ = true;
    return true;
}

// EBUSY gets extra text for the operator; another positive errno gives the system's text, and 0
// (the library failed without setting errno) gives "unknown reason".
QString TMBMasterRTU::OpenProblem() const {
    if (openError_ == kNoLibrary) return Translate("the Modbus library could not be loaded");
    if (openError_ == EBUSY)
        return Translate("%1; another program holds this line").arg(qt_error_string(openError_));
    return openError_ > 0 ? qt_error_string(openError_) : Translate("unknown reason");
}

bool TMBMasterRTU::HeldElsewhere() const { return openError_ == EBUSY; }

// Also called from the destructor whether or not the port was opened; opened_ is cleared only when
// the library returns 1.
bool TMBMasterRTU::Close() {
    if (!library_) return false;
    if (Bound<CloseFn>("CloseModBusRTUMaster")(&handle_) != 1) return false;
    opened_ = false;
    return true;
}

// Above 19200 baud, 1.75 ms is turned into characters by rounding up: 38400 baud gives (6720000 +
// 999999) / 1000000 = 7, and 115200 baud gives 21.
int TMBMasterRTU::FrameGapChars(int baud) {
    if (baud <= kFixedGapAboveBaud) return 4;  // 3.5 characters, in whole characters
    // Above 19200 baud the silence is a fixed 1.75 ms, however short a character is.
    return static_cast<int>((static_cast<std::int64_t>(baud) * 175 + 999999) / 1000000);
}

int TMBMasterRTU::SetSpeed(int baud) {
    if (!opened_) return -1;
    const int r = Bound<IntFn>("setCOMSpeed")(handle_, baud);
    // The library's own gap of 10 characters costs a quarter of the line's time at 9600 baud
    // and stays below the devices' 1.75 ms at high speeds, where they would take our request
    // for the tail of the last answer.
    if (r == 0 && Entry("setCharSpace")) Bound<IntFn>("setCharSpace")(handle_, FrameGapChars(baud));
    return r;
}

void TMBMasterRTU::SetTimeouts(int ms) {
    if (opened_) Bound<IntFn>("SetMBTimeouts")(handle_, ms);
}

void TMBMasterRTU::SetRetries(int attempts) {
    if (opened_) Bound<IntFn>("SetMBnoRetry")(handle_, attempts);
}

void TMBMasterRTU::SetQuietTime(int ms) {
    if (opened_ && Entry("setMBquietTime")) Bound<IntFn>("setMBquietTime")(handle_, ms);
}

std::int64_t TMBMasterRTU::Discarded() const {
    if (!opened_ || !Entry("getMBdiscarded")) return -1;
    return Bound<CountFn>("getMBdiscarded")(handle_);
}

int TMBMasterRTU::LineError() const {
    if (!opened_ || !Entry("getMBlineError")) return 0;
    return Bound<ConstIntFn>("getMBlineError")(handle_);
}

// The library takes the count before the destination buffer; dest must hold count registers.
int TMBMasterRTU::ReadRegisters(std::uint8_t slave, std::uint16_t first, std::uint16_t *dest, std::uint16_t count) {
    if (!opened_) return 0;
    return Bound<ReadFn>("AskForWaitHoldRegisters")(handle_, slave, first, count, dest);
}

int TMBMasterRTU::WriteSingle(std::uint8_t slave, std::uint16_t reg, std::uint16_t value) {
    if (!opened_) return 0;
    return Bound<WriteFn>("WriteSingleRegister")(handle_, slave, reg, value);
}

int TMBMasterRTU::WriteSingleWait(std::uint8_t slave, std::uint16_t reg, std::uint16_t value) {
    if (!opened_) return 0;
    return Bound<WriteFn>("WriteWaitSingleRegister")(handle_, slave, reg, value);
}

// Statuses 0-9 index the table, and any other value gives "MBSTAT_UNKNOWN" after upper-casing;
// status 5 gives "MBASK_TIMEOUT".
QString TMBMasterRTU::StatusName(int status) {
    static const char *const names[] = {
        "mbASK_notExist", "mbASK_pending", "mbASK_processing", "mbASK_retry",    "mbASK_done",
        "mbASK_timeout",  "mbASK_error",   "mbANS_crcError",   "mbANS_ok",       "mbANS_exception",
    };
    const char *name = status >= 0 && status < 10 ? names[status] : "mbStat_Unknown";
    return QString::fromLatin1(name).toUpper();
}

}  // namespace mervalo
