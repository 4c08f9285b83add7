#pragma once
// The program's side of the Modbus RTU library: loads modbus.so at run time by path, binds
// its entry points by name and keeps the library's connection handle. No lock: the
// supervisor sets speed and time-outs right after opening, then only the operations thread
// runs transactions. Every call is synchronous and reaches the library only while the port
// is open.

#include <QObject>
#include <QString>

#include <array>
#include <cstdint>

namespace mervalo {

class TMBMasterRTU : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool Opened READ Opened)

public:
    // The names asked for, in binding order; the library exports only some of them.
    static constexpr std::size_t kBoundNames = 21;
    static const std::array<const char *, kBoundNames> &BoundNames();

    // Loads modbus.so from the program's own files (beside it in the build tree, else the
    // installed library folder).
    TMBMasterRTU();
    explicit TMBMasterRTU(const QString &libraryPath);
    ~TMBMasterRTU() override;

    static QString DefaultLibraryPath();

    // Library module handle; nullptr when the library could not be used.
    void *MBdllOpened() const { return library_; }
    void *Handle() const { return handle_; }
    bool Opened() const { return opened_; }
    // Whether the library offered the name (exact, case-sensitive).
    bool IsBound(const char *name) const;

    bool Open(const QString &portName);
    // Why the last Open failed, as the system says it ("No such file or directory").
    QString OpenProblem() const;
    // Whether the last Open failed because another program holds the line.
    bool HeldElsewhere() const;
    bool Close();
    // The library's result (0 = set); -1 while closed. A speed that is set also sets the gap
    // before every request to the line's frame silence.
    int SetSpeed(int baud);
    // The silence between frames in whole characters: 3.5 characters up to 19200 baud,
    // 1.75 ms above.
    static int FrameGapChars(int baud);
    static constexpr int kFixedGapAboveBaud = 19200;
    void SetTimeouts(int ms);
    void SetRetries(int attempts);
    // Silence the line must keep after a failed exchange before the next request; a
    // negative value follows the answer time-out. Ignored by a library without it.
    void SetQuietTime(int ms);
    // Bytes the library dropped while waiting for a quiet line; -1 when closed or unknown.
    std::int64_t Discarded() const;
    // The errno with which the line itself failed in the last transaction (the device went
    // away, say); 0 when it worked, while closed, and with a library that does not tell.
    int LineError() const;
    // Transaction statuses the program acts on; StatusName names them all.
    static constexpr int kDone = 4;
    static constexpr int kTimeout = 5;
    static constexpr int kOk = 8;
    static constexpr int kException = 9;
    // A write was taken: done, or ok as some libraries report it.
    static bool Succeeded(int status) { return status == kDone || status == kOk; }

    // Transaction status; 0 (nothing sent) while closed.
    int ReadRegisters(std::uint8_t slave, std::uint16_t first, std::uint16_t *dest, std::uint16_t count);
    int WriteSingle(std::uint8_t slave, std::uint16_t reg, std::uint16_t value);
    int WriteSingleWait(std::uint8_t slave, std::uint16_t reg, std::uint16_t value);

    // Upper-cased name of a transaction status.
    static QString StatusName(int status);

private:
    using OpenFn = int (*)(void **, const char *);
    using CloseFn = int (*)(void **);
    using IntFn = int (*)(void *, int);
    using ReadFn = int (*)(void *, std::uint8_t, std::uint16_t, std::uint16_t, std::uint16_t *);
    using WriteFn = int (*)(void *, std::uint8_t, std::uint16_t, std::uint16_t);
    using CountFn = std::int64_t (*)(const void *);
    using ConstIntFn = int (*)(const void *);

    void Load(const QString &path);
    void *Entry(const char *name) const;
    template <typename Fn>
    Fn Bound(const char *name) const {
        return reinterpret_cast<Fn>(Entry(name));
    }

    static constexpr int kNoLibrary = -1;

    void *library_ = nullptr;
    void *handle_ = nullptr;
    int openError_ = 0;  // errno of the last failed Open, kNoLibrary without a library
    bool opened_ = false;
    std::array<void *, kBoundNames> entries_{};
};

}  // namespace mervalo
