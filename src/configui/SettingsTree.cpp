/*
 * Builds the program settings sheet (serial port, baud rate, timeout, measure interval, base time
 * and report export options) and moves values between it and TParams. InitTexts lays out the
 * categories from the PortChoices and BaudChoicesList members. LoadValues fills the rows through
 * the fixed row constants. ApplyValues parses the edited rows back, keeps the old value wherever a
 * text is refused, and returns one note for each refusal or rounding. Store then writes six named
 * integer parameters through a config store.
 */
#include "configui/SettingsTree.h"

#include "acquisition/SerialPorts.h"
#include "common/Translate.h"
#include "configui/PortChoices.h"
#include "model/ModelPorts.h"
#include "model/Params.h"

#include <QRegularExpression>

namespace mervalo {

namespace {

TpropTreeEl Setting(std::uint8_t kind, const QString &name, TvalDescArray choices = {}, const QString &value = {}) {
    // Caption is always set equal to the name.
    return {kind, value, name, name, std::move(choices)};
}

TvalDescArray ChoicesOf(const QStringList &texts) {
    TvalDescArray out;
    for (const QString &t : texts) out.push_back({0, t});
    return out;
}

const TpropTreeEl &At(const TarrayRootLevel &c, TsettingsRow r) {
    return c.at(static_cast<std::size_t>(r.Category)).Settings.at(static_cast<std::size_t>(r.Row));
}
TpropTreeEl &At(TarrayRootLevel &c, TsettingsRow r) {
    return c.at(static_cast<std::size_t>(r.Category)).Settings.at(static_cast<std::size_t>(r.Row));
}

// A leading integer as the settings take it; ok false when the text is not a number.
std::int32_t IntOf(const QString &text, bool *ok) {
    // QString::toInt accepts surrounding blanks only after trimming and needs the whole text to be
    // digits: " 9600 " gives 9600, while "9600bps" gives ok false.
    return text.trimmed().toInt(ok);
}

}  // namespace

QStringList SerialPortChoices(const QStringList &devices) {
    QStringList out;
    // The device each port really opens: the user setting "SerialPort<n>" before the n-th device.
    for (int n = 1; n <= kMaxListedPort; ++n) {
        const QString path = SerialPortPathAmong(n, devices);
        // Each existing port appears as "COM<n> (<path>)"; "[none]" stands alone when no port
        // exists.
        if (!path.isEmpty()) out << QStringLiteral("COM%1 (%2)").arg(n).arg(path);
    }
    if (out.isEmpty()) out << QStringLiteral("[none]");
    return out;
}

std::int32_t PortFromText(const QString &text) {
    // The search is case-sensitive and reads the first run of digits after "COM": "COM3 (…)" gives
    // 3, while "[none]" and "COMx" give 0.
    const int at = text.indexOf(QLatin1String("COM"));
    if (at < 0) return 0;
    static const QRegularExpression digits(QStringLiteral("^[0-9]+"));
    const auto m = digits.match(text.mid(at + 3));
    if (!m.hasMatch()) return 0;
    bool ok = false;
    const std::int32_t n = m.captured().toInt(&ok);
    return ok ? n : 0;
}

QString PortText(std::int32_t port, const QStringList &choices, const QString &noneText) {
    // Port 0 or less shows the none text; a port not among the choices still shows as plain
    // "COM<n>", so a vanished port keeps its setting visible.
    if (port <= 0) return noneText;
    for (const QString &c : choices)
        if (c != noneText && PortFromText(c) == port) return c;
    return QStringLiteral("COM%1").arg(port);
}

QString SecondsToTimeText(std::int32_t seconds) {
    // 3725 s gives 01:02:05; 86400 or more makes hour 24, which is invalid, so it, like any
    // negative, falls back to 00:15:00.
    const QTime t(seconds / 3600, seconds / 60 % 60, seconds % 60);
    return TimeText(seconds >= 0 && t.isValid() ? t : QTime(0, 15));
}

std::int32_t MeasureSeconds(const QTime &time, bool hiSpeedLog) {
    std::int32_t s = time.hour() * 3600 + time.minute() * 60 + time.second();
    if (!hiSpeedLog) {
        // Without high-speed logging the seconds are dropped and the floor is one minute: 0:00:45
        // gives 60, and 0:02:30 gives 120.
        s -= time.second();
        if (s < 60) s = 60;
    }
    return s;
}

// The base time always drops its seconds.
std::int32_t BaseTimeSeconds(const QTime &time) { return time.hour() * 3600 + time.minute() * 60; }

const QStringList &BaudChoices() {
    // The list is built once and then shared by every call.
    static const QStringList list = [] {
        QStringList rates;
        for (int rate : kBaudRates) rates << QString::number(rate);
        return rates;
    }();
    return list;
}

const char *const *ReportOptionTexts() {
    // TranslateLater only marks the texts; InitTexts translates them each time it builds the
    // sheet.
    static const char *const texts[kReportOptionCount] = {TranslateLater("Exclude Min/Max info"),
                                                          TranslateLater("Exclude error name"),
                                                          TranslateLater("Separate date and time")};
    return texts;
}

void TsettingsTree::InitTexts(TarrayRootLevel &categories) const {
    TvalDescArray options;
    for (int i = 0; i < kReportOptionCount; ++i) options.push_back({0, Translate(ReportOptionTexts()[i])});
    // The whole layout is replaced; LoadValues and ApplyValues reach rows through the row
    // constants, so those constants must follow this order.
    categories = {
        {Translate("Serial Port"),
         {Setting(kPropList, Translate("Port"), ChoicesOf(PortChoices)),
          Setting(kPropList, Translate("Baudrate") + QStringLiteral(" [bps]"), ChoicesOf(BaudChoicesList)),
          Setting(kPropInteger, Translate("Timeout") + QStringLiteral(" [ms]"), {}, QStringLiteral("500"))}},
        {Translate("Settings"), {Setting(kPropTime, Translate("Measure every")), Setting(kPropTime, Translate("Base time"))}},
        {Translate("Reports"), {Setting(kPropCheckList, Translate("Export options"), options)}},
    };
}

void TsettingsTree::LoadValues(TarrayRootLevel &categories, const TParams &params) const {
    // The first port choice serves as the none text; with no choices at all, the translated "none"
    // is used.
    const QString none = PortChoices.isEmpty() ? Translate("none") : PortChoices.first();
    At(categories, kPortRow).Value = PortText(params.Port, PortChoices, none);
    At(categories, kBaudRow).Value = QString::number(params.BaudRate);
    At(categories, kTimeoutRow).Value = QString::number(params.Timeout);
    At(categories, kMeasureRow).Value = SecondsToTimeText(params.MeasTime);
    At(categories, kBaseTimeRow).Value = SecondsToTimeText(params.MeasBaseTime);
    TpropTreeEl &exp = At(categories, kExportRow);
    QStringList names;
    const auto bits = static_cast<std::uint32_t>(params.RepOptions);
    for (std::size_t i = 0; i < exp.Choices.size(); ++i) {
        TvalDesc &c = exp.Choices[i];
        // Bit i of RepOptions checks choice i: 5 checks choices 0 and 2. The names are joined by
        // "," without the quotes that CheckedListText adds.
        const bool on = i < 32 && (bits >> i) & 1u;
        c.Flags = on ? (c.Flags | kChoiceSelected) : (c.Flags & ~kChoiceSelected);
        if (on) names << c.Text;
    }
    exp.Value = names.join(QLatin1Char(','));
}

QStringList TsettingsTree::ApplyValues(const TarrayRootLevel &categories, TParams &params, bool hiSpeedLog) const {
    QStringList notes;
    // The port is never refused; text with no "COM" number stores 0.
    params.Port = PortFromText(At(categories, kPortRow).Value);
    bool ok = false;
    const QString baudText = At(categories, kBaudRow).Value;
    const std::int32_t baud = IntOf(baudText, &ok);
    // The baud rate is not checked against BaudChoices; any integer is taken.
    if (ok) params.BaudRate = baud;
    else notes << Translate("Baud rate \"%1\" is not a number; %2 is kept.").arg(baudText).arg(params.BaudRate);
    const QString timeoutText = At(categories, kTimeoutRow).Value;
    const std::int32_t timeout = IntOf(timeoutText, &ok);
    // A non-numeric timeout, or one below kMinTimeout, keeps the old value and adds a note.
    if (ok && timeout >= kMinTimeout)
        params.Timeout = timeout;
    else
        notes << Translate("Timeout %1 ms is refused: it must be a whole number of at least %2 ms; %3 ms is kept.")
                     .arg(timeoutText)
                     .arg(kMinTimeout)
                     .arg(params.Timeout);
    const QString measureText = At(categories, kMeasureRow).Value;
    const QTime measure = TimeFromText(measureText);
    if (measure.isValid()) {
        params.MeasTime = MeasureSeconds(measure, hiSpeedLog);
        // The parsed formats carry no milliseconds, so this compares whole seconds: 0:02:30
        // without high-speed logging stores 120, which differs from 150, so a note is added.
        if (params.MeasTime != measure.msecsSinceStartOfDay() / 1000)
            notes << Translate("Measure every %1 is stored as %2: without high-speed logging the interval is whole "
                               "minutes, at least one minute.")
                         .arg(measureText, SecondsToTimeText(params.MeasTime));
    } else {
        notes << Translate("Measure every \"%1\" is not a time; %2 is kept.").arg(measureText, SecondsToTimeText(params.MeasTime));
    }
    const QString baseText = At(categories, kBaseTimeRow).Value;
    const QTime base = TimeFromText(baseText);
    if (base.isValid()) {
        params.MeasBaseTime = BaseTimeSeconds(base);
        // 6:00:30 stores 21600 and adds a note; 6:00:00 stores the same value without one.
        if (params.MeasBaseTime != base.msecsSinceStartOfDay() / 1000)
            notes << Translate("Base time %1 is stored as %2: the base time is whole minutes.")
                         .arg(baseText, SecondsToTimeText(params.MeasBaseTime));
    } else {
        notes << Translate("Base time \"%1\" is not a time; %2 is kept.").arg(baseText, SecondsToTimeText(params.MeasBaseTime));
    }
    std::uint32_t bits = 0;
    const TpropTreeEl &exp = At(categories, kExportRow);
    // Bits are rebuilt from the flags, so an unchecked choice clears its bit; choices past the
    // 32nd are ignored.
    for (std::size_t i = 0; i < exp.Choices.size() && i < 32; ++i)
        if (exp.Choices[i].Flags & kChoiceSelected) bits |= 1u << i;
    params.RepOptions = static_cast<std::int32_t>(bits);
    return notes;
}

int TsettingsTree::Store(const TParams &params, TConfigStore *store) {
    // With no store the result is -1 and nothing is written.
    if (!store) return -1;
    int result = 0;
    const auto write = [&](const char *name, std::int32_t value) {
        // Every write is tried even after a failure; any non-zero result from a write makes the
        // whole result -1.
        if (store->WriteParam(QLatin1String(name), value) != 0) result = -1;
    };
    write("COMPort", params.Port);
    write("BaudRate", params.BaudRate);
    write("TimeOut", params.Timeout);
    write("MesureTime", params.MeasTime);
    write("MesureBaseTime", params.MeasBaseTime);
    write("RepOptions", params.RepOptions);
    return result;
}

}  // namespace mervalo
