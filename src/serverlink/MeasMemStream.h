#pragma once
// The series file: the concatenated data parts of a series answer. The receive thread writes
// it (StartSeriesFile, Append, CloseSeriesFile); the report generator opens it by name and reads
// it record by record. Layout, little-endian: channel count C, data offset D, record size R
// (32-bit each), C channel ids, then records at D + i*R of a time and C items of 24 bytes
// (present byte, 7 unused, value double, status 32-bit, 4 unused).

#include "common/DateTime.h"
#include "serverlink/MeasSerie.h"

#include <QString>
#include <cstdint>
#include <vector>

namespace mervalo {

inline constexpr int kSeriesHeaderSize = 12;
inline constexpr int kSeriesItemSize = 24;

class TmeasMemStream {
public:
    explicit TmeasMemStream(TChannelFinder finder = {});
    // Columns tied to the installed channels of the root.
    explicit TmeasMemStream(TMainDBParamsV4 *root) : TmeasMemStream(InstalledChannelFinder(root)) {}
    ~TmeasMemStream();
    TmeasMemStream(const TmeasMemStream &) = delete;
    TmeasMemStream &operator=(const TmeasMemStream &) = delete;

    // A new empty file "~CL..." with a unique name in the temporary folder, open for writing.
    // Closes a file that was open. False when the file cannot be made.
    bool StartSeriesFile();
    // False when no file is open for writing or the write failed.
    bool Append(const void *bytes, std::size_t count);
    void CloseSeriesFile();

    bool OpenSeriesFile(const QString &name);
    // -1 when i is not a record of the file (row buffer untouched), 0 otherwise.
    int ReadRecord(std::int64_t i);
    int ReadTime(std::int64_t i, TDateTime &time);
    // -1 for a record or column outside the file; 0 with value and status when the item is
    // present, 1 with both 0 when it is absent.
    int ReadValue(std::int64_t i, std::int64_t column, std::int32_t &status, double &value, TInUnitV4 *&channel);

    const QString &FileName() const { return fileName_; }
    std::int64_t RecordCount() const { return recordCount_; }
    std::int32_t ChannelCount() const { return channelCount_; }
    std::int32_t DataOffset() const { return dataOffset_; }
    std::int32_t RecordSize() const { return recordSize_; }
    const std::vector<std::int32_t> &ChannelIds() const { return ids_; }
    TmeasSerie &Serie() { return serie_; }

private:
    bool ReadAt(std::int64_t offset, void *out, std::size_t count) const;
    void CloseFile();

    int fd_ = -1;
    bool writing_ = false;
    std::int64_t fileSize_ = 0;
    QString fileName_;
    std::vector<std::int32_t> ids_;
    TmeasSerie serie_;
    std::int64_t recordCount_ = 0;
    std::int32_t channelCount_ = 0, dataOffset_ = 0, recordSize_ = 0;
    std::vector<unsigned char> record_;
    // Read-ahead window: a report reads the file front to back, record by record.
    mutable std::vector<unsigned char> cache_;
    mutable std::int64_t cacheAt_ = 0;
};

}  // namespace mervalo
