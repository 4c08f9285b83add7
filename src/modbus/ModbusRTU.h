/* Modbus RTU master on one serial line: the C interface of the shared library modbus.so.
 *
 * Every function is exported by name with C linkage; the program binds them at run time
 * (dlopen/dlsym), tests and tools may also link the library directly. A connection handle is
 * created by openMBmaster and freed by closeMBmaster; every buffer passed in belongs to the
 * caller. One handle serves one thread at a time and runs one transaction at a time,
 * synchronously in the calling thread.
 */
#ifndef MERVALO_MODBUS_RTU_H
#define MERVALO_MODBUS_RTU_H

#include <stdint.h>

#if defined(MERVALO_MODBUS_BUILD)
#define MB_API __attribute__((visibility("default")))
#else
#define MB_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Protocol limits and sizes. */
enum {
    MB_FRAME_SIZE = 1000,        /* request and answer buffers, bytes */
    MB_MAX_READ_REGISTERS = 125, /* registers one 0x03 answer can carry */
    MB_MAX_WRITE_REGISTERS = 123,/* registers one 0x10 request can carry */
    MB_REPORT_ID_SIZE = 256,     /* destination of readReportSlaveID / getReportSlaveID */
    MB_ANY_LENGTH = 766          /* an expected length above this accepts any answer length */
};

/* Function codes. */
enum {
    MB_FC_READ_HOLDING = 0x03,
    MB_FC_WRITE_SINGLE = 0x06,
    MB_FC_WRITE_MULTIPLE = 0x10,
    MB_FC_REPORT_SLAVE_ID = 0x11
};

/* Transaction and answer status values. */
enum {
    mbASK_notExist = 0,
    mbASK_pending = 1,
    mbASK_processing = 2,
    mbASK_retry = 3,
    mbASK_done = 4,
    mbASK_timeout = 5,
    mbASK_error = 6,
    mbANS_crcError = 7,
    mbANS_ok = 8,
    mbANS_exception = 9
};

/* Identification every one of our field devices reports in its report-slave-ID answer:
 * the first data byte and the 6 bytes at offset 11 of the byte-count-prefixed data. */
#define MB_DEVICE_ID_LETTER 'M'
#define MB_DEVICE_MAKER_TAG "MERVO "
enum {
    MB_ID_MIN_BYTE_COUNT = 0x30,
    MB_ID_LETTER_OFFSET = 1,
    MB_ID_KIND_OFFSET = 5,
    MB_ID_TAG_OFFSET = 11,
    MB_ID_TAG_LENGTH = 6
};

typedef struct TMBResponse {
    int Status;
    uint16_t Length;
    uint8_t Frame[MB_FRAME_SIZE];
} TMBResponse;

typedef struct TMBRequest {
    uint16_t Length;
    uint8_t Frame[MB_FRAME_SIZE];
} TMBRequest;

/* State of the current or last transaction of a connection. */
typedef struct TMBTransaction {
    int ExpectedLength; /* 0: no answer expected */
    int AskStatus;
    int AttemptCount;
    TMBRequest Request;
    TMBResponse Response;
} TMBTransaction;

/* The connection record behind a handle. Callers treat it as opaque except for taking the
 * address of Transaction for the get* functions. Times are CLOCK_MONOTONIC nanoseconds. */
typedef struct TMBConnection {
    int Port;           /* file descriptor of the serial device */
    int Attempts;
    int Baud;
    TMBTransaction Transaction;
    int LineEvent;      /* eventfd living with the port */
    int CharSpace;      /* inter-frame gap in characters */
    int64_t GapTicks;
    int64_t TicksPerMs;
    int64_t Deadline;   /* no request goes out before this */
    int64_t Now;
    int Busy;
    int GapSleepMs;     /* the gap when no monotonic clock is available */
    int LastException;
    int ReadIntervalMs; /* longest silence between two answer bytes */
    int ReadTotalMs;    /* longest wait for a whole answer */
    int WriteTotalMs;   /* longest wait for the request to be accepted */
    int QuietMs;        /* silence asked for after a failed exchange; -1: ReadTotalMs */
    int LineDirty;      /* the last exchange failed or left bytes: wait for quiet first */
    int64_t DirtySince; /* since when the line has been silent, as far as known */
    int64_t Discarded;  /* bytes dropped while waiting for quiet, since the open */
    int64_t QuietNotBefore; /* a byte on its way when the line went dirty has arrived by then */
    /* Per address: from when the line must stay quiet before the next request to it, because
     * an answer it owes may still come (0: it owes none). */
    int64_t OwedSince[256];
    int LineError;      /* errno of the last transaction's failed write or read; 0: none */
} TMBConnection;

/* 1 opened; 0 the device cannot be opened (*ph cleared); 2 the line settings cannot be
 * applied. On any result other than 1 the device is closed, *ph is cleared and errno tells
 * why (EBUSY: another opener holds the device exclusively). */
MB_API int openMBmaster(TMBConnection **ph, const char *port);
/* 0 when *ph is empty; else closes the device, frees the record, clears *ph and gives 1. */
MB_API int closeMBmaster(TMBConnection **ph);
/* 0 set; 2 a speed the line does not take. */
MB_API int setMBspeed(TMBConnection *h, int baud);
/* Longest wait for a whole answer. 0 for an empty handle, else 1. */
MB_API int setMBtimeouts(TMBConnection *h, int ms);
/* Attempts per transaction. 0 for an empty handle, else 1. */
MB_API int setMBnoRetry(TMBConnection *h, int attempts);
/* Gap of max(1, chars) characters; 0 when chars was positive, 1 otherwise (-1: empty handle). */
MB_API int setCharSpace(TMBConnection *h, int chars);
/* After an exchange that did not end with a good answer (time-out, CRC error, bad answer)
 * or that left bytes on the line, the next request first waits until the line has been
 * silent for this long, dropping what arrives meanwhile, so a late, repeated or split
 * answer is never taken for the next request's. The silence counts from the last byte the
 * line carried, or from the request when the device kept silent: a time-out at least this
 * long is quiet already, one character time after it ends.
 * A transaction that sent more attempts than it got answers leaves its address owing an
 * answer that may still come, late. The retries of a transaction go at once (any answer to
 * them answers the same request), and so does a request to another address (an answer names
 * its sender), but the next request to the owing address first waits until the line has
 * been silent this long after the last attempt's answer window, dropping what comes. A
 * negative value follows the answer time-out (the default); 0 drops only what is already
 * there. 0 for an empty handle, else 1. */
MB_API int setMBquietTime(TMBConnection *h, int ms);
/* Bytes dropped while waiting for a quiet line since the open; 0 for an empty handle. */
MB_API int64_t getMBdiscarded(const TMBConnection *h);
/* 0 when the last transaction's writes and reads worked (whether or not a device answered);
 * else the errno of the failure (EIO, say, for a device that went away; ETIMEDOUT for a
 * request the line did not take in time). A transaction ends at such a failure without
 * further attempts, with status 5 (no answer). 0 for an empty handle. */
MB_API int getMBlineError(const TMBConnection *h);

/* Transactions: the status (4 done, 5 no answer, 6 bad answer, 7 CRC error, 9 exception),
 * 0 for an empty handle, -1 while another transaction runs on the handle. An answer is bad
 * unless its address, function, byte count (reads) or echo (writes) belong to the request
 * and nothing more follows it. */
/* Reads count registers into dest (count words, host order); on 9 dest[0] is the code. */
MB_API int readHRs(TMBConnection *h, uint8_t slave, uint16_t first, uint16_t count, uint16_t *dest);
/* Function 0x06 for one register, 0x10 otherwise; slave 0 is a broadcast with no answer.
 * A count of 0 or above MB_MAX_WRITE_REGISTERS sends nothing and gives 0. */
MB_API int writeHRs(TMBConnection *h, uint8_t slave, uint16_t first, uint16_t count, const uint16_t *src);
/* dest (MB_REPORT_ID_SIZE bytes): byte count then the data; on 9 dest[0] is the code. */
MB_API int readReportSlaveID(TMBConnection *h, uint8_t slave, uint8_t *dest);
/* Sends a ready frame (CRC included) and runs the transaction; the outcome is in the
 * transaction record. 0 for an empty handle or a length that does not fit, -1 busy, else 1. */
MB_API int sendFrame(TMBConnection *h, const uint8_t *frame, int requestLength, int expectedLength);

/* Reading a transaction record. */
MB_API int getHRs(const TMBTransaction *t, uint16_t *dest);
MB_API int getReportSlaveID(const TMBTransaction *t, uint8_t *dest);
MB_API int getExceptionCode(const TMBTransaction *t, uint16_t *code);
MB_API int getAskStatus(const TMBTransaction *t);
/* The exception code of the last transaction, -1 when it had none (or the handle is empty). */
MB_API int getLastExceptionCode(const TMBConnection *h);

/* -1 unless the answer data is one of our devices; else converts its multi-byte fields to
 * host order in place and gives the device kind byte. */
MB_API int analizeReportSlaveID(uint8_t *data);

MB_API uint16_t calcCRC(const uint8_t *data, int length);
/* 0 when the last two bytes (low first) are the CRC of the rest; 1 otherwise and always for
 * a length of 4 or less. */
MB_API int checkCRC(const uint8_t *data, int length);
MB_API uint16_t CRC_Count(const uint8_t *data, int length);
MB_API uint16_t swap(uint16_t value);
MB_API uint16_t Swap(uint16_t value);

/* The names the terminal binds. */
MB_API int OpenModBusRTUMaster(TMBConnection **ph, const char *port);
MB_API int CloseModBusRTUMaster(TMBConnection **ph);
MB_API int setCOMSpeed(TMBConnection *h, int baud);
MB_API int SetMBTimeouts(TMBConnection *h, int ms);
MB_API int SetMBnoRetry(TMBConnection *h, int attempts);
MB_API int AskForWaitHoldRegisters(TMBConnection *h, uint8_t slave, uint16_t first, uint16_t count, uint16_t *dest);
MB_API int WriteSingleRegister(TMBConnection *h, uint8_t slave, uint16_t reg, uint16_t value);
MB_API int WriteWaitSingleRegister(TMBConnection *h, uint8_t slave, uint16_t reg, uint16_t value);
MB_API int WriteWaitMultiRegisters(TMBConnection *h, uint8_t slave, uint16_t first, uint16_t count, const uint16_t *src);

#ifdef __cplusplus
}
#endif

#endif
