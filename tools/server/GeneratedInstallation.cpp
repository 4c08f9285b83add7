/*
 * Builds a made-up installation from text: the scanner device type is inserted into the given
 * types document before its closing root tag, and a main definitions document is concatenated for
 * units 1 to n with sixteen channels each, groups of ten units and fixed parameters. No value is
 * escaped; every name is built from numbers and fixed text. WriteGeneratedInstallation reads the
 * demo types file, generates both documents and writes them as types.xml and main.xml in the given
 * directory.
 */
#include "GeneratedInstallation.h"

#include "Installation.h"

#include <algorithm>
#include <fstream>

namespace mervalo::server {

namespace {

// One inUnit per input, IDReg 1 to 16, reading register IDReg - 1 as SINT16; the two errors carry
// the positive codes 2 and 3, which ParseMainDefinitions collects as the type's error codes.
std::string ScannerType() {
    std::string t = "  <Device id=\"" + std::to_string(kScannerTypeId) +
                    "\">\n"
                    "    <MBusID>116</MBusID>\n"
                    "    <MBusIDM_ORA>-1</MBusIDM_ORA>\n"
                    "    <Name>TS-16 temperature scanner</Name>\n";
    for (int i = 1; i <= kScannerChannels; ++i) {
        t += "    <inUnit IDReg=\"" + std::to_string(i) + "\">\n";
        t += "      <Name>Temperature " + std::to_string(i) + "</Name>\n";
        // Same unit bytes as the temperature check in Classify, so these channels are simulated as
        // temperatures.
        t += "      <PhUnit>\xC2\xB0" "C</PhUnit>\n";
        t += "      <Reg Register=\"" + std::to_string(i - 1) +
             "\"><RegType>SINT16</RegType><SpcFnc>0</SpcFnc></Reg>\n";
        t += "      <Status StatReg=\"-1\"><StatRegM>0</StatRegM></Status>\n";
        t += "      <Multiplier>1</Multiplier>\n";
        t += "      <Point><IsProgPoint>True</IsProgPoint><PointReg>0</PointReg><PointRegM>0</PointRegM>"
             "<PointValue>10</PointValue><CanChange>True</CanChange></Point>\n";
        t += "    </inUnit>\n";
    }
    t += "    <Errors>\n"
         "      <Error IDErr=\"1\"><ErrCode>2</ErrCode><ErrCodeM_OR>0</ErrCodeM_OR><Desc>Illegal data address</Desc></Error>\n"
         "      <Error IDErr=\"2\"><ErrCode>3</ErrCode><ErrCodeM_OR>0</ErrCodeM_OR><Desc>Illegal data value</Desc></Error>\n"
         "    </Errors>\n"
         "  </Device>\n";
    return t;
}

bool WriteFile(const std::string &path, const std::string &text) {
    // Truncates an existing file; the stream state after flush also reflects a failed open, so
    // that gives false too.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    return static_cast<bool>(out.flush());
}

}  // namespace

TGeneratedInstallation GenerateInstallation(const std::string &demoTypes, int units) {
    TGeneratedInstallation g;
    g.TypesDocument = demoTypes;
    const std::size_t end = g.TypesDocument.rfind("</DeviceTypes>");
    // Without the closing tag the scanner type is appended at the very end.
    g.TypesDocument.insert(end == std::string::npos ? g.TypesDocument.size() : end, ScannerType());

    std::string &m = g.MainDocument;
    // Only a capacity hint: about 200 bytes per channel line and per unit.
    m.reserve(static_cast<std::size_t>(units) * (kScannerChannels * 200 + 200) + 1000);
    m += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<MainDefinitions>\n";
    for (int u = 1; u <= units; ++u)
        m += "  <Phdev id=\"" + std::to_string(u) + "\" typeID=\"" + std::to_string(kScannerTypeId) + "\" MBaddr=\"" +
             std::to_string(u % 247 + 1) +
             "\" delFlag=\"False\" AddDate=\"3/2/2021 8:15:00 AM\" DelDate=\"12/30/1899\" name=\"Scanner " +
             std::to_string(u) + "\"/>\n";
    int id = 0;
    // Channel ids run on in unit order: unit u, channel c gets (u - 1) * 16 + c, so unit 3 channel
    // 1 is 33.
    for (int u = 1; u <= units; ++u)
        for (int c = 1; c <= kScannerChannels; ++c)
            m += "  <InUnit parID=\"" + std::to_string(u) + "\" IDReg=\"" + std::to_string(c) +
                 "\" Deleted=\"False\" UState=\"0\" id=\"" + std::to_string(++id) + "\" name=\"Scanner " +
                 std::to_string(u) + " temperature " + std::to_string(c) +
                 "\" PhUnit=\"\xC2\xB0" "C\" PointValue=\"10\" min=\"-20.000000\" max=\"120.000000\" disp=\"" +
                 std::to_string(c - 1) + "\"/>\n";
    // One group per ten scanners' first channels, as an operator would sort them.
    for (int g0 = 0; g0 * 10 < units; ++g0) {
        // Group g0 spans units g0*10+1 to min(units, g0*10+10); 25 units give groups 1-10, 11-20
        // and 21-25.
        m += "  <Group id=\"" + std::to_string(g0 + 1) + "\" name=\"Scanners " + std::to_string(g0 * 10 + 1) + "-" +
             std::to_string(std::min(units, g0 * 10 + 10)) + "\">\n";
        for (int u = g0 * 10 + 1; u <= std::min(units, g0 * 10 + 10); ++u)
            m += "    <inUnit id=\"" + std::to_string((u - 1) * kScannerChannels + 1) + "\"/>\n";
        m += "  </Group>\n";
    }
    // measTime 60 and measBaseTime 0 equal the defaults ParseMainDefinitions falls back to.
    m += "  <Param name=\"port\" value=\"1\"/>\n"
         "  <Param name=\"baudrate\" value=\"19200\"/>\n"
         "  <Param name=\"Timeout\" value=\"500\"/>\n"
         "  <Param name=\"measTime\" value=\"60\"/>\n"
         "  <Param name=\"measBaseTime\" value=\"0\"/>\n"
         "</MainDefinitions>\n";
    return g;
}

bool WriteGeneratedInstallation(const std::string &demoTypesFile, int units, const std::string &dir,
                                std::string &errorText) {
    std::string types;
    if (!ReadWholeFile(demoTypesFile, types)) {
        errorText = "cannot read type definitions " + demoTypesFile;
        return false;
    }
    const TGeneratedInstallation g = GenerateInstallation(types, units);
    // The || stops at the first failure, so main.xml is not written when types.xml fails.
    if (!WriteFile(dir + "/types.xml", g.TypesDocument) || !WriteFile(dir + "/main.xml", g.MainDocument)) {
        errorText = "cannot write the generated installation into " + dir;
        return false;
    }
    return true;
}

}  // namespace mervalo::server
