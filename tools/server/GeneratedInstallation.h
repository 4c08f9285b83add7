#pragma once
// A large installation made up for tests and benchmarks: the demo device types plus a 16-input
// temperature scanner, and main definitions of any number of such scanners (1000 of them make
// the 16 000-channel installation).

#include <string>

namespace mervalo::server {

inline constexpr int kScannerTypeId = 16;
inline constexpr int kScannerChannels = 16;

struct TGeneratedInstallation {
    std::string TypesDocument;  // the given types with the scanner type added
    std::string MainDocument;   // units 1..n; channel ids 1..16 n in unit order
};

// demoTypes is a type definitions document (its root closes with "</DeviceTypes>").
TGeneratedInstallation GenerateInstallation(const std::string &demoTypes, int units);

// Reads the types file, generates, and writes "types.xml" and "main.xml" into dir. False with
// errorText when a file cannot be read or written.
bool WriteGeneratedInstallation(const std::string &demoTypesFile, int units, const std::string &dir,
                                std::string &errorText);

}  // namespace mervalo::server
