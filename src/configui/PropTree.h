#pragma once
// What a host hands the property tree editor: categories of settings, each setting with its
// kind of editor, value text and choices. The host fills it, the editor writes edited values
// and checked choices back into it, and the host reads them when it applies.

#include <QDate>
#include <QString>
#include <QTime>
#include <cstdint>
#include <vector>

namespace mervalo {

// Bit 31 of a choice's flags: the choice is checked (kind 11).
constexpr std::uint32_t kChoiceSelected = 0x80000000u;

struct TvalDesc {
    std::uint32_t Flags = 0;
    QString Text;
};
using TvalDescArray = std::vector<TvalDesc>;

// Kinds of setting, each with its own in-place editor.
enum TpropKind : std::uint8_t {
    kPropReadOnly = 0,
    kPropText = 1,
    kPropMasked = 2,       // shown as "****"
    kPropComboFree = 3,    // choices, free text accepted
    kPropList = 4,         // choices only
    kPropFloat = 5,
    kPropInteger = 6,
    kPropComboText = 7,    // combo whose text is the value
    kPropComboValue = 8,   // combo holding the value as its only item
    kPropDate = 9,         // starts with today's date
    kPropTime = 10,
    kPropCheckList = 11,
};
constexpr int kPropKindCount = 12;

struct TpropTreeEl {
    std::uint8_t Kind = kPropReadOnly;
    QString Value;
    QString Name;
    QString Caption;  // hosts set it to the name; not shown
    TvalDescArray Choices;
};
using TpropTreeArray = std::vector<TpropTreeEl>;

struct TrootLevelEl {
    QString Caption;
    TpropTreeArray Settings;
};
using TarrayRootLevel = std::vector<TrootLevelEl>;

// Text editors and combo boxes of kinds 1, 2, 3, 7 and 8 take a typed "`" as the degree sign,
// which most keyboards cannot type directly.
bool TakesDegreeSign(int kind);
QString ReplaceBacktick(QString text);

// The text a setting row shows in its value column.
QString DisplayValue(int kind, const QString &value);

// Fixed point with 5 decimals, trailing zero decimals trimmed ("2.50000" -> "2.5", "3.00000" -> "3"),
// written with the process-wide decimal separator.
QString FormatFloatValue(double value);
// A float editor's starting text: the value formatted as above when it reads as a number
// (either separator, blanks ignored), else the value unchanged.
QString FloatEditorText(const QString &value);

// Lines the drop-down of a checked list shows: all items up to 6, otherwise 6.
int CheckedListDropDownLines(int itemCount);
// The checked choices' texts, each in double quotes, joined by ",".
QString CheckedListText(const TvalDescArray &choices);

// Date and time texts of kinds 9 and 10 (and their hosts).
QString DateText(const QDate &date);
QDate DateFromText(const QString &text);  // invalid when not a date
QString TimeText(const QTime &time);      // long time format, hh:mm:ss
QTime TimeFromText(const QString &text);  // invalid when not a time

}  // namespace mervalo
