#pragma once
// Cell texts and text colours of the current-values table and the device-error list, as pure
// functions of a row copy, for the GUI's table models (data() with DisplayRole and
// ForegroundRole). Texts go through Translate(); numbers use the current decimal separator.
// Called on the GUI thread: they read the channel's name, unit, type and alarm assignments and
// the alarm list, which only the GUI thread edits.

#include "livetable/CurrTableGen.h"
#include "livetable/ErrorTableGen.h"

#include <QString>
#include <cstdint>

namespace mervalo {

class TalarmsList;

// Text colour of a cell. The GUI maps WindowText to the palette's text colour and the other
// two to the colour values below.
enum class TTextColour { WindowText, Alarm, SelectedText };

// Colour values as 0x00BBGGRR.
inline constexpr std::uint32_t kAlarmTextColour = 0x0000FF;     // red
inline constexpr std::uint32_t kSelectedTextColour = 0xFFFFF7;  // red 247, green 255, blue 255

inline constexpr int kCurrColumnCount = 6;
inline constexpr int kErrorColumnCount = 5;

// Whether a reading of this channel status carries a value to show ("???" otherwise); the
// table and the visualisation's gauges agree on it.
bool ShowsValue(std::int32_t status);

// "%.*f" with the process-wide decimal separator of the value formats.
QString FormatFixed(double value, int decimals);

// Headers, translated; empty outside the columns.
QString CurrColumnHeader(int column);
QString ErrorColumnHeader(int column);

QString CurrCellText(const TcurrTableData &row, int column);
TTextColour CurrCellColour(const TcurrTableData &row, int column, bool selected);

// alarms may be null (every attached alarm then reads as missing).
QString ErrorCellText(const TErrorRow &row, int column, const TalarmsList *alarms);
TTextColour ErrorCellColour(const TErrorRow &row, bool selected);

}  // namespace mervalo
