#pragma once
// Turns the type and main definitions documents into the devices of the simulated line: one
// device per installed unit (units marked deleted are off the line) at the unit's address, and
// the devices of the chosen types that wait to be installed.

#include "DeviceSpec.h"

#include <string>
#include <vector>

namespace mervalo {
class TTypeV4;
class TUnitV4;
}  // namespace mervalo

namespace mervalo::devsim {

struct TLineDefinition {
    std::vector<TDeviceSpec> Units;
    std::vector<TDeviceSpec> Newcomers;
    int BaudRate = 0;  // the installation's line speed; 0 when it names none
};

// False with errorText when a file cannot be read, a document does not load or a newcomer's
// type id is not in the type definitions.
bool LoadLineDefinition(const std::string &typesFile, const std::string &mainFile, const std::vector<int> &newcomerTypeIds,
                        TLineDefinition &out, std::string &errorText);

// A device of the type with its default decimal points and limits 0..100.
TDeviceSpec SpecFromType(const TTypeV4 &type, int address, int seed);
// The unit's device: channel limits and decimal points as the installation configured them.
TDeviceSpec SpecFromUnit(const TUnitV4 &unit);

}  // namespace mervalo::devsim
