/*
 * Builds, fills and reads back the property sheets of the settings page, one item class per kind
 * of object. A sheet is a list of categories, each a list of named settings. Each setting's
 * Choices run parallel to its Flags, which carry the ids behind the shown texts: channel ids,
 * alarm ids or action values. Settings are found by their translated display name, so Build and
 * every later lookup must translate the same English literal. Build has to run before ShowValues
 * and ApplyToObject, because it rebuilds the index members those two read. Store then writes the
 * owning unit.
 */
#include "configui/DevSetItems.h"

#include "common/DateTime.h"
#include "common/DecimalSeparator.h"
#include "common/Translate.h"
#include "configui/DevTreeItems.h"
#include "model/AlarmsList.h"
#include "model/MainDBParamsV4.h"
#include "model/UnitV4.h"
#include "model/ValueFormat.h"

#include <QLocale>
#include <algorithm>
#include <cmath>

namespace mervalo {

namespace {

// Decimal-point choices from zero to six decimals. They are shown with the process-wide separator
// and turned back into a divisor by FormatToDivisor when applied.
const char *const kDecimalTemplates[] = {"0", "0.0", "0.00", "0.000", "0.0000", "0.00000", "0.000000"};

// The name is translated here, at build time. Later lookups therefore pass Translate of the same
// literal, e.g. Setting(TranslateLater("Name")) is found again by sheet.Value(Translate("Name")).
TPropSetting Setting(const char *name, int kind) {
    TPropSetting s;
    s.Name = Translate(name);
    s.Kind = kind;
    return s;
}

// Empty when the unit or its type is null.
QString TypeName(const TUnitV4 *unit) { return unit && unit->Type ? unit->Type->Name : QString(); }

// No root gives an empty alarm list, so alarm-related rows and choices come out empty.
std::vector<Talarm> Alarms(TMainDBParamsV4 *root) { return root ? root->Alarms.Snapshot() : std::vector<Talarm>{}; }

// The description category every item starts with: "Device type" and "Name".
TPropCategory Description() {
    TPropCategory c{Translate("Description"), {}};
    c.Settings.push_back(Setting(TranslateLater("Device type"), kPropReadOnly));
    c.Settings.push_back(Setting(TranslateLater("Name"), kPropText));
    return c;
}

}  // namespace

// Linear search in category order. The first setting with that name wins, so a later duplicate
// (say a device message worded like another row) is never reached. Returns null when no setting
// matches.
TPropSetting *TPropSheet::Find(const QString &name) {
    for (auto &c : Categories)
        for (auto &s : c.Settings)
            if (s.Name == name) return &s;
    return nullptr;
}

// Reuses the mutable search; nothing is modified through the cast.
const TPropSetting *TPropSheet::Find(const QString &name) const { return const_cast<TPropSheet *>(this)->Find(name); }

TPropCategory *TPropSheet::Category(const QString &caption) {
    for (auto &c : Categories)
        if (c.Caption == caption) return &c;
    return nullptr;
}

const TPropCategory *TPropSheet::Category(const QString &caption) const {
    return const_cast<TPropSheet *>(this)->Category(caption);
}

// An unknown name reads as empty, and SetValue ignores it.
QString TPropSheet::Value(const QString &name) const {
    const TPropSetting *s = Find(name);
    return s ? s->Value : QString();
}

void TPropSheet::SetValue(const QString &name, const QString &value) {
    if (TPropSetting *s = Find(name)) s->Value = value;
}

// Trace with separator ',': "1 234,5" loses its blank to give "1234,5", then becomes "1234.5",
// read as 1234.5. "1.234,5" turns into "1.234.5" and is refused. The value in out is only written
// on success.
bool ParseSettingNumber(const QString &text, double &out) {
    QString t;
    for (const QChar c : text)
        if (!c.isSpace()) t += c;
    // The process-wide separator marks the decimals; the property editor always writes a
    // point, so a point is taken as well. A number has one of them at most.
    t.replace(DecimalSeparator(), QLatin1Char('.'));
    // After the separator swap a comma is still taken as a point, so both are accepted whatever
    // the separator is.
    t.replace(QLatin1Char(','), QLatin1Char('.'));
    if (t.count(QLatin1Char('.')) > 1) return false;
    bool ok = false;
    // The C locale reads only a point, so the result does not depend on the system locale.
    const double v = QLocale::c().toDouble(t, &ok);
    if (ok) out = v;
    return ok;
}

QString FormatSettingNumber(double value) {
    // Fifteen significant digits in general format, e.g. 0.1 gives "0.1" and 1e20 gives "1e+20".
    // The result parses back through ParseSettingNumber.
    QString t = QString::number(value, 'g', 15);
    if (DecimalSeparator() != QLatin1Char('.')) t.replace(QLatin1Char('.'), DecimalSeparator());
    return t;
}

// Unit ---------------------------------------------------------------------------------------

void TDevUnitItem::Build(TPropSheet &sheet) {
    // Reset so no row of the previously shown object survives.
    sheet = {};
    sheet.Title = Translate("Physical device properties");
    TPropCategory c = Description();
    c.Settings.push_back(Setting(TranslateLater("Inst. date"), kPropReadOnly));
    c.Settings.push_back(Setting(TranslateLater("Address"), kPropReadOnly));
    sheet.Categories.push_back(std::move(c));
}

void TDevUnitItem::ShowValues(TPropSheet &sheet) {
    if (!Unit) return;
    sheet.SetValue(Translate("Device type"), TypeName(Unit));
    sheet.SetValue(Translate("Name"), Unit->Name);
    sheet.SetValue(Translate("Inst. date"), FormatDateTime(QStringLiteral("yyyy-mm-dd hh:nn:ss"), Unit->AddDate));
    // An address of -1 is shown as the translated "none".
    sheet.SetValue(Translate("Address"), Unit->MBAddress == -1 ? Translate("none") : QString::number(Unit->MBAddress));
}

// Only the name is writable here; the other rows are read-only. This never refuses.
bool TDevUnitItem::ApplyToObject(const TPropSheet &sheet, QString &) {
    if (Unit) Unit->Name = sheet.Value(Translate("Name"));
    return true;
}

void TDevUnitItem::Store() {
    if (Unit) StoreUnit(*Unit);
}

// Input channel ------------------------------------------------------------------------------

void TInUnitItem::Build(TPropSheet &sheet) {
    sheet = {};
    // Rebuilt for each channel, because its messages come from that channel's device type.
    MessageIndex.clear();
    sheet.Title = Translate("Input device properties");
    TPropCategory d = Description();
    d.Settings.push_back(Setting(TranslateLater("Unit"), kPropText));
    sheet.Categories.push_back(std::move(d));

    TPropCategory v{Translate("Values"), {}};
    v.Settings.push_back(Setting(TranslateLater("Min value"), kPropFloat));
    v.Settings.push_back(Setting(TranslateLater("Max value"), kPropFloat));
    TPropSetting point = Setting(TranslateLater("Decimal point"), kPropList);
    for (const char *t : kDecimalTemplates) point.Choices << WithDecimalSeparator(QLatin1String(t));
    // Flags must hold one entry per choice; these choices need no id, so each flag is zero.
    point.Flags.assign(point.Choices.size(), 0);
    // Read-only unless the channel is programmable, matching ApplyToObject, which only writes
    // PointValue in that case.
    if (Channel && !Channel->IsProgPoint) point.Kind = kPropReadOnly;
    v.Settings.push_back(std::move(point));
    sheet.Categories.push_back(std::move(v));

    TPropCategory m{Translate("Device message -> Alarm"), {}};
    const std::vector<Talarm> alarms = Alarms(root_);
    if (Channel && Channel->Unit && Channel->Unit->Type) {
        for (const auto &e : Channel->Unit->Type->Errors()) {
            // One row per distinct message text. Codes sharing a text merge into one row, and
            // MessageIndex keeps the first code.
            if (MessageIndex.count(e->Desc)) continue;
            MessageIndex[e->Desc] = e->ErrCode;
            TPropSetting s;
            s.Name = e->Desc;
            s.Kind = kPropCheckList;
            for (const Talarm &a : alarms) {
                s.Choices << a.AlarmName;
                // Each choice's flag is the alarm id with the checked bit clear; ShowValues sets
                // the bit.
                s.Flags.push_back(a.AlarmId);
            }
            m.Settings.push_back(std::move(s));
        }
    }
    // Added even when empty, so the Category lookups in ShowValues and ApplyToObject still find
    // it.
    sheet.Categories.push_back(std::move(m));
}

void TInUnitItem::ShowValues(TPropSheet &sheet) {
    if (!Channel) return;
    sheet.SetValue(Translate("Device type"), TypeName(Channel->Unit));
    sheet.SetValue(Translate("Name"), Channel->Name);
    sheet.SetValue(Translate("Unit"), Channel->PhUnit);
    sheet.SetValue(Translate("Min value"), FormatSettingNumber(Channel->Min));
    sheet.SetValue(Translate("Max value"), FormatSettingNumber(Channel->Max));
    sheet.SetValue(Translate("Decimal point"), WithDecimalSeparator(DivisorToFormat(Channel->PointValue)));
    TPropCategory *messages = sheet.Category(Translate("Device message -> Alarm"));
    if (!messages) return;
    for (TPropSetting &s : messages->Settings) {
        const auto code = MessageIndex.find(s.Name);
        const std::vector<std::int32_t> *assigned =
            code == MessageIndex.end() ? nullptr : Channel->AlarmMaker.AlarmsFor(code->second);
        QStringList names;
        for (int i = 0; i < s.Choices.size(); ++i) {
            // Masking recovers the id whatever the previous checked state was, e.g.
            // 5|kChoiceChecked gives 5, reset to 5|kChoiceChecked if alarm 5 is assigned.
            const std::int32_t id = static_cast<std::int32_t>(s.Flags[i] & ~kChoiceChecked);
            const bool checked = assigned && std::find(assigned->begin(), assigned->end(), id) != assigned->end();
            s.Flags[i] = checked ? (id | kChoiceChecked) : id;
            if (checked) names << s.Choices[i];
        }
        // Checked names joined by commas, which ApplyToObject splits again.
        s.Value = names.join(QLatin1Char(','));
    }
}

bool TInUnitItem::ApplyToObject(const TPropSheet &sheet, QString &error) {
    if (!Channel) return true;
    // Every value is checked before any is taken: a refused edit leaves the channel as it was.
    double min = 0, max = 0;
    for (auto [name, target] : {std::pair{TranslateLater("Min value"), &min}, std::pair{TranslateLater("Max value"), &max}}) {
        const QString text = sheet.Value(Translate(name));
        // Infinity and NaN are refused as well as unreadable text. A min equal to the max passes
        // the next check.
        if (!ParseSettingNumber(text, *target) || !std::isfinite(*target)) {
            error = Translate("'%1' is not a valid floating point value").arg(text);
            return false;
        }
    }
    if (min > max) {
        error = Translate("The minimum %1 is above the maximum %2.").arg(FormatSettingNumber(min), FormatSettingNumber(max));
        return false;
    }
    Channel->Name = sheet.Value(Translate("Name"));
    Channel->PhUnit = sheet.Value(Translate("Unit"));
    Channel->Min = min;
    Channel->Max = max;
    if (Channel->IsProgPoint) {
        QString format = sheet.Value(Translate("Decimal point"));
        // The shown separator goes back to a point first, e.g. "0,00" becomes "0.00".
        Channel->PointValue = FormatToDivisor(format.replace(QLatin1Char(','), QLatin1Char('.')));
    }

    // Every assignment is dropped and rebuilt from the checked names, so unchecked alarms are
    // removed.
    Channel->ClearAlarmLists();
    const TTypeV4 *type = Channel->Unit ? Channel->Unit->Type : nullptr;
    const TPropCategory *messages = sheet.Category(Translate("Device message -> Alarm"));
    // Without a type or message rows, the channel is left with no alarm assignments.
    if (!messages || !type) return true;
    for (const TPropSetting &s : messages->Settings) {
        if (s.Value.isEmpty()) continue;
        for (QString name : s.Value.split(QLatin1Char(','))) {
            // A checked list may quote each name.
            if (name.size() >= 2 && name.startsWith(QLatin1Char('"')) && name.endsWith(QLatin1Char('"')))
                name = name.mid(1, name.size() - 2);
            const int choice = s.Choices.indexOf(name);
            // Names not among the row's choices are skipped.
            if (choice < 0) continue;
            const auto alarmId = static_cast<std::int32_t>(s.Flags[choice] & ~kChoiceChecked);
            // Every code described with this text raises the alarm.
            for (const auto &e : type->Errors())
                if (e->Desc == s.Name) Channel->AssignAlarm(e->ErrCode, alarmId);
        }
    }
    return true;
}

void TInUnitItem::Store() {
    if (Channel && Channel->Unit) StoreUnit(*Channel->Unit);
}

// Output channel -----------------------------------------------------------------------------

void TOutUnitItem::Build(TPropSheet &sheet) {
    sheet = {};
    sheet.Title = Translate("Output device properties");
    sheet.Categories.push_back(Description());
    TPropCategory c{Translate("Settings"), {}};
    TPropSetting s = Setting(TranslateLater("Measurement device"), kPropList);
    s.Choices << Translate("(No device)");
    // Index 0 with flag 0, so choosing "(No device)" sets InUnitId to 0.
    s.Flags.push_back(0);
    if (root_) {
        for (const auto &unit : root_->Units.Units()) {
            // Deleted units and deleted channels are not offered; each choice is "name [unit]
            // (id)" with the channel id as its flag.
            if (unit->Deleted()) continue;
            for (const auto &ch : unit->InUnits()) {
                if (ch->Deleted) continue;
                s.Choices << QStringLiteral("%1 [%2] (%3)").arg(ch->Name, ch->PhUnit).arg(ch->ChannelId());
                s.Flags.push_back(ch->ChannelId());
            }
        }
    }
    c.Settings.push_back(std::move(s));
    sheet.Categories.push_back(std::move(c));
}

void TOutUnitItem::ShowValues(TPropSheet &sheet) {
    if (!Output) return;
    sheet.SetValue(Translate("Device type"), TypeName(Output->Unit));
    sheet.SetValue(Translate("Name"), Output->Name);
    TPropSetting *s = sheet.Find(Translate("Measurement device"));
    if (!s) return;
    // Stays "(No device)" when InUnitId matches no listed channel. The scan starts at 1, past that
    // entry.
    s->Value = Translate("(No device)");
    for (int i = 1; i < s->Choices.size(); ++i)
        if (s->Flags[i] == Output->InUnitId) s->Value = s->Choices[i];
}

bool TOutUnitItem::ApplyToObject(const TPropSheet &sheet, QString &) {
    if (!Output) return true;
    Output->Name = sheet.Value(Translate("Name"));
    if (const TPropSetting *s = sheet.Find(Translate("Measurement device"))) {
        const int i = s->Choices.indexOf(s->Value);
        // A value that is not one of the choices leaves InUnitId unchanged.
        if (i >= 0) Output->InUnitId = static_cast<std::int32_t>(s->Flags[i]);
    }
    return true;
}

void TOutUnitItem::Store() {
    if (Output && Output->Unit) StoreUnit(*Output->Unit);
}

// Alarm output -------------------------------------------------------------------------------

void TAlarmUnitItem::Build(TPropSheet &sheet) {
    sheet = {};
    ActionIndex.clear();
    // RowAlarmIds[row] is the alarm id of that row, in the order of the root's alarm list.
    RowAlarmIds.clear();
    sheet.Title = Translate("Alarm device properties");
    sheet.Categories.push_back(Description());
    TPropCategory c{Translate("Alarm -> Action"), {}};
    QStringList actions;
    std::vector<std::int64_t> values;
    if (AlarmUnit) {
        for (const auto &[value, text] : AlarmUnit->ValueDescs) {
            // emplace keeps the first position if an action value repeats.
            ActionIndex.emplace(value, static_cast<int>(actions.size()));
            actions << text;
            values.push_back(value);
        }
    }
    for (const Talarm &a : Alarms(root_)) {
        TPropSetting s;
        s.Name = a.AlarmName;
        s.Kind = kPropList;
        s.Choices = actions;
        // Every row offers the same actions, each flag being the action value to store.
        s.Flags = values;
        c.Settings.push_back(std::move(s));
        RowAlarmIds.push_back(a.AlarmId);
    }
    sheet.Categories.push_back(std::move(c));
}

void TAlarmUnitItem::ShowValues(TPropSheet &sheet) {
    if (!AlarmUnit) return;
    sheet.SetValue(Translate("Device type"), TypeName(AlarmUnit->Unit));
    sheet.SetValue(Translate("Name"), AlarmUnit->Name);
    // The rows too, so that Revert also takes back an edited action.
    TPropCategory *rows = sheet.Category(Translate("Alarm -> Action"));
    if (!rows) return;
    for (std::size_t row = 0; row < rows->Settings.size() && row < RowAlarmIds.size(); ++row) {
        TPropSetting &s = rows->Settings[row];
        // Defaults to the first action (empty without actions). An alarm with no stored or known
        // action shows that default.
        s.Value = s.Choices.value(0);
        const auto assigned = AlarmUnit->AlarmValues.find(RowAlarmIds[row]);
        if (assigned == AlarmUnit->AlarmValues.end()) continue;
        const auto action = ActionIndex.find(assigned->second);
        if (action != ActionIndex.end()) s.Value = s.Choices.value(action->second);
    }
}

bool TAlarmUnitItem::ApplyToObject(const TPropSheet &sheet, QString &) {
    if (!AlarmUnit) return true;
    AlarmUnit->Name = sheet.Value(Translate("Name"));
    const TPropCategory *rows = sheet.Category(Translate("Alarm -> Action"));
    if (!rows) return true;
    // Bounded by both sizes, in case the sheet and RowAlarmIds differ in length.
    for (std::size_t row = 0; row < rows->Settings.size() && row < RowAlarmIds.size(); ++row) {
        const TPropSetting &s = rows->Settings[row];
        const int i = s.Choices.indexOf(s.Value);
        // Every row whose value matches a choice is written, so an alarm that had no entry gets
        // one.
        if (i >= 0) AlarmUnit->AlarmValues[RowAlarmIds[row]] = s.Flags[i];
    }
    return true;
}

void TAlarmUnitItem::Store() {
    if (AlarmUnit && AlarmUnit->Unit) StoreUnit(*AlarmUnit->Unit);
}

}  // namespace mervalo
