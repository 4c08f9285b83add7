// The exported entry points: connection lifecycle, the operations built on the engine,
// reading transaction records, and the report-slave-ID check.

#include "modbus/Line.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/eventfd.h>
#include <unistd.h>

namespace {

using namespace mbrtu;

// At 9600 baud with a fine clock RecomputeGap turns this into 10 * 1e9 / 960 ≈ 10.4 ms of gap; on
// the millisecond path it gives 10 * 10000 / 9600 = 10 ms.
constexpr int kDefaultCharSpace = 10;
constexpr int kDefaultAttempts = 3;
constexpr int kDefaultBaud = 9600;
// An answer ends after 25 ms without a byte; with QuietMs left at -1, the 300 ms answer wait also
// becomes the quiet time before a request after a failed exchange.
constexpr int kReadIntervalMs = 25;
constexpr int kReadTotalMs = 300;
constexpr int kWriteTotalMs = 1000;

// Busy is a flag, not a lock, but taking it is one atomic step so two threads sharing a
// handle by mistake cannot both start.
bool TakeBusy(TMBConnection *h) { return __atomic_exchange_n(&h->Busy, 1, __ATOMIC_ACQ_REL) == 0; }
// The release store pairs with the acquire in TakeBusy, so the next holder sees the finished
// transaction record.
void DropBusy(TMBConnection *h) { __atomic_store_n(&h->Busy, 0, __ATOMIC_RELEASE); }

// Modbus words go high byte first: 0x1234 becomes 0x12, 0x34.
void PutWord(std::uint8_t *p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v >> 8);
    p[1] = static_cast<std::uint8_t>(v & 0xFF);
}

// The CRC goes low byte first after the payload, and Length counts it: a 6-byte read request
// becomes 8 bytes.
void SealRequest(TMBRequest &r, int lengthWithoutCrc) {
    const std::uint16_t crc = calcCRC(r.Frame, lengthWithoutCrc);
    r.Frame[lengthWithoutCrc] = static_cast<std::uint8_t>(crc & 0xFF);
    r.Frame[lengthWithoutCrc + 1] = static_cast<std::uint8_t>(crc >> 8);
    r.Length = static_cast<std::uint16_t>(lengthWithoutCrc + 2);
}

// Any status but an exception resets the code to -1, so it never outlives the transaction that set
// it.
void NoteException(TMBConnection *h, int status) {
    h->LastException = status == mbANS_exception ? h->Transaction.Response.Frame[2] : -1;
}

// Serves both closeMBmaster and a failed setup in openMBmaster; the -1 defaults keep it from
// closing descriptors that were never opened.
void FreeConnection(TMBConnection *h) {
    if (h->Port >= 0) {
        Purge(h->Port);
        CloseDevice(h->Port);
    }
    if (h->LineEvent >= 0) close(h->LineEvent);
    std::free(h);
}

}  // namespace

extern "C" {

int openMBmaster(TMBConnection **ph, const char *port) {
    if (!ph) return 0;
    *ph = nullptr;
    // calloc zeroes the record, so no address owes an answer, the line is not dirty, Busy is clear
    // and the discarded count starts at 0.
    auto *h = static_cast<TMBConnection *>(std::calloc(1, sizeof(TMBConnection)));
    if (!h) return 0;
    // Set before anything can fail so every failure path sees "nothing opened" rather than
    // descriptor 0.
    h->Port = -1;
    h->LineEvent = -1;
    // Must be set before setMBspeed, whose RecomputeGap divides it into the gap.
    h->CharSpace = kDefaultCharSpace;
    *ph = h;

    h->Port = port ? OpenDevice(port) : -1;
    if (h->Port < 0) {
        // errno comes from OpenDevice (EBUSY when the device is held); a null path reports EINVAL.
        const int reason = port ? errno : EINVAL;
        std::free(h);
        *ph = nullptr;
        errno = reason;
        return 0;
    }
    // A failed eventfd leaves -1 and does not fail the open.
    h->LineEvent = eventfd(0, EFD_CLOEXEC);

    // A device that opened but cannot be set up is closed again: the caller treats any
    // result but 1 as a failed open and would otherwise leak the device and the record.
    errno = 0;
    const int speed = setMBspeed(h, kDefaultBaud);
    if (speed != 0) {
        // ApplyLine can fail without setting errno (an unlisted speed), so ENOTTY stands in.
        const int reason = errno != 0 ? errno : ENOTTY;
        FreeConnection(h);
        *ph = nullptr;
        errno = reason;
        return speed;
    }
    h->Attempts = kDefaultAttempts;
    h->ReadIntervalMs = kReadIntervalMs;
    h->ReadTotalMs = kReadTotalMs;
    h->WriteTotalMs = kWriteTotalMs;
    // -1 makes WaitQuiet use ReadTotalMs.
    h->QuietMs = -1;
    // Drops whatever was queued before the handle existed, so the first answer read is the
    // device's.
    Purge(h->Port);
    h->LastException = -1;
    return 1;
}

int closeMBmaster(TMBConnection **ph) {
    if (!ph || !*ph) return 0;
    TMBConnection *h = *ph;
    *ph = nullptr;
    FreeConnection(h);
    return 1;
}

int setMBspeed(TMBConnection *h, int baud) {
    if (!h) return 0;
    // On failure Baud and the gap keep their old values.
    if (!ApplyLine(h->Port, baud)) return 2;
    h->Baud = baud;
    RecomputeGap(h);
    return 0;
}

int setMBtimeouts(TMBConnection *h, int ms) {
    if (!h) return 0;
    // Negative becomes 0; the value also sets the owed-answer window in RunTransaction and, with
    // QuietMs at -1, the quiet time.
    h->ReadTotalMs = ms < 0 ? 0 : ms;
    return 1;
}

int setMBnoRetry(TMBConnection *h, int attempts) {
    if (!h) return 0;
    // Not checked: RunTransaction sends once before comparing, so 0 or 1 both mean a single
    // attempt.
    h->Attempts = attempts;
    return 1;
}

int setCharSpace(TMBConnection *h, int chars) {
    if (!h) return -1;
    // A count of 0 or less runs a one-character gap, and the result 1 reports the replacement.
    h->CharSpace = chars > 0 ? chars : 1;
    RecomputeGap(h);
    return chars > 0 ? 0 : 1;
}

int setMBquietTime(TMBConnection *h, int ms) {
    if (!h) return 0;
    // Every negative value is stored as -1, the marker for following ReadTotalMs.
    h->QuietMs = ms < 0 ? -1 : ms;
    return 1;
}

int64_t getMBdiscarded(const TMBConnection *h) { return h ? h->Discarded : 0; }

int getMBlineError(const TMBConnection *h) { return h ? h->LineError : 0; }

int readHRs(TMBConnection *h, uint8_t slave, uint16_t first, uint16_t count, uint16_t *dest) {
    if (!h) return 0;
    if (!TakeBusy(h)) return -1;
    TMBTransaction &t = h->Transaction;
    t.Request.Frame[0] = slave;
    t.Request.Frame[1] = MB_FC_READ_HOLDING;
    PutWord(t.Request.Frame + 2, first);
    PutWord(t.Request.Frame + 4, count);
    SealRequest(t.Request, 6);
    // Address, function, byte count, the data and the CRC: 10 registers give 2 * 10 + 5 = 25
    // bytes.
    t.ExpectedLength = 2 * count + 5;
    RunTransaction(h);
    DropBusy(h);
    // Registers are copied out only when the answer was validated; an exception puts its code in
    // dest[0].
    const int status = getHRs(&t, dest);
    NoteException(h, status);
    return status;
}

int writeHRs(TMBConnection *h, uint8_t slave, uint16_t first, uint16_t count, const uint16_t *src) {
    if (!h) return 0;
    // Rejected before the flag is taken, so a bad call never blocks the handle.
    if (count == 0 || count > MB_MAX_WRITE_REGISTERS || !src) return 0;
    // Writes hold the flag too, so no read can start on the same handle meanwhile.
    if (!TakeBusy(h)) return -1;
    TMBTransaction &t = h->Transaction;
    t.Request.Frame[0] = slave;
    PutWord(t.Request.Frame + 2, first);
    if (count == 1) {
        t.Request.Frame[1] = MB_FC_WRITE_SINGLE;
        // Function 0x06 carries the value where 0x10 carries the count.
        PutWord(t.Request.Frame + 4, src[0]);
        SealRequest(t.Request, 6);
    } else {
        t.Request.Frame[1] = MB_FC_WRITE_MULTIPLE;
        PutWord(t.Request.Frame + 4, count);
        // 3 registers give a byte count of 6 and 7 + 6 = 13 bytes before the CRC.
        t.Request.Frame[6] = static_cast<std::uint8_t>(2 * count);
        for (int i = 0; i < count; ++i) PutWord(t.Request.Frame + 7 + 2 * i, src[i]);
        SealRequest(t.Request, 7 + 2 * count);
    }
    // A broadcast expects nothing; RunTransaction drains the write and reports done. Both write
    // answers are 8 bytes: address, function, the 4 echoed bytes and the CRC.
    t.ExpectedLength = slave == 0 ? 0 : 8;
    const int status = RunTransaction(h);
    DropBusy(h);
    NoteException(h, status);
    return status;
}

int readReportSlaveID(TMBConnection *h, uint8_t slave, uint8_t *dest) {
    if (!h) return 0;
    if (!TakeBusy(h)) return -1;
    TMBTransaction &t = h->Transaction;
    t.Request.Frame[0] = slave;
    t.Request.Frame[1] = MB_FC_REPORT_SLAVE_ID;
    SealRequest(t.Request, 2);
    // Above MB_ANY_LENGTH, so any length is accepted, while PayloadFits still demands byte count +
    // 5.
    t.ExpectedLength = 767;
    RunTransaction(h);
    DropBusy(h);
    const int status = getReportSlaveID(&t, dest);
    NoteException(h, status);
    return status;
}

int sendFrame(TMBConnection *h, const uint8_t *frame, int requestLength, int expectedLength) {
    if (!h) return 0;
    // The frame is sent as given, CRC included; an expected length of 0 means no answer is
    // awaited.
    if (!frame || requestLength < 2 || requestLength > MB_FRAME_SIZE || expectedLength < 0) return 0;
    if (!TakeBusy(h)) return -1;
    TMBTransaction &t = h->Transaction;
    std::memcpy(t.Request.Frame, frame, static_cast<std::size_t>(requestLength));
    t.Request.Length = static_cast<std::uint16_t>(requestLength);
    t.ExpectedLength = expectedLength;
    RunTransaction(h);
    DropBusy(h);
    NoteException(h, t.AskStatus);
    // 1 only says the transaction ran; its outcome is AskStatus in the record.
    return 1;
}

int getHRs(const TMBTransaction *t, uint16_t *dest) {
    if (!t) return 0;
    const std::uint8_t *ans = t->Response.Frame;
    // The function check keeps a record of another request from being decoded as registers.
    if (dest && t->Request.Frame[1] == MB_FC_READ_HOLDING) {
        if (t->AskStatus == mbASK_done) {
            // Validated: the byte count matches the answer and fits the request.
            const int n = ans[2] / 2;
            for (int i = 0; i < n; ++i)
                dest[i] = static_cast<std::uint16_t>((ans[3 + 2 * i] << 8) | ans[4 + 2 * i]);
        } else if (t->AskStatus == mbANS_exception) {
            dest[0] = ans[2];
        }
    }
    return t->AskStatus;
}

int getReportSlaveID(const TMBTransaction *t, uint8_t *dest) {
    if (!t) return 0;
    const std::uint8_t *ans = t->Response.Frame;
    if (dest && t->Request.Frame[1] == MB_FC_REPORT_SLAVE_ID) {
        if (t->AskStatus == mbASK_done)
            std::memcpy(dest, ans + 2, static_cast<std::size_t>(ans[2]) + 1);
        else if (t->AskStatus == mbANS_exception)
            dest[0] = ans[2];
    }
    return t->AskStatus;
}

int getExceptionCode(const TMBTransaction *t, uint16_t *code) {
    if (!t) return 0;
    if (t->AskStatus == mbANS_exception && code) *code = t->Response.Frame[2];
    return t->AskStatus;
}

int getAskStatus(const TMBTransaction *t) { return t ? t->AskStatus : 0; }

int getLastExceptionCode(const TMBConnection *h) { return h ? h->LastException : -1; }

int analizeReportSlaveID(uint8_t *data) {
    if (!data) return -1;
    if (data[0] < MB_ID_MIN_BYTE_COUNT || data[MB_ID_LETTER_OFFSET] != MB_DEVICE_ID_LETTER ||
        std::memcmp(data + MB_ID_TAG_OFFSET, MB_DEVICE_MAKER_TAG, MB_ID_TAG_LENGTH) != 0)
        return -1;
    // Rewrites the big-endian pair at that offset as one host-order word in the same two bytes;
    // memcpy needs no alignment.
    auto to16 = [data](int at) {
        const std::uint16_t v = static_cast<std::uint16_t>((data[at] << 8) | data[at + 1]);
        std::memcpy(data + at, &v, sizeof v);
    };
    to16(3);
    to16(7);
    to16(9);
    to16(36);
    // The four bytes at 25 to 28 are read big-endian and stored back in host order.
    const std::uint32_t v32 = (static_cast<std::uint32_t>(data[25]) << 24) | (static_cast<std::uint32_t>(data[26]) << 16) |
                              (static_cast<std::uint32_t>(data[27]) << 8) | data[28];
    std::memcpy(data + 25, &v32, sizeof v32);
    // The kind byte is a single byte and stays as it came.
    return data[MB_ID_KIND_OFFSET];
}

// Names the terminal binds.
int OpenModBusRTUMaster(TMBConnection **ph, const char *port) { return openMBmaster(ph, port); }
int CloseModBusRTUMaster(TMBConnection **ph) { return closeMBmaster(ph); }
int setCOMSpeed(TMBConnection *h, int baud) { return setMBspeed(h, baud); }
int SetMBTimeouts(TMBConnection *h, int ms) { return setMBtimeouts(h, ms); }
int SetMBnoRetry(TMBConnection *h, int attempts) { return setMBnoRetry(h, attempts); }
int AskForWaitHoldRegisters(TMBConnection *h, uint8_t slave, uint16_t first, uint16_t count, uint16_t *dest) {
    return readHRs(h, slave, first, count, dest);
}
// Gives the same call as WriteWaitSingleRegister: every write waits for its answer.
int WriteSingleRegister(TMBConnection *h, uint8_t slave, uint16_t reg, uint16_t value) {
    return writeHRs(h, slave, reg, 1, &value);
}
int WriteWaitSingleRegister(TMBConnection *h, uint8_t slave, uint16_t reg, uint16_t value) {
    return writeHRs(h, slave, reg, 1, &value);
}
int WriteWaitMultiRegisters(TMBConnection *h, uint8_t slave, uint16_t first, uint16_t count, const uint16_t *src) {
    return writeHRs(h, slave, first, count, src);
}

}  // extern "C"
