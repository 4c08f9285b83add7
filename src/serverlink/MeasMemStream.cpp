/*
 * Keeps the measurement series in one file descriptor, either written to a new temporary file
 * through StartSeriesFile and Append, or opened read-only and read back. The file holds a header
 * whose first three little-endian int32 values are the channel count, the data offset and the
 * record size, followed by one int32 id per channel. Records start at the data offset: each is an
 * 8-byte time followed by one item per channel, carrying a present byte at 0, a value double at 8
 * and a status int32 at 16. OpenSeriesFile checks the header against the file size before any
 * record is read. All reads go through ReadAt, which caches a window of up to 1 MiB.
 */
#include "serverlink/MeasMemStream.h"

#include "serverlink/ByteOrder.h"

#include <QDir>
#include <QFile>
#include <algorithm>
#include <cstring>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mervalo {

TmeasMemStream::TmeasMemStream(TChannelFinder finder) : serie_(std::move(finder)) {}

TmeasMemStream::~TmeasMemStream() { CloseFile(); }

// Shared by every open and start path, so the cache of one file is never served for the next.
void TmeasMemStream::CloseFile() {
    cache_.clear();
    cacheAt_ = 0;
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    writing_ = false;
}

bool TmeasMemStream::StartSeriesFile() {
    CloseFile();
    QByteArray pattern = QDir::toNativeSeparators(QDir::tempPath() + QStringLiteral("/~CLXXXXXX")).toLocal8Bit();
    // mkstemp replaces the X's in the buffer, which then holds the real name kept below.
    int fd = ::mkstemp(pattern.data());
    if (fd < 0) return false;
    fd_ = fd;
    writing_ = true;
    fileName_ = QString::fromLocal8Bit(pattern);
    return true;
}

bool TmeasMemStream::Append(const void *bytes, std::size_t count) {
    // A file opened for reading has writing_ false, so Append refuses it.
    if (fd_ < 0 || !writing_) return false;
    auto *p = static_cast<const unsigned char *>(bytes);
    while (count > 0) {
        ssize_t n = ::write(fd_, p, count);
        // Partial writes continue from where they stopped. A failure returns false with the
        // earlier bytes already in the file.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        count -= static_cast<std::size_t>(n);
    }
    return true;
}

void TmeasMemStream::CloseSeriesFile() { CloseFile(); }

bool TmeasMemStream::ReadAt(std::int64_t offset, void *out, std::size_t count) const {
    // Bounds come from fileSize_, which only OpenSeriesFile sets.
    if (fd_ < 0 || offset < 0 || offset + static_cast<std::int64_t>(count) > fileSize_) return false;
    constexpr std::size_t kWindow = 1 << 20;
    const auto inCache = [&] {
        return offset >= cacheAt_ && offset + static_cast<std::int64_t>(count) <= cacheAt_ + static_cast<std::int64_t>(cache_.size());
    };
    // A miss loads up to 1 MiB starting at the requested offset. Reading the 8-byte time at offset
    // 5000 of a 3 MiB file caches bytes 5000 to 5000 + 1 MiB, so the following records come from
    // memory. Requests larger than the window bypass the cache.
    if (!inCache() && count <= kWindow) {
        cache_.resize(static_cast<std::size_t>(std::min<std::int64_t>(kWindow, fileSize_ - offset)));
        std::size_t got = 0;
        while (got < cache_.size()) {
            ssize_t n = ::pread(fd_, cache_.data() + got, cache_.size() - got, offset + static_cast<std::int64_t>(got));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
        }
        // A short read shrinks the cache to what was got, so inCache fails and the direct read
        // below decides.
        cache_.resize(got);
        cacheAt_ = offset;
    }
    if (inCache()) {
        std::memcpy(out, cache_.data() + (offset - cacheAt_), count);
        return true;
    }
    auto *p = static_cast<unsigned char *>(out);
    while (count > 0) {
        ssize_t n = ::pread(fd_, p, count, offset);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        offset += n;
        count -= static_cast<std::size_t>(n);
    }
    return true;
}

bool TmeasMemStream::OpenSeriesFile(const QString &name) {
    CloseFile();
    fileName_ = name;
    recordCount_ = 0;
    channelCount_ = dataOffset_ = recordSize_ = 0;
    ids_.clear();
    fd_ = ::open(QFile::encodeName(name).constData(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) return false;
    struct stat st {};
    if (::fstat(fd_, &st) != 0) {
        CloseFile();
        return false;
    }
    fileSize_ = st.st_size;
    unsigned char header[kSeriesHeaderSize];
    if (!ReadAt(0, header, sizeof header)) {
        CloseFile();
        return false;
    }
    const auto c = GetLE<std::int32_t>(header);
    const auto d = GetLE<std::int32_t>(header + 4);
    const auto r = GetLE<std::int32_t>(header + 8);
    // A header that cannot describe this file is refused rather than read at random places.
    // The file comes from the server: the record size is what the columns make of it, so a
    // record buffer is never larger than the file's own ids imply.
    const std::int64_t recordOfColumns = 8 + std::int64_t{kSeriesItemSize} * std::max(c, 0);
    // Data that holds not even one whole record means a record size foreign to this file.
    const bool dataWithoutRecord = fileSize_ > d && fileSize_ - d < r;
    if (c < 0 || r != recordOfColumns || d < kSeriesHeaderSize || kSeriesHeaderSize + std::int64_t{4} * c > fileSize_ ||
        dataWithoutRecord) {
        CloseFile();
        return false;
    }
    ids_.resize(static_cast<std::size_t>(c));
    std::vector<unsigned char> raw(static_cast<std::size_t>(c) * 4);
    if (!raw.empty() && !ReadAt(kSeriesHeaderSize, raw.data(), raw.size())) {
        CloseFile();
        return false;
    }
    for (std::size_t i = 0; i < ids_.size(); ++i) ids_[i] = GetLE<std::int32_t>(raw.data() + 4 * i);
    channelCount_ = c;
    dataOffset_ = d;
    recordSize_ = r;
    // The count from the header size is capped below by what fits after the data offset. A
    // 1000-byte file with data at 100 and records of 300 bytes gives (1000 - 100) / 300 = 3.
    recordCount_ = (fileSize_ - kSeriesHeaderSize) / r;
    // Every counted record lies wholly inside the file.
    const std::int64_t fitting = fileSize_ > d ? (fileSize_ - d) / r : 0;
    recordCount_ = std::min(recordCount_, fitting);
    serie_.SetColumnsFromIds(ids_);
    record_.resize(static_cast<std::size_t>(r));
    return true;
}

int TmeasMemStream::ReadRecord(std::int64_t i) {
    if (i < 0 || i >= recordCount_) return -1;
    if (!ReadAt(dataOffset_ + i * recordSize_, record_.data(), record_.size())) return -1;
    const auto time = GetLE<double>(record_.data());
    auto &cells = serie_.Cells();
    // Columns are limited by both the serie's cells and the file's ids, so a mismatch between them
    // never reads past the record.
    for (std::size_t col = 0; col < cells.size() && col < ids_.size(); ++col) {
        const unsigned char *item = record_.data() + 8 + col * kSeriesItemSize;
        cells[col].Time = time;
        cells[col].Present = item[0];
        cells[col].Value = GetLE<double>(item + 8);
        cells[col].Status = GetLE<std::int32_t>(item + 16);
    }
    return 0;
}

int TmeasMemStream::ReadTime(std::int64_t i, TDateTime &time) {
    if (i < 0 || i >= recordCount_) return -1;
    unsigned char raw[8];
    if (!ReadAt(dataOffset_ + i * recordSize_, raw, sizeof raw)) return -1;
    time = GetLE<double>(raw);
    return 0;
}

int TmeasMemStream::ReadValue(std::int64_t i, std::int64_t column, std::int32_t &status, double &value,
                              TInUnitV4 *&channel) {
    if (i < 0 || i >= recordCount_ || column < 0 || column >= channelCount_) return -1;
    // The channel is filled in even when the item turns out absent.
    channel = static_cast<std::size_t>(column) < serie_.Count() ? serie_.Cells()[column].Channel : nullptr;
    unsigned char item[kSeriesItemSize];
    const std::int64_t at = dataOffset_ + i * recordSize_ + 8 + column * kSeriesItemSize;
    if (ReadAt(at, item, sizeof item) && item[0] != 0) {
        value = GetLE<double>(item + 8);
        status = GetLE<std::int32_t>(item + 16);
        return 0;
    }
    // An absent item and a failed read both return 1 with value and status zeroed; -1 is kept for
    // an index out of range.
    value = 0;
    status = 0;
    return 1;
}

}  // namespace mervalo
