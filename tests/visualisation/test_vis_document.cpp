// The qvz file: what is written, what a hand-written file gives, and what a damaged one keeps.
#include "model/XmlSupport.h"
#include "visualisation/VisDocument.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace mervalo;

namespace {

// Every kind, each with settings away from its defaults.
TVisDocument EveryKind() {
    // Builds a background, one label, one shape and ten indicators, one of each gauge kind, with
    // nearly every setting moved off its default so that a lost or swapped field changes the
    // written bytes.
    TVisDocument doc;
    doc.BackgroundPath = QStringLiteral("/plant/plans/hall.png");
    TVisObject label = NewVisObject(otLabel);
    label.Left = 15;
    label.Top = 25;
    label.Label.Caption = QStringLiteral("Boiler h\u00e9at");
    label.Label.Font = MakeVisFont(QStringLiteral("Courier New"), 12, true, false, 255);
    label.Label.Font.Underline = true;
    doc.Shapes.push_back(label);
    TVisObject shape = NewVisObject(otShape);
    shape.Left = 300;
    shape.Top = 40;
    shape.Shape.PenStyle = psDashDot;
    shape.Shape.LineWidth = 3;
    shape.Shape.FrameColor = clHighlight;
    shape.Shape.Color = 0x123456;
    shape.Shape.Angle = 12.5;
    shape.Shape.Width = 120;
    shape.Shape.Height = 45;
    shape.Shape.Shape = stStar;
    shape.Shape.Rounding = 7;
    doc.Shapes.push_back(shape);
    // ChannelId takes id before the increment, so the first indicator gets ChannelId 100 with Left
    // 1010 and Top 505, the next 101 with 1020 and 510.
    int id = 100;
    for (TObjType kind : {otHBar, otVBar, otThermometer, otTank, otHMeter, otVMeter, ot120Meter, ot180Meter,
                          ot270Meter, otValue}) {
        TVisObject o = NewVisObject(kind);
        o.ChannelId = id++;
        o.Left = 10 * id;
        o.Top = 5 * id;
        TGaugeProps &g = o.Gauge;
        g.ValueColor = g.BarColor = 0x0000AA;
        g.ValueBkColor = g.BarBkColor = 0x00EEEE;
        g.MinWidth = 6;
        g.MinHeight = 7;
        g.Steps = 8;
        g.Substeps = 3;
        g.Set(goShowValue, false);
        g.Set(goShowUnit, false);
        g.ValueFormat = QStringLiteral("##0.000");
        g.ScaleFont.Size = 13;
        // For otHMeter, a file's single FontSize reads into both ScaleFont and UnitFont (see the
        // hand-written test), so the two sizes are kept equal here to match what reading gives
        // back.
        if (kind == otHMeter) g.UnitFont.Size = 13;
        g.TankStyle = tsCrater;
        g.CraterWidth = 17;
        g.Width = 77;
        g.Height = 144;
        g.ArrowShape = 5;
        g.ValueFont = MakeVisFont(QStringLiteral("Verdana"), 10, false, true, 0x00FF00);
        // The tank stores all four colours separately. The other kinds keep each value colour
        // equal to its bar colour, matching how a single Color or BkColor element reads into both.
        if (kind == otTank) {
            g.ValueColor = 0x010203;
            g.ValueBkColor = 0x040506;
            g.BarColor = 0x070809;
            g.BarBkColor = 0x0A0B0C;
        }
        if (kind == otValue) g.ValueBkColor = 0x00EEEE;
        // Set on every indicator, but only horizontal, vertical and circular meters keep it
        // through a file, as ExpectSameStored checks.
        o.LimitSectorPercent = 12.25;
        doc.Indicators.push_back(o);
    }
    return doc;
}

// What a read object holds of the written one: the settings the kind stores.
void ExpectSameStored(const TVisObject &read, const TVisObject &written) {
    // Compares only the fields a file keeps for the kind. Gauge settings are not compared here;
    // the byte-for-byte rebuild in the round-trip test covers them.
    EXPECT_EQ(read.Kind, written.Kind);
    EXPECT_EQ(read.Left, written.Left);
    EXPECT_EQ(read.Top, written.Top);
    // Label and shape kinds compare the whole Label and Shape structs and have no channel.
    if (IsShapeKind(read.Kind)) {
        EXPECT_EQ(read.Label, written.Label);
        EXPECT_EQ(read.Shape, written.Shape);
        return;
    }
    EXPECT_EQ(read.ChannelId, written.ChannelId);
    const bool limits = read.Kind == otHMeter || read.Kind == otVMeter || IsCircularMeter(read.Kind);
    // Kinds without limit sectors must read back 0 whatever was written, for example 12.25 written
    // on an otTank reads back as 0.
    EXPECT_DOUBLE_EQ(read.LimitSectorPercent, limits ? written.LimitSectorPercent : 0);
}

}  // namespace

TEST(VisFile, RoundTripGivesTheSameBytesWithEitherSeparator) {
    const TVisDocument doc = EveryKind();
    // The folder argument is the one the relative background path is computed from. The last
    // argument is the decimal separator used for every fraction.
    const QByteArray point = BuildDocument(doc, QStringLiteral("/plant/views"), u'.');
    const QByteArray comma = BuildDocument(doc, QStringLiteral("/plant/views"), u',');
    // Fractions are written with exactly three decimals, so 12.5 becomes "12.500" or "12,500".
    EXPECT_TRUE(point.contains("<Angle>12.500</Angle>"));
    EXPECT_TRUE(comma.contains("<Angle>12,500</Angle>"));
    EXPECT_TRUE(comma.contains("<LimitSectorPercent>12,250</LimitSectorPercent>"));

    for (QChar sep : {QChar(u'.'), QChar(u',')}) {
        const QByteArray first = sep == u'.' ? point : comma;
        const TVisDocument read = ReadDocument(first);
        // Reading then writing with the same separator must reproduce the file byte for byte.
        EXPECT_EQ(BuildDocument(read, QStringLiteral("/plant/views"), sep), first) << sep.toLatin1();
        // A file written with the other separator reads to the same document.
        EXPECT_EQ(BuildDocument(read, QStringLiteral("/plant/views"), u'.'), point);
        ASSERT_EQ(read.Shapes.size(), doc.Shapes.size());
        ASSERT_EQ(read.Indicators.size(), doc.Indicators.size());
        for (std::size_t i = 0; i < doc.Shapes.size(); ++i) ExpectSameStored(read.Shapes[i], doc.Shapes[i]);
        for (std::size_t i = 0; i < doc.Indicators.size(); ++i)
            ExpectSameStored(read.Indicators[i], doc.Indicators[i]);
    }
}

TEST(VisFile, WritesLatin1ElementsOnlyWithRelativeBackground) {
    const QByteArray bytes = BuildDocument(EveryKind(), QStringLiteral("/plant/views"), u'.');
    // The declaration names ISO-8859-1, and the caption's é appears as a single Latin-1 byte, not
    // as UTF-8.
    EXPECT_TRUE(bytes.startsWith("<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>"));
    EXPECT_TRUE(bytes.contains("Boiler h\xe9" "at"));
    // Relative to the "/plant/views" folder, "/plant/plans/hall.png" is written as
    // "../plans/hall.png".
    EXPECT_TRUE(bytes.contains("<BGPathRelConf>../plans/hall.png</BGPathRelConf>"));
    // Font text is name, size, then markers for bold, italic, underline and strike-out (empty when
    // off), charset, colour. Here that is bold and underline on, charset 1, colour 255.
    EXPECT_TRUE(bytes.contains("<Font>Courier New,12,B,,U,,1,255</Font>"));
    // Booleans are written as 0 and -1. ShowName1 was left at its default and is written as -1.
    EXPECT_TRUE(bytes.contains("<ShowValue>0</ShowValue>"));
    EXPECT_TRUE(bytes.contains("<ShowName1>-1</ShowName1>"));
    // System colour constants such as clHighlight are written as negative integers.
    EXPECT_TRUE(bytes.contains("<FrameColor>-16777203</FrameColor>"));
    // Enumerated settings are written by their identifier names, not by number.
    EXPECT_TRUE(bytes.contains("<PenStyle>psDashDot</PenStyle>"));
    EXPECT_TRUE(bytes.contains("<Shape>stStar</Shape>"));
    // Elements only: the declaration is the one place with attributes.
    EXPECT_EQ(bytes.count("=\""), 2);

    TVisDocument none;
    // An empty document still writes both background elements, empty. Either XML spelling of an
    // empty element is accepted.
    const QByteArray empty = BuildDocument(none, QStringLiteral("/plant/views"));
    EXPECT_TRUE(empty.contains("<BGPath />") || empty.contains("<BGPath></BGPath>"));
    EXPECT_TRUE(empty.contains("<BGPathRelConf />") || empty.contains("<BGPathRelConf></BGPathRelConf>"));
}

// Written by hand from the element tables, with the other program's habits: "True"/"False",
// comma fractions, system colours.
TEST(VisFile, HandWrittenFileLoadsEveryValue) {
    const QByteArray file =
        "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\n"
        "<IndicAreas><Area><No>1</No><BGPath>C:\\plans\\hall.bmp</BGPath><BGPathRelConf>plans\\hall.bmp</BGPathRelConf>\n"
        "<Shapes>\n"
        " <Shape><Left>10</Left><Top>20</Top><ObjType>otLabel</ObjType><Settings>"
        "<Caption>Pomp\xe9</Caption><Font>Times New Roman,16,,I,,,1,0</Font></Settings></Shape>\n"
        " <Shape><Left>30</Left><Top>40</Top><ObjType>otShape</ObjType><Settings><PenStyle>psDot</PenStyle>"
        "<LineWidth>2</LineWidth><FrameColor>-16777208</FrameColor><Color>536870911</Color><Angle>45,500</Angle>"
        "<Height>50</Height><Width>60</Width><Shape>stRoundSquare</Shape><Rounding>12</Rounding></Settings></Shape>\n"
        "</Shapes><Indicators>\n"
        " <Indicator><IDLogDev>7</IDLogDev><Left>100</Left><Top>110</Top><ObjType>otTank</ObjType><Settings>"
        "<ValueColor>1</ValueColor><ValueBkColor>2</ValueBkColor><Color>3</Color><BkColor>4</BkColor><Style>2</Style>"
        "<CraterWidth>9</CraterWidth><Height>150</Height><Width>70</Width><ShowValue>False</ShowValue>"
        "<ValueFormat>##0.0</ValueFormat></Settings></Indicator>\n"
        " <Indicator><IDLogDev>8</IDLogDev><Left>200</Left><Top>210</Top><ObjType>otVMeter</ObjType><Settings>"
        "<Color>255</Color><BkColor>65535</BkColor><Steps>4</Steps><Substeps>5</Substeps><FontSize>10</FontSize>"
        "<ShowValue>True</ShowValue><ShowName1>false</ShowName1><ValueFormat>##0</ValueFormat>"
        "<LimitSectorPercent>10.000</LimitSectorPercent></Settings></Indicator>\n"
        " <Indicator><IDLogDev>9</IDLogDev><Left>5</Left><Top>6</Top><ObjType>otHMeter</ObjType><Settings>"
        "<Steps>6</Steps><Substeps>1</Substeps><FontSize>14</FontSize><ShowUnit>0</ShowUnit><ShowName1>-1</ShowName1>"
        "<LimitSectorPercent>2,5</LimitSectorPercent></Settings></Indicator>\n"
        " <Indicator><IDLogDev>10</IDLogDev><Left>1</Left><Top>2</Top><ObjType>ot270Meter</ObjType><Settings>"
        "<ArrowShape>7</ArrowShape><ShowUnit>-1</ShowUnit><ShowName1>0</ShowName1><FontSize>9</FontSize>"
        "<LimitSectorPercent>0.000</LimitSectorPercent></Settings></Indicator>\n"
        " <Indicator><IDLogDev>11</IDLogDev><Left>3</Left><Top>4</Top><ObjType>otValue</ObjType><Settings>"
        "<ValueFormat>##0.00</ValueFormat><FontValue>Arial,20,B,,,S,238,16711680</FontValue><BkColor>-16777211</BkColor>"
        "<ShowName1>0</ShowName1></Settings></Indicator>\n"
        " <Indicator><IDLogDev>12</IDLogDev><Left>8</Left><Top>9</Top><ObjType>otThermometer</ObjType><Settings>"
        "<Color>5</Color><BkColor>6</BkColor><MinHeight>3</MinHeight><Steps>2</Steps><Substeps>4</Substeps>"
        "<ShowValue>0</ShowValue><ShowName1>-1</ShowName1><ValueFormat>##0.0</ValueFormat></Settings></Indicator>\n"
        " <Indicator><IDLogDev>13</IDLogDev><Left>11</Left><Top>12</Top><ObjType>otHBar</ObjType><Settings>"
        "<Color>7</Color><BkColor>8</BkColor><MinWidth>9</MinWidth><ShowValue>-1</ShowValue><ShowName1>0</ShowName1>"
        "<ValueFormat>##0.000</ValueFormat></Settings></Indicator>\n"
        "</Indicators></Area></IndicAreas>\n";
    // Besides the habits named above, this file uses a root-relative BGPathRelConf, backslash
    // paths, and settings elements in a different set per kind.
    const TVisDocument d = ReadDocument(file);
    // Both background paths are kept as written, backslashes included. Nothing is resolved at read
    // time.
    EXPECT_EQ(d.BackgroundPath, QStringLiteral("C:\\plans\\hall.bmp"));
    EXPECT_EQ(d.BackgroundRelPath, QStringLiteral("plans\\hall.bmp"));
    ASSERT_EQ(d.Shapes.size(), 2u);
    EXPECT_EQ(d.Shapes[0].Kind, otLabel);
    EXPECT_EQ(d.Shapes[0].Left, 10);
    EXPECT_EQ(d.Shapes[0].Top, 20);
    EXPECT_EQ(d.Shapes[0].Label.Caption, QStringLiteral("Pomp\u00e9"));
    // "Times New Roman,16,,I,,,1,0" gives italic only, charset 1, colour 0.
    EXPECT_EQ(d.Shapes[0].Label.Font, MakeVisFont(QStringLiteral("Times New Roman"), 16, false, true, 0));
    const TShapeProps &s = d.Shapes[1].Shape;
    EXPECT_EQ(s.PenStyle, psDot);
    EXPECT_EQ(s.LineWidth, 2);
    // -16777208 reads as clWindowText, and 536870911 reads as clNone.
    EXPECT_EQ(s.FrameColor, clWindowText);
    EXPECT_EQ(s.Color, clNone);
    // "45,500" is read with a comma separator as 45.5.
    EXPECT_DOUBLE_EQ(s.Angle, 45.5);
    EXPECT_EQ(s.Height, 50);
    EXPECT_EQ(s.Width, 60);
    EXPECT_EQ(s.Shape, stRoundSquare);
    EXPECT_EQ(s.Rounding, 12);

    ASSERT_EQ(d.Indicators.size(), 7u);
    const TVisObject &tank = d.Indicators[0];
    EXPECT_EQ(tank.ChannelId, 7);
    EXPECT_EQ(tank.Left, 100);
    EXPECT_EQ(tank.Top, 110);
    EXPECT_EQ(tank.Kind, otTank);
    // For the tank, ValueColor and ValueBkColor come from their own elements, while Color and
    // BkColor fill the bar colours.
    EXPECT_EQ(tank.Gauge.ValueColor, 1);
    EXPECT_EQ(tank.Gauge.ValueBkColor, 2);
    EXPECT_EQ(tank.Gauge.BarColor, 3);
    EXPECT_EQ(tank.Gauge.BarBkColor, 4);
    // Style 2 reads as tsEllipse.
    EXPECT_EQ(tank.Gauge.TankStyle, tsEllipse);
    EXPECT_EQ(tank.Gauge.CraterWidth, 9);
    EXPECT_EQ(tank.Gauge.Height, 150);
    EXPECT_EQ(tank.Gauge.Width, 70);
    // "False" reads as false, as "True" reads as true further on.
    EXPECT_FALSE(tank.Gauge.Has(goShowValue));
    EXPECT_EQ(tank.Gauge.ValueFormat, QStringLiteral("##0.0"));

    const TGaugeProps &vm = d.Indicators[1].Gauge;
    // For the vertical meter one Color (255) fills both ValueColor and BarColor, and one BkColor
    // (65535) fills both background colours.
    EXPECT_EQ(vm.ValueColor, 255);
    EXPECT_EQ(vm.BarColor, 255);
    EXPECT_EQ(vm.ValueBkColor, 65535);
    EXPECT_EQ(vm.BarBkColor, 65535);
    EXPECT_EQ(vm.Steps, 4);
    EXPECT_EQ(vm.Substeps, 5);
    // FontSize sets the scale font size.
    EXPECT_EQ(vm.ScaleFont.Size, 10);
    EXPECT_TRUE(vm.Has(goShowValue));
    EXPECT_FALSE(vm.Has(goShowName1));
    EXPECT_EQ(vm.ValueFormat, QStringLiteral("##0"));
    EXPECT_DOUBLE_EQ(d.Indicators[1].LimitSectorPercent, 10);

    const TGaugeProps &hm = d.Indicators[2].Gauge;
    EXPECT_EQ(hm.Steps, 6);
    EXPECT_EQ(hm.Substeps, 1);
    EXPECT_EQ(hm.ScaleFont.Size, 14);
    // On a horizontal meter the one FontSize (14) sets both the scale and the unit font.
    EXPECT_EQ(hm.UnitFont.Size, 14);
    EXPECT_FALSE(hm.Has(goShowUnit));
    EXPECT_TRUE(hm.Has(goShowName1));
    // "2,5" reads as 2.5: a comma and fewer than three decimals are both accepted.
    EXPECT_DOUBLE_EQ(d.Indicators[2].LimitSectorPercent, 2.5);

    const TGaugeProps &cm = d.Indicators[3].Gauge;
    EXPECT_EQ(d.Indicators[3].Kind, ot270Meter);
    EXPECT_EQ(cm.ArrowShape, 7);
    EXPECT_TRUE(cm.Has(goShowUnit));
    EXPECT_FALSE(cm.Has(goShowName1));
    EXPECT_EQ(cm.ScaleFont.Size, 9);

    const TGaugeProps &val = d.Indicators[4].Gauge;
    EXPECT_EQ(val.ValueFormat, QStringLiteral("##0.00"));
    TVisFont big = MakeVisFont(QStringLiteral("Arial"), 20, true, false, 0xFF0000);
    big.StrikeOut = true;
    big.Charset = 238;
    EXPECT_EQ(val.ValueFont, big);
    // -16777211 reads as the system colour clWindow.
    EXPECT_EQ(val.ValueBkColor, clWindow);
    EXPECT_FALSE(val.Has(goShowName1));

    const TGaugeProps &th = d.Indicators[5].Gauge;
    // On the thermometer Color goes to ValueColor and BkColor to BarBkColor.
    EXPECT_EQ(th.ValueColor, 5);
    EXPECT_EQ(th.BarBkColor, 6);
    EXPECT_EQ(th.MinHeight, 3);
    EXPECT_EQ(th.Steps, 2);
    EXPECT_EQ(th.Substeps, 4);
    EXPECT_FALSE(th.Has(goShowValue));
    EXPECT_EQ(th.ValueFormat, QStringLiteral("##0.0"));

    const TGaugeProps &hb = d.Indicators[6].Gauge;
    // On the horizontal bar Color fills ValueColor and BarColor, and BkColor fills ValueBkColor.
    EXPECT_EQ(hb.ValueColor, 7);
    EXPECT_EQ(hb.BarColor, 7);
    EXPECT_EQ(hb.ValueBkColor, 8);
    EXPECT_EQ(hb.MinWidth, 9);
    EXPECT_TRUE(hb.Has(goShowValue));
    EXPECT_FALSE(hb.Has(goShowName1));
    EXPECT_EQ(hb.ValueFormat, QStringLiteral("##0.000"));
}

TEST(VisFile, DamagedObjectsAreSkippedOrKeepWhatWasRead) {
    const QByteArray file =
        "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\n"
        "<IndicAreas><Area><BGPath/><Shapes>"
        "<Shape><Top>1</Top><ObjType>otLabel</ObjType><Settings><Caption>x</Caption><Font>A,1,,,,,1,0</Font></Settings></Shape>"
        "<Shape><Left>1</Left><Top>1</Top><ObjType>otHBar</ObjType><Settings/></Shape>"
        "<Shape><Left>1</Left><Top>1</Top><ObjType>otLabel</ObjType><Settings><Caption>no font</Caption></Settings></Shape>"
        "<Shape><Left>2</Left><Top>3</Top><ObjType>otLabel</ObjType><Settings><Caption>kept</Caption>"
        "<Font>A,1,,,,,1,0</Font></Settings></Shape>"
        "</Shapes><Indicators>"
        "<Indicator><Left>1</Left><Top>1</Top><ObjType>otHBar</ObjType></Indicator>"
        "<Indicator><IDLogDev>1</IDLogDev><Left>1</Left><Top>1</Top><ObjType>otShape</ObjType></Indicator>"
        "<Indicator><IDLogDev>1</IDLogDev><Left>1</Left><Top>1</Top><ObjType>otBogus</ObjType></Indicator>"
        "<Indicator><IDLogDev>2</IDLogDev><Left>x</Left><Top>1</Top><ObjType>otVMeter</ObjType><Settings>"
        "<Color>red</Color><BkColor>5</BkColor><Substeps>9</Substeps><FontSize>30</FontSize></Settings></Indicator>"
        "<Indicator><IDLogDev>3</IDLogDev><Left>1</Left><Top>1</Top><ObjType>otHMeter</ObjType></Indicator>"
        "</Indicators></Area></IndicAreas>";
    // Of the shapes, the label without Left, the otHBar placed among shapes, and the label without
    // Font are all dropped, leaving only "kept". Of the indicators, the one without IDLogDev, the
    // otShape and the unknown otBogus are dropped, leaving the vertical and horizontal meters.
    const TVisDocument d = ReadDocument(file);
    ASSERT_EQ(d.Shapes.size(), 1u);
    EXPECT_EQ(d.Shapes[0].Label.Caption, QStringLiteral("kept"));
    ASSERT_EQ(d.Indicators.size(), 2u);
    const TVisObject &vm = d.Indicators[0];
    // A Left that is present but not a number does not drop the object; it reads as -1.
    EXPECT_EQ(vm.Left, -1);  // not a number
    // Settings are read in a fixed order and reading stops at the first missing element. Color and
    // BkColor come before the missing Steps, so 2 are counted and the Substeps 9 and FontSize 30
    // are ignored.
    EXPECT_EQ(vm.SettingsRead, 2);
    // The colour text "red" is not a number and reads as -1.
    EXPECT_EQ(vm.Gauge.ValueColor, -1);
    EXPECT_EQ(vm.Gauge.ValueBkColor, 5);
    // Steps is missing: nothing after it is read.
    const TGaugeProps defaults = TGaugeProps::Defaults(otVMeter);
    EXPECT_EQ(vm.Gauge.Substeps, defaults.Substeps);
    EXPECT_EQ(vm.Gauge.ScaleFont, defaults.ScaleFont);
    // An indicator with no Settings element is kept, with 0 settings read and every gauge setting
    // at its kind's defaults.
    EXPECT_EQ(d.Indicators[1].SettingsRead, 0);
    EXPECT_EQ(d.Indicators[1].Gauge, TGaugeProps::Defaults(otHMeter));
}

TEST(VisFile, MalformedDocumentsFail) {
    // Empty input, an unclosed root, a foreign root and a root with no Area each throw
    // TXmlLoadError instead of giving an empty document.
    for (const char *bad : {"", "<IndicAreas>", "<Other><Area/></Other>", "<IndicAreas/>"})
        EXPECT_THROW(ReadDocument(QByteArray(bad)), TXmlLoadError) << bad;
}

TEST(VisFile, ValueTexts) {
    // Each case gives the text's result from all three parsers: fraction, whole number and
    // boolean.
    struct Case { const char *text; double fraction; std::int32_t integer; bool boolean; };
    // ParseFraction takes either separator and gives 0 for anything else, including "1,2,3".
    // ParseFileInt gives -1 for any text that is not a whole number, "1.500" and "TRUE" included.
    // ParseFileBool is true for "TRUE" or any non-zero number and false otherwise. Surrounding
    // spaces are ignored.
    const Case cases[] = {
        {"1.500", 1.5, -1, true}, {"1,500", 1.5, -1, true}, {"-2", -2, -2, true},  {"0", 0, 0, false},
        {"TRUE", 0, -1, true},    {"false", 0, -1, false},  {"abc", 0, -1, false}, {"", 0, -1, false},
        {" 12 ", 12, 12, true},   {"1,2,3", 0, -1, false},
    };
    for (const Case &c : cases) {
        const QString t = QString::fromLatin1(c.text);
        EXPECT_DOUBLE_EQ(ParseFraction(t), c.fraction) << c.text;
        EXPECT_EQ(ParseFileInt(t), c.integer) << c.text;
        EXPECT_EQ(ParseFileBool(t), c.boolean) << c.text;
    }
    // FormatFraction always writes three decimals with the given separator, so -1.25 gives
    // "-1,250" and 10 gives "10.000".
    EXPECT_EQ(FormatFraction(-1.25, u','), QStringLiteral("-1,250"));
    EXPECT_EQ(FormatFraction(10, u'.'), QStringLiteral("10.000"));
}

TEST(VisFile, BackgroundFoundThroughRelativePathAfterMovingBoth) {
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QDir root(tmp.path());
    ASSERT_TRUE(root.mkpath(QStringLiteral("old/plans")));
    ASSERT_TRUE(root.mkpath(QStringLiteral("new/plans")));
    ASSERT_TRUE(root.mkpath(QStringLiteral("new/views")));
    TVisDocument doc;
    doc.BackgroundPath = root.filePath(QStringLiteral("old/plans/hall.png"));
    // Written from "old/views", so the relative path stored is "../plans/hall.png".
    const QByteArray bytes = BuildDocument(doc, root.filePath(QStringLiteral("old/views")));
    // Both moved: the old background is gone, the new one sits in the same relative place.
    QFile(root.filePath(QStringLiteral("new/plans/hall.png"))).open(QIODevice::WriteOnly);
    const TVisDocument read = ReadDocument(bytes);
    EXPECT_EQ(read.BackgroundRelPath, QStringLiteral("../plans/hall.png"));
    // BGPath ("old/plans/hall.png") does not exist yet, so the relative path is joined to the
    // folder of the qvz file: "new/views" + "../plans/hall.png" gives "new/plans/hall.png".
    EXPECT_EQ(ResolveBackground(read, root.filePath(QStringLiteral("new/views/a.qvz"))),
              root.filePath(QStringLiteral("new/plans/hall.png")));
    // Where the background still exists, BGPath wins.
    QFile(doc.BackgroundPath).open(QIODevice::WriteOnly);
    EXPECT_EQ(ResolveBackground(read, root.filePath(QStringLiteral("new/views/a.qvz"))), doc.BackgroundPath);
    // A document with no background resolves to an empty string.
    EXPECT_EQ(ResolveBackground(TVisDocument{}, root.filePath(QStringLiteral("new/views/a.qvz"))), QString());
}
