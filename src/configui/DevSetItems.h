#pragma once
// The channel settings page's four items without widgets: each builds the property sheet of its
// kind of object (a unit, an input channel, an output channel, an alarm output), fills it from
// the object and writes an edited sheet back. The frame shows the sheet in its property editor.
// GUI thread.

#include "configui/PropTree.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <map>
#include <vector>

namespace mervalo {

class TMainDBParamsV4;
class TUnitV4;
class TInUnitV4;
class TOutUnitV4;
class TAlarmUnitV4;

// Marks a checked choice of a checked list among its flags.
inline constexpr std::int64_t kChoiceChecked = 0x80000000LL;

struct TPropSetting {
    QString Name;
    int Kind = kPropReadOnly;  // a TpropKind
    QString Value;
    QStringList Choices;
    std::vector<std::int64_t> Flags;  // one per choice
};

struct TPropCategory {
    QString Caption;
    std::vector<TPropSetting> Settings;
};

struct TPropSheet {
    QString Title;  // the frame's NameLabel
    std::vector<TPropCategory> Categories;

    TPropSetting *Find(const QString &name);
    const TPropSetting *Find(const QString &name) const;
    TPropCategory *Category(const QString &caption);
    const TPropCategory *Category(const QString &caption) const;
    QString Value(const QString &name) const;
    void SetValue(const QString &name, const QString &value);
};

// A number typed by the operator: every blank removed, then read with the process-wide decimal
// separator (or a point, which the property editor writes). False when what is left is not a
// number.
bool ParseSettingNumber(const QString &text, double &out);
// A number shown to the operator: general format, process-wide decimal separator.
QString FormatSettingNumber(double value);

class TcommonItem {
public:
    explicit TcommonItem(TMainDBParamsV4 *&root) : root_(root) {}
    virtual ~TcommonItem() = default;
    TcommonItem(const TcommonItem &) = delete;
    TcommonItem &operator=(const TcommonItem &) = delete;

    // The kind the frame keeps as ShownKind: 1 input channel, 2 unit, 3 output, 4 alarm output.
    virtual int Kind() const = 0;
    // Builds the sheet for the remembered object (called when the object is shown).
    virtual void Build(TPropSheet &sheet) = 0;
    virtual void ShowValues(TPropSheet &sheet) = 0;
    // False with the error text when a value cannot be taken; the object is then unchanged.
    virtual bool ApplyToObject(const TPropSheet &sheet, QString &error) = 0;
    virtual void Store() = 0;
    virtual bool HasObject() const = 0;

protected:
    TMainDBParamsV4 *&root_;
};

class TDevUnitItem : public TcommonItem {
public:
    using TcommonItem::TcommonItem;
    int Kind() const override { return 2; }
    void Build(TPropSheet &sheet) override;
    void ShowValues(TPropSheet &sheet) override;
    bool ApplyToObject(const TPropSheet &sheet, QString &error) override;
    void Store() override;
    bool HasObject() const override { return Unit; }
    TUnitV4 *Unit = nullptr;
};

class TInUnitItem : public TcommonItem {
public:
    using TcommonItem::TcommonItem;
    int Kind() const override { return 1; }
    void Build(TPropSheet &sheet) override;
    void ShowValues(TPropSheet &sheet) override;
    bool ApplyToObject(const TPropSheet &sheet, QString &error) override;
    void Store() override;
    bool HasObject() const override { return Channel; }
    std::map<QString, std::int32_t> MessageIndex;  // message text -> first code with it
    TInUnitV4 *Channel = nullptr;
};

class TOutUnitItem : public TcommonItem {
public:
    using TcommonItem::TcommonItem;
    int Kind() const override { return 3; }
    void Build(TPropSheet &sheet) override;
    void ShowValues(TPropSheet &sheet) override;
    bool ApplyToObject(const TPropSheet &sheet, QString &error) override;
    void Store() override;
    bool HasObject() const override { return Output; }
    TOutUnitV4 *Output = nullptr;
};

class TAlarmUnitItem : public TcommonItem {
public:
    using TcommonItem::TcommonItem;
    int Kind() const override { return 4; }
    void Build(TPropSheet &sheet) override;
    void ShowValues(TPropSheet &sheet) override;
    bool ApplyToObject(const TPropSheet &sheet, QString &error) override;
    void Store() override;
    bool HasObject() const override { return AlarmUnit; }
    std::map<std::int64_t, int> ActionIndex;  // action value -> its position
    std::vector<std::int32_t> RowAlarmIds;
    TAlarmUnitV4 *AlarmUnit = nullptr;
};

}  // namespace mervalo
