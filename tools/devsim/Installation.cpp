/*
 * Loads the type and main definition documents through the model classes and turns them into
 * device specs. It keeps each unit that has a type and an address from 1 to 255, and adds one
 * newcomer for each requested type id. Channel limits, decimal points and counter rates come from
 * the model's registers.
 */
#include "Installation.h"

#include "model/MainDBParamsV4.h"
#include "model/MainDefinitionsXml.h"
#include "model/TypeListV4.h"
#include "model/TypeXMLstor.h"
#include "model/UnitV4.h"

#include "../common/CounterSignal.h"

#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <exception>

namespace mervalo::devsim {

namespace {

TChannelSpec ChannelFrom(const TPomRegV4 &reg, double min, double max) {
    TChannelSpec ch;
    ch.Register = reg.Register;
    ch.RegType = reg.RegType;
    // The word count is clamped to 1..4 and the divisor kept at least 1, the ranges the device
    // accepts.
    ch.RegCount = std::clamp(reg.RegCount, 1, 4);
    ch.Multiplier = reg.Multiplier;
    ch.Divisor = std::max(reg.PointValue, 1);
    ch.StatReg = reg.StatReg;
    ch.StatMask = reg.StatRegMask;
    // The device reads its exponent from PointReg only when IsProgPoint is false.
    ch.ReadsPoint = !reg.IsProgPoint;
    ch.PointReg = reg.PointReg;
    ch.PointMask = reg.PointRegMask;
    ch.Min = min;
    ch.Max = max;
    // Channels of three or more words get their counter rate from the unit and limits.
    ch.CounterPerHour = tools::CounterPerHour(reg.PhUnit.toStdString(), ch.RegCount >= 3, min, max);
    return ch;
}

// Covers the output registers and their point registers; the input channels may enlarge the bank
// further in the device.
int BankSizeFor(const TTypeV4 &type) {
    int size = kMinBankSize;
    for (const auto &o : type.OutRegs()) {
        size = std::max(size, o->Register + std::max(o->RegCount, 1));
        if (o->IfPoint) size = std::max(size, o->PointReg + 1);
    }
    return std::min(size, 0x10000);
}

bool ReadFile(const std::string &path, QByteArray &out, std::string &errorText) {
    QFile f(QString::fromStdString(path));
    if (!f.open(QIODevice::ReadOnly)) {
        errorText = "cannot read " + path;
        return false;
    }
    out = f.readAll();
    return true;
}

}  // namespace

TDeviceSpec SpecFromType(const TTypeV4 &type, int address, int seed) {
    TDeviceSpec deviceDef;
    deviceDef.Address = address;
    deviceDef.DevCode = type.DevCode;
    deviceDef.TypeId = type.Id;
    deviceDef.Seed = seed;
    deviceDef.Name = type.Name.toStdString();
    deviceDef.BankSize = BankSizeFor(type);
    // Every type channel gets the limits 0 and 100.
    for (const auto &r : type.InRegs()) deviceDef.Channels.push_back(ChannelFrom(*r, 0, 100));
    return deviceDef;
}

TDeviceSpec SpecFromUnit(const TUnitV4 &unit) {
    // The type spec supplies code, type id and bank size, and the unit id is the seed. Only the
    // channels are then replaced by the unit's own.
    TDeviceSpec deviceDef = SpecFromType(*unit.Type, unit.MBAddress, unit.UnitId);
    deviceDef.Name = unit.Name.toStdString();
    deviceDef.Channels.clear();
    // Deleted channels still measure: the device does not know what the terminal shows.
    for (const auto &c : unit.InUnits()) {
        TChannelSpec ch = ChannelFrom(*c, c->Min, c->Max);
        ch.ChannelId = c->ChannelId();
        deviceDef.Channels.push_back(ch);
    }
    return deviceDef;
}

bool LoadLineDefinition(const std::string &typesFile, const std::string &mainFile, const std::vector<int> &newcomerTypeIds,
                        TLineDefinition &out, std::string &errorText) {
    QByteArray typesDoc, mainDoc;
    // The types file is read first, so its failure is the one reported.
    if (!ReadFile(typesFile, typesDoc, errorText) || !ReadFile(mainFile, mainDoc, errorText)) return false;
    TTypeListV4 types;
    // The root wants a database directory; nothing is saved, but keep it away from the cwd.
    QTemporaryDir scratch;
    try {
        TtypeXMLstor::Load(typesDoc, types);
        if (types.Count() == 0) {
            errorText = typesFile + " defines no device type";
            return false;
        }
        TMainDBParamsV4 root(scratch.path(), types);
        LoadMainDefinitions(root, mainDoc);
        // out is reset only once both documents have loaded.
        out = {};
        out.BaudRate = root.Params.BaudRate;
        int cursor = -1;
        // The cursor starts at -1, and NextUnit advances it until it returns null.
        while (TUnitV4 *u = root.Units.NextUnit(cursor, false)) {
            if (u->Type && u->MBAddress >= 1 && u->MBAddress <= 255) out.Units.push_back(SpecFromUnit(*u));
        }
    } catch (const std::exception &e) {
        errorText = std::string("definitions: ") + e.what();
        return false;
    }
    // Newcomer seeds run 1001, 1002, and so on, so two newcomers of one type still differ.
    int seed = 1000;
    for (int id : newcomerTypeIds) {
        const TTypeV4 *type = nullptr;
        // When ids repeat, the last type with the id is used.
        for (int i = 0; i < types.Count(); ++i)
            if (types.At(i)->Id == id) type = types.At(i);
        if (!type) {
            errorText = "no device type with id " + std::to_string(id);
            return false;
        }
        out.Newcomers.push_back(SpecFromType(*type, kNewDeviceAddress, ++seed));
    }
    return true;
}

}  // namespace mervalo::devsim
