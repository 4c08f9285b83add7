// The definition documents: texts of numbers, booleans and dates, defaults of the loader, and
// documents that must fail without touching what was loaded before.

#include "ModelFixtures.h"
#include "common/StatusLog.h"
#include "model/MainDBParamsV4.h"
#include "model/MainDefinitionsXml.h"
#include "model/TypeXMLstor.h"
#include "model/UnitListV4.h"
#include "model/XmlSupport.h"
#include "support/TestEnvironment.h"

#include <QBuffer>
#include <QLocale>
#include <gtest/gtest.h>

using namespace mervalo;

namespace {

const char *const kTypes = R"(<?xml version="1.0" encoding="UTF-8"?>
<DeviceTypes>
  <Device id="3">
    <MBusID>98</MBusID><MBusIDM_ORA>-1</MBusIDM_ORA><Name>Tank meter</Name>
    <inUnit IDReg="1">
      <Name>Level</Name><PhUnit>cm</PhUnit>
      <Reg Register="10"><RegType>UINT48</RegType><SpcFnc>2</SpcFnc></Reg>
      <Status StatReg="30"><StatRegM>6</StatRegM></Status>
      <Multiplier>0.25</Multiplier>
      <Point><IsProgPoint>false</IsProgPoint><PointReg>20</PointReg><PointRegM>15</PointRegM><PointValue>10</PointValue><CanChange>TRUE</CanChange></Point>
    </inUnit>
    <inUnit IDReg="2">
      <Name>Temp</Name><PhUnit>C</PhUnit>
      <Reg Register="11"><RegType>sint16</RegType></Reg>
      <Multiplier>1</Multiplier>
      <Point><IsProgPoint>-1</IsProgPoint><PointReg>0</PointReg><PointRegM>0</PointRegM><PointValue>1</PointValue><CanChange>0</CanChange></Point>
    </inUnit>
    <outUnit IDReg="1">
      <Reg Register="40"><RegType>UINT16</RegType></Reg>
      <Point><IfPoint>True</IfPoint><PointReg>41</PointReg><PointRegM>3</PointRegM></Point>
    </outUnit>
    <Errors>
      <Error IDErr="9"><ErrCode>2</ErrCode><ErrCodeM_OR>0</ErrCodeM_OR><Desc>Probe fault</Desc></Error>
    </Errors>
  </Device>
</DeviceTypes>
)";

// Checks that one load of kTypes fills the id, codes, both input registers, the output register
// and the error table of the single device.
TEST(TypeDocument, ReadsEveryField)
{
    TTypeListV4 types;
    // The byte-array overload of Load; the next test drives the QIODevice overload with the same
    // text.
    TtypeXMLstor::Load(QByteArray(kTypes), types);
    ASSERT_EQ(types.Count(), 1);
    const TTypeV4 *t = types.At(0);
    EXPECT_EQ(t->Id, 3);
    EXPECT_EQ(t->DevCode, 98);
    // The "-1" in MBusIDM_ORA lands in CodeMask unchanged.
    EXPECT_EQ(t->CodeMask, -1);
    ASSERT_EQ(t->InRegs().size(), 2u);
    const TPomRegV4 &r = *t->InRegs()[0];
    EXPECT_EQ(r.Register, 10);
    EXPECT_EQ(r.RegType, RegCode::UInt48);
    // The test expects the UINT48 register type to give RegCount 3.
    EXPECT_EQ(r.RegCount, 3);
    EXPECT_EQ(r.SpcFnc, 2);
    EXPECT_EQ(r.StatReg, 30);
    EXPECT_EQ(r.StatRegMask, 6);
    EXPECT_DOUBLE_EQ(r.Multiplier, 0.25);
    EXPECT_FALSE(r.IsProgPoint);
    EXPECT_TRUE(r.CanChange);
    EXPECT_EQ(r.PointValue, 10);
    const TPomRegV4 &r2 = *t->InRegs()[1];
    EXPECT_EQ(r2.RegType, RegCode::Unknown);  // lower case is not recognised
    // The second input has no Status element and no SpcFnc, so these are the values the loader
    // fills in when they are absent.
    EXPECT_EQ(r2.StatReg, -1);
    EXPECT_EQ(r2.SpcFnc, 0);
    // IsProgPoint "-1" is read as true, as ParseXmlBool accepts below.
    EXPECT_TRUE(r2.IsProgPoint);
    const TOutRegV4 &o = *t->OutRegs()[0];
    EXPECT_EQ(o.Register, 40);
    EXPECT_TRUE(o.IfPoint);
    EXPECT_EQ(o.PointRegMask, 3);
    // The document holds one Error element, yet the list has four entries.
    ASSERT_EQ(t->Errors().size(), 4u);
    EXPECT_EQ(t->Errors()[3]->Number, 4);  // IDErr does not survive
    // The description is found by ErrCode 2 ("Probe fault"), not by the IDErr attribute.
    EXPECT_EQ(t->StatusDescription(2), QStringLiteral("Probe fault"));
}

// Reloading a changed document must replace the catalogue in place. Objects handed out earlier
// must stay alive and unchanged for units that point at them.
TEST(TypeDocument, ANewDocumentReplacesTheCatalogueWhileUnitsKeepTheirTypes)
{
    TTypeListV4 types;
    QBuffer buffer;
    buffer.setData(QByteArray(kTypes));
    buffer.open(QIODevice::ReadOnly);
    TtypeXMLstor::Load(buffer, types);
    TUnitListV4 units(nullptr, &types);
    // The unit is built from the first catalogue, so it holds pointers into the type and register
    // objects of that load.
    TUnitV4 *unit = units.AddUnit(types.FindById(3), 1, 1);
    ASSERT_NE(unit, nullptr);

    QByteArray changed(kTypes);
    changed.replace("Tank meter", "Tank meter II");
    changed.replace("<Multiplier>0.25</Multiplier>", "<Multiplier>0.5</Multiplier>");
    // Five reloads still leave one type, so a load replaces the list rather than appending to it.
    for (int logon = 0; logon < 5; ++logon)
        TtypeXMLstor::Load(changed, types);
    ASSERT_EQ(types.Count(), 1);
    EXPECT_EQ(types.FindById(3)->Name, QStringLiteral("Tank meter II"));
    EXPECT_DOUBLE_EQ(types.FindById(3)->InRegs()[0]->Multiplier, 0.5);
    // The unit built before still reads the type and register definitions it was built from.
    EXPECT_EQ(unit->Type->Name, QStringLiteral("Tank meter"));
    // Still 0.25 after the reload. The old register definitions outlive their replacement in the
    // list.
    EXPECT_DOUBLE_EQ(unit->InUnits()[0]->TypeReg->Multiplier, 0.25);
}

// A failed load must report where it stopped and leave the list exactly as the previous successful
// load left it.
TEST(TypeDocument, MissingElementFailsWithPositionAndAppendsNothing)
{
    TTypeListV4 types;
    TtypeXMLstor::Load(QByteArray(kTypes), types);
    QByteArray doc(kTypes);
    // Removing the Multiplier makes the first inUnit of device 3 incomplete.
    doc.replace("<Multiplier>0.25</Multiplier>", "");
    // A second, valid device before the broken one must not be appended either.
    doc.replace("<DeviceTypes>", "<DeviceTypes><Device id=\"9\"><MBusID>1</MBusID><MBusIDM_ORA>-1</MBusIDM_ORA>"
                                 "<Name>x</Name><Errors/></Device>");
    try {
        TtypeXMLstor::Load(doc, types);
        FAIL() << "no error";
    } catch (const TXmlLoadError &e) {
        EXPECT_EQ(e.Element, QStringLiteral("inUnit"));
        EXPECT_EQ(e.Line, 5);
        EXPECT_EQ(e.Column, 5);
        EXPECT_TRUE(e.Message().contains(QStringLiteral("Multiplier"))) << e.what();
    }
    // Still one type from the first load: neither device 9 nor device 3 of the broken document was
    // appended.
    EXPECT_EQ(types.Count(), 1);
}

// One boolean text for ParseXmlBool.
struct BoolCase {
    const char *text;
    // ok is whether the parse should succeed; value is what it should write when it does.
    bool ok, value;
};

TEST(XmlTexts, BooleansNumbersAndDates)
{
    // Case is ignored and surrounding blanks are trimmed. 1, 0 and -1 are accepted, while "yes",
    // "2" and the empty text are refused.
    const BoolCase bools[] = {{"True", true, true},  {"FALSE", true, false}, {"true", true, true},
                              {"1", true, true},     {"0", true, false},     {"-1", true, true},
                              {" False ", true, false}, {"yes", false, false}, {"2", false, false},
                              {"", false, false}};
    for (const auto &c : bools) {
        // Starting v at the opposite of the expected value shows whether a successful parse really
        // wrote it.
        bool v = !c.value;
        EXPECT_EQ(ParseXmlBool(QString::fromLatin1(c.text), v), c.ok) << c.text;
        // On a refused text the written value is not checked.
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
    // Numbers are read with a point whatever the machine's locale says.
    const QLocale saved;
    // German formatting uses a comma as the decimal separator. Making it the default shows that
    // ParseXmlNumber does not follow QLocale's default.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    double d = 0;
    EXPECT_TRUE(ParseXmlNumber(QStringLiteral("-12.5"), d));
    EXPECT_DOUBLE_EQ(d, -12.5);
    // The six-decimal form the store writes (see "250.000000" in the main documents) must read
    // back.
    EXPECT_TRUE(ParseXmlNumber(QStringLiteral("1000000000.000000"), d));
    EXPECT_FALSE(ParseXmlNumber(QStringLiteral("12,5"), d));
    // Neither a comma decimal nor a grouping separator is accepted.
    EXPECT_FALSE(ParseXmlNumber(QStringLiteral("1,000.5"), d));
    // Restores the default so later tests see the original locale. The checks above are EXPECTs,
    // so this line is reached even when one of them fails.
    QLocale::setDefault(saved);

    std::int32_t i = 0;
    // INT32_MIN is accepted and INT32_MAX + 1 is refused, so ParseXmlInt checks the 32-bit range.
    EXPECT_TRUE(ParseXmlInt(QStringLiteral("-2147483648"), i));
    EXPECT_FALSE(ParseXmlInt(QStringLiteral("2147483648"), i));
    // Hexadecimal prefixes are not accepted.
    EXPECT_FALSE(ParseXmlInt(QStringLiteral("0x10"), i));
}

// A root with one type (id 1, two inputs, one output) and an installed main document.
class MainDocument : public ::testing::Test {
protected:
    MainDocument()
    {
        // The returned pointer is not needed, and the cast keeps the unused variable quiet.
        TTypeV4 *t = test::AddType(types, 1, 2, 1, "Meter");
        (void)t;
    }
    static QByteArray Doc(const QString &body, const char *encoding = "UTF-8")
    {
        return QByteArray("<?xml version=\"1.0\" encoding=\"") + encoding + "\"?>\n<MainDefinitions>\n" +
               body.toUtf8() + "\n</MainDefinitions>\n";
    }
    // The id serves as the element id, MBaddr and the number in the name. extra replaces the
    // delFlag attribute; an empty extra leaves delFlag out. The element ends with a newline, so
    // each Unit takes one document line.
    static QString Unit(int id, const char *extra = "delFlag=\"False\"")
    {
        return QStringLiteral("<Phdev id=\"%1\" typeID=\"1\" MBaddr=\"%1\" %2 AddDate=\"6/15/2007 3:04:05 PM\" "
                              "DelDate=\"12/30/1899\" name=\"Unit %1\"/>\n")
            .arg(id)
            .arg(QString::fromLatin1(extra));
    }
    // Declared before root because root is constructed with a reference to it, and members are
    // constructed in declaration order.
    TTypeListV4 types;
    TMainDBParamsV4 root{test::FreshDir(QStringLiteral("model")), types};
};

TEST_F(MainDocument, ReadsUnitsChannelsOutputsParamsAndGroups)
{
    // Unit 4 of type 1, its register-2 input as channel 40, its output as channel 41, two
    // spellings of a parameter, and a group naming one known, one unknown and one list-numbered
    // channel.
    LoadMainDefinitions(root, Doc(Unit(4) + QStringLiteral(R"(
      <InUnit parID="4" IDReg="2" Deleted="False" UState="1" id="40" name="Tank level" PhUnit="cm" PointValue="100" min="-1.5" max="250.000000" disp="3"/>
      <OutUnit parID="4" IDReg="1" Deleted="False" id="41" name="Valve" STDpoint="False" SemValue="12"/>
      <Param name="port" value="3"/><Param name="Port" value="9"/><Param name="RepOptions" value="6"/>
      <Group id="7" name="Tanks"><inUnit id="40"/><inUnit id="999"/><inUnit id="1"/></Group>)")));
    TUnitV4 *u = root.Units.FindUnit(4);
    ASSERT_NE(u, nullptr);
    EXPECT_FALSE(u->Deleted());
    EXPECT_EQ(u->Name, QStringLiteral("Unit 4"));
    // "3:04:05 PM" becomes 15:04:05.
    EXPECT_EQ(u->AddDate, EncodeDateTime(2007, 6, 15, 15, 4, 5));
    // DelDate "12/30/1899" reads as 0.
    EXPECT_EQ(u->DelDate, 0);
    TInUnitV4 *ch = root.Units.FindInUnit(40);
    ASSERT_NE(ch, nullptr);
    EXPECT_EQ(ch->RegId, 2);
    EXPECT_FALSE(ch->Deleted);
    EXPECT_EQ(ch->State, 1);
    EXPECT_EQ(ch->Name, QStringLiteral("Tank level"));
    EXPECT_EQ(ch->PointValue, 100);
    EXPECT_DOUBLE_EQ(ch->Min, -1.5);
    EXPECT_DOUBLE_EQ(ch->Max, 250);
    EXPECT_EQ(ch->DispCol, 3);
    // A channel without an "InUnit" keeps the id the list numbered it with.
    EXPECT_EQ(u->InUnits()[0]->ChannelId(), 1);
    const TOutUnitV4 &out = *u->OutUnits()[0];
    // The OutUnit's id 41 replaces the list-assigned channel id.
    EXPECT_EQ(out.ChannelId, 41);
    EXPECT_FALSE(out.StdPoint);
    EXPECT_EQ(out.SemValue, 12);
    EXPECT_EQ(root.Params.Port, 3);  // "Port" is not a parameter name
    EXPECT_EQ(root.Params.RepOptions, 6);
    // Group 7 lists 40, 999 and 1. The unknown 999 is skipped, which leaves two members.
    TGroup *g = root.Groups.FindGroup(7);
    ASSERT_NE(g, nullptr);
    ASSERT_EQ(g->MemberCount(), 2);  // the unknown channel id adds nothing
    EXPECT_EQ(g->Members()[0]->Channel, ch);
    // Position counts members actually added, not elements. The third inUnit element becomes
    // member 1 because 999 was skipped.
    EXPECT_EQ(g->Members()[1]->Position, 1);
}

TEST_F(MainDocument, MissingAttributesTakeTheirDefaults)
{
    // Unit(2, "") drops delFlag. The channels carry only the required attributes: parID, IDReg,
    // id, and min/max for the input.
    LoadMainDefinitions(root, Doc(Unit(2, "") + QStringLiteral(R"(
      <InUnit parID="2" IDReg="1" id="5" min="0" max="1"/>
      <OutUnit parID="2" IDReg="1" id="6"/>)")));
    TUnitV4 *u = root.Units.FindUnit(2);
    ASSERT_NE(u, nullptr);
    EXPECT_TRUE(u->Deleted());  // "delFlag" missing
    EXPECT_TRUE(u->InUnits()[0]->Deleted);
    // Without a name attribute the input gets the generated name "In (2)".
    EXPECT_EQ(u->InUnits()[0]->Name, QStringLiteral("In (2)"));
    EXPECT_TRUE(u->OutUnits()[0]->Deleted);
    // A missing STDpoint reads as true.
    EXPECT_TRUE(u->OutUnits()[0]->StdPoint);
    // Lookup by channel id finds nothing while the owning unit is deleted.
    EXPECT_EQ(root.Units.FindInUnit(5), nullptr);  // the unit is deleted
}

// Channel ids in a document raise the list's counter, so later units start above the highest of
// them, whether input or output.
TEST_F(MainDocument, UnitsAddedAfterALoadNeverReuseTheDocumentsChannelIds)
{
    LoadMainDefinitions(root, Doc(Unit(1) + QStringLiteral(R"(
      <InUnit parID="1" IDReg="1" id="500" min="0" max="1"/>
      <OutUnit parID="1" IDReg="1" id="700"/>)")));
    TUnitV4 *added = root.Units.AddUnit(types.FindById(1), 9, root.Units.NextUnitId);
    // The highest id in the document is output 700, so the new unit's first input gets 701.
    EXPECT_EQ(added->InUnits()[0]->ChannelId(), 701);
    EXPECT_EQ(root.Units.FindInUnit(500)->Unit->UnitId, 1);
}

// Ids near INT32_MAX are refused with an error log line instead of being installed. Reloading the
// same document three times must not push the numbering up.
TEST_F(MainDocument, IdsAtTheTopOfTheRangeAreRefusedAndReloadsKeepNumbering)
{
    // Clears entries from earlier tests so the count below covers only these three loads.
    TStatusLog::Instance().Clear();
    // Unit 2147483647 is refused, so its InUnit (id 30) has no parent. The test expects it to be
    // dropped without the load throwing.
    const QByteArray doc = Doc(Unit(1) + Unit(2147483647) + QStringLiteral(R"(
      <InUnit parID="1" IDReg="1" id="2147483647" min="0" max="1"/>
      <InUnit parID="1" IDReg="2" id="20" min="0" max="1"/>
      <OutUnit parID="1" IDReg="1" id="2147483000"/>
      <InUnit parID="2147483647" IDReg="1" id="30" min="0" max="1"/>)"));
    for (int load = 0; load < 3; ++load) {
        SCOPED_TRACE(load);
        LoadMainDefinitions(root, doc);
        ASSERT_EQ(root.Units.Count(), 1);
        const TUnitV4 &u = *root.Units.At(0);
        // The refused id never becomes a channel, and the input keeps the id it was numbered with
        // instead.
        EXPECT_EQ(root.Units.FindInUnit(2147483647), nullptr);
        EXPECT_GT(u.InUnits()[0]->ChannelId(), 0);  // keeps the id it was numbered with
        EXPECT_EQ(u.InUnits()[1]->ChannelId(), 20);
        EXPECT_GT(u.OutUnits()[0]->ChannelId, 0);
        // Refused ids do not move LastChannelId near the top of the range, even after three loads.
        EXPECT_LE(root.Units.LastChannelId, 100);
    }
    TUnitV4 *added = root.Units.AddUnit(types.FindById(1), 9, root.Units.NewUnitId());
    ASSERT_NE(added, nullptr);
    // The new unit's channels are numbered above 20, the largest id that was accepted.
    EXPECT_GT(added->InUnits()[0]->ChannelId(), 20);
    int refusals = 0;
    for (const auto &e : TStatusLog::Instance().Entries()) {
        EXPECT_EQ(e.Level, TLogLevel::Error);
        // Repeated log lines are kept as one entry with a Repeats count, so the count is summed.
        refusals += e.Text.contains(QStringLiteral("no room")) ? e.Repeats : 0;
    }
    // 3 refusals per load × 3 loads = 9.
    EXPECT_EQ(refusals, 3 * 3);  // the unit and two channel ids, on every load
}

TEST_F(MainDocument, DateTimesWithAndWithoutSeconds)
{
    // Times without seconds, times with seconds and date-only values, plus delFlag given as "1"
    // and "0".
    LoadMainDefinitions(root, Doc(QStringLiteral(
        R"(<Phdev id="1" typeID="1" MBaddr="1" delFlag="1" AddDate="1/2/2020 7:05 AM" DelDate="12/31/2021 11:59:59 PM"/>
           <Phdev id="2" typeID="1" MBaddr="2" delFlag="0" AddDate="2/29/2024" DelDate="12/30/1899 12:00:00 AM"/>)")));
    // "7:05 AM" becomes 07:05:00.
    EXPECT_EQ(root.Units.FindUnit(1)->AddDate, EncodeDateTime(2020, 1, 2, 7, 5, 0));
    EXPECT_EQ(root.Units.FindUnit(1)->DelDate, EncodeDateTime(2021, 12, 31, 23, 59, 59));
    // A date without a time is midnight of that day.
    EXPECT_EQ(root.Units.FindUnit(2)->AddDate, EncodeDate(2024, 2, 29));
    // "12/30/1899 12:00:00 AM" reads as 0, like the date alone.
    EXPECT_EQ(root.Units.FindUnit(2)->DelDate, 0);
}

// Type 77 is not in the catalogue and there is no type 0, so unit 2 is skipped with one error
// line. Its channel 50 is dropped, while unit 1 and channel 60 load.
TEST_F(MainDocument, UnknownTypeWithoutTypeZeroSkipsTheUnitWithALogLine)
{
    TStatusLog::Instance().Clear();
    LoadMainDefinitions(root, Doc(Unit(1) + QStringLiteral(R"(
      <Phdev id="2" typeID="77" MBaddr="2" delFlag="False" AddDate="1/1/2020" DelDate="1/1/2020"/>
      <InUnit parID="2" IDReg="1" id="50" min="0" max="1"/>
      <InUnit parID="1" IDReg="1" id="60" min="0" max="1"/>)")));
    EXPECT_EQ(root.Units.Count(), 1);
    EXPECT_NE(root.Units.FindInUnit(60), nullptr);
    const auto entries = TStatusLog::Instance().Entries();
    // Exactly one entry: the skipped unit's channel adds no log line of its own.
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].Level, TLogLevel::Error);
    EXPECT_TRUE(entries[0].Text.contains(QStringLiteral("77")));

    // With a type 0 the unit is built from it instead.
    test::AddType(types, 0, 1, 0, "Generic");
    // This document holds only unit 2, so unit 1 from the previous load is gone afterwards.
    LoadMainDefinitions(root, Doc(QStringLiteral(
        R"(<Phdev id="2" typeID="77" MBaddr="2" delFlag="False" AddDate="1/1/2020" DelDate="1/1/2020"/>)")));
    ASSERT_EQ(root.Units.Count(), 1);
    // With type 0 in the catalogue, the unknown typeID 77 builds the unit from type 0.
    EXPECT_EQ(root.Units.At(0)->Type->Id, 0);
}

TEST_F(MainDocument, Latin1DocumentIsReadInItsEncoding)
{
    // The declaration says ISO-8859-1, but the body bytes are still plain ASCII at this point.
    QByteArray doc = Doc(Unit(1), "ISO-8859-1");
    // The literal is split so that "C" is not read as another hex digit of the \xB0 escape. 0xB0
    // is the Latin-1 degree sign.
    doc.replace("Unit 1", "Kessel Vorlauf \xB0" "C");
    LoadMainDefinitions(root, doc);
    EXPECT_EQ(root.Units.At(0)->Name, QStringLiteral("Kessel Vorlauf °C"));
}

// One broken main document and the error it must raise.
struct BadCase {
    const char *name;
    const char *body;
    // The Element expected in the TXmlLoadError.
    const char *element;
    int line;  // 0: not checked
};

// Reuses the MainDocument fixture, with one BadCase per instantiation.
class BadMainDocument : public MainDocument, public ::testing::WithParamInterface<BadCase> {};

TEST_P(BadMainDocument, FailsNamingTheElementAndKeepsThePreviousInstallation)
{
    // The previous installation: unit 1, channel 11, port 2 and group 1. A failed load must leave
    // all of these untouched.
    LoadMainDefinitions(root, Doc(Unit(1) + QStringLiteral(R"(<InUnit parID="1" IDReg="1" id="11" min="0" max="5"/>
        <Param name="port" value="2"/><Group id="1" name="G"><inUnit id="11"/></Group>)")));
    TInUnitV4 *before = root.Units.FindInUnit(11);
    ASSERT_NE(before, nullptr);
    // Saved so the test can check that a failed load does not advance channel numbering.
    const std::int32_t lastChannel = root.Units.LastChannelId;

    const QByteArray doc = GetParam().body[0] == '<' && GetParam().body[1] == '?'
                               ? QByteArray(GetParam().body)
                               : Doc(Unit(3) + QString::fromUtf8(GetParam().body) +
                                     QStringLiteral("<Param name=\"port\" value=\"9\"/><Group id=\"5\" name=\"H\"/>"));
    try {
        LoadMainDefinitions(root, doc);
        FAIL() << "loaded";
    } catch (const TXmlLoadError &e) {
        EXPECT_EQ(e.Element, QString::fromLatin1(GetParam().element)) << e.what();
        if (GetParam().line) {
            EXPECT_EQ(e.Line, GetParam().line) << e.what();
        }
    }
    EXPECT_EQ(root.Units.Count(), 1);
    // The same object, not just the same id: the previous units and channels were not rebuilt.
    EXPECT_EQ(root.Units.FindInUnit(11), before);
    EXPECT_EQ(root.Units.LastChannelId, lastChannel);
    EXPECT_EQ(root.Params.Port, 2);
    ASSERT_EQ(root.Groups.Count(), 1);
    EXPECT_EQ(root.Groups.Items()[0]->Id, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Documents, BadMainDocument,
    ::testing::Values(
        BadCase{"Truncated", "<?xml version=\"1.0\"?>\n<MainDefinitions>\n<Phdev id=\"1\" typeID=\"1\" Add", "document", 3},
        BadCase{"Empty", "<?xml version=\"1.0\"?>\n", "document", 0},
        BadCase{"UnknownUnit", "<InUnit parID=\"8\" IDReg=\"1\" id=\"1\" min=\"0\" max=\"1\"/>", "InUnit", 4},
        BadCase{"UnknownRegister", "<OutUnit parID=\"3\" IDReg=\"5\" id=\"1\"/>", "OutUnit", 4},
        BadCase{"MissingMax", "<InUnit parID=\"3\" IDReg=\"1\" id=\"1\" min=\"0\"/>", "InUnit", 4},
        BadCase{"CommaDecimal", "<InUnit parID=\"3\" IDReg=\"1\" id=\"1\" min=\"0,5\" max=\"1\"/>", "InUnit", 4},
        BadCase{"BadBoolean", "<InUnit parID=\"3\" IDReg=\"1\" Deleted=\"maybe\" id=\"1\" min=\"0\" max=\"1\"/>", "InUnit", 4},
        BadCase{"BadDate", "<Phdev id=\"4\" typeID=\"1\" AddDate=\"2020-01-01\" DelDate=\"1/1/2020\"/>", "Phdev", 4},
        BadCase{"MissingDelDate", "<Phdev id=\"4\" typeID=\"1\" AddDate=\"1/1/2020\"/>", "Phdev", 4},
        BadCase{"BadInteger", "<Phdev id=\"x4\" typeID=\"1\" AddDate=\"1/1/2020\" DelDate=\"1/1/2020\"/>", "Phdev", 4},
        BadCase{"ForeignRoot", "<?xml version=\"1.0\"?>\n<x/>", "x", 2},
        BadCase{"UnknownEncoding", "<?xml version=\"1.0\" encoding=\"x-nonsense\"?><a/>", "?xml", 1}),
    [](const auto &info) { return std::string(info.param.name); });

}  // namespace
