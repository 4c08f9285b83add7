// The table exported to a file and read back with Python's csv module: separators, quoting,
// the report options and a whole month.

#include "ReportFixtures.h"

#include "model/ValueFormat.h"
#include "reports/PrintRep.h"
#include "reports/ReportThr.h"

#include <QBuffer>
#include <QFileInfo>
#include <QTemporaryDir>

using namespace mervalo;
using namespace mervalo::test;

namespace {


// A table of channels 11, 12 and a slot without a channel, loaded through a scripted peer.
class ExportTest : public ::testing::Test {
protected:
    // Before each test, loads one group table through the scripted peer: two records a minute
    // apart whose slots cover a plain number, a limit mark, two decimals, an absent value, a
    // described error and a missing answer.
    void SetUp() override {
        SetDecimalSeparator(u'.');
        // Names and descriptions that hold every character a field must protect.
        s.r.Channel(11)->Name = QStringLiteral("Boiler, \"main\" temp");
        s.r.Channel(12)->Name = QStringLiteral("Line\nbreak|tab\there");
        auto *type = const_cast<TTypeV4 *>(s.r.Channel(11)->Unit->Type);
        // The semicolon, comma and quotes in this description must survive both the comma and the
        // semicolon separator.
        type->AddError(5, 0, QStringLiteral("Probe \"A\"; lost, badly"));
        thr = std::make_unique<TReportThr>(&s.r.root, &s.port);
        thr->SetReqTableKind(ReportKind::Group);
        thr->SetReqGroup(s.r.Group(kWithDeletedMember));
        thr->RequestTable();
        // The request lists the group's members in order, channel 21 included, and -1 for the slot
        // without a channel, which exports as an empty header and empty cells.
        const std::vector<std::int32_t> ids{11, 21, 12, -1};
        EXPECT_EQ(s.NextRequest(), ids);
        s.Answer(SeriesBytes(ids,
                             {{{true, 12.34}, {true, 50.06, 0x20000000}, {true, 1.5}, {false}},
                              {{true, 0, 5}, {true, 0, -1}, {false}, {false}}},
                             kStart));
        // Exports read the table the worker holds, so SetUp waits for the TableEnd progress
        // message before any test runs.
        EXPECT_TRUE(s.port.WaitFor([](const std::vector<SentMessage> &ms) {
            return std::any_of(ms.begin(), ms.end(), [](const SentMessage &m) {
                return m.Msg == WM_WORKER_PROGRESS && m.WParam == ReportProgress::TableEnd;
            });
        }));
    }
    // Several tests switch to a decimal comma, so each test ends by restoring the point.
    void TearDown() override { SetDecimalSeparator(u'.'); }

    // Options reach ExportTable through the root's RepOptions, unlike WriteTable, which takes them
    // directly; the file is then parsed back with Python's csv module, split on the given
    // delimiter.
    std::vector<QStringList> Export(int type, std::uint32_t options, const QString &delimiter) {
        s.r.root.Params.RepOptions = static_cast<std::int32_t>(options);
        const QString file = dir.filePath(QStringLiteral("table.csv"));
        TPrintRep rep(thr.get(), &s.r.root);
        QString error;
        EXPECT_TRUE(rep.ExportTable(file, type, &error)) << error.toStdString();
        return ReadCsvWithPython(file, delimiter);
    }

    ScriptedServer s;
    std::unique_ptr<TReportThr> thr;
    QTemporaryDir dir;
};

}  // namespace

TEST_F(ExportTest, EveryFieldReadsBackAsTheScreenShowsIt) {
    const struct {
        int Type;
        const char *Delimiter;
    } kinds[] = {{TPrintRep::CsvFile, ","}, {TPrintRep::TextFile, "\t"}, {3, "|"}};
    for (const auto &k : kinds) {
        const auto rows = Export(k.Type, 0, QString::fromLatin1(k.Delimiter));
        ASSERT_EQ(rows.size(), 3u) << k.Type;
        EXPECT_EQ(rows[0], (QStringList{QStringLiteral("Date and time"), QStringLiteral("Boiler, \"main\" temp [C]"),
                                        QStringLiteral("Tank temperature [C]"), QStringLiteral("Line\nbreak|tab\there [bar]"),
                                        QString()}))
            << k.Type;
        EXPECT_EQ(rows[1], (QStringList{QStringLiteral("2025-03-01 10:00:00"), QStringLiteral("12.3"),
                                        QStringLiteral("50.1 [>!]"), QStringLiteral("1.50"), QString()}))
            << k.Type;
        EXPECT_EQ(rows[2], (QStringList{QStringLiteral("2025-03-01 10:01:00"), QStringLiteral("Probe \"A\"; lost, badly"),
                                        QStringLiteral("???"), QString(), QString()}))
            << k.Type;
    }
}

// Checks the raw bytes instead of parsed fields, because a parser hides whether a field was
// quoted.
TEST_F(ExportTest, PlainNumbersAreUnquotedAndMarkedTextsQuoted) {
    s.r.root.Params.RepOptions = 0;
    const QString file = dir.filePath(QStringLiteral("raw.csv"));
    ASSERT_TRUE(TPrintRep(thr.get(), &s.r.root).ExportTable(file, TPrintRep::CsvFile));
    const QStringList lines = QString::fromUtf8(ReadFixture(file)).split(QLatin1Char('\n'));
    EXPECT_TRUE(lines.contains(QStringLiteral("2025-03-01 10:00:00,12.3,\"50.1 [>!]\",1.50,")));

    // Options 1 and 2: the plain number of a limit violation and "NaN", both unquoted.
    s.r.root.Params.RepOptions = 3;
    ASSERT_TRUE(TPrintRep(thr.get(), &s.r.root).ExportTable(file, TPrintRep::CsvFile));
    const QStringList options = QString::fromUtf8(ReadFixture(file)).split(QLatin1Char('\n'));
    EXPECT_TRUE(options.contains(QStringLiteral("2025-03-01 10:00:00,12.3,50.1,1.50,")));
    // Under option 2 both the described error and the missing answer become an unquoted NaN, while
    // absent values stay empty.
    EXPECT_TRUE(options.contains(QStringLiteral("2025-03-01 10:01:00,NaN,NaN,,")));
}

// Option 4 splits the time stamp into a Date column and a Time column ahead of the values.
TEST_F(ExportTest, SeparateDateAndTimeFields) {
    const auto rows = Export(TPrintRep::TextFile, 4, QStringLiteral("\t"));
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].mid(0, 2), (QStringList{QStringLiteral("Date"), QStringLiteral("Time")}));
    EXPECT_EQ(rows[1].mid(0, 3), (QStringList{QStringLiteral("2025-03-01"), QStringLiteral("10:00:00"), QStringLiteral("12.3")}));
}

// With a decimal comma the fields are separated by ";", whatever the system locale says, so
// no number needs quotes and a spreadsheet reads every value cell as a number.
TEST_F(ExportTest, ACommaDecimalSeparatorTakesSemicolonsAndLeavesNumbersUnquoted) {
    // Only a CSV file with a decimal comma switches to ";"; the text type keeps a tab and type 0
    // keeps "|" whatever the decimal character.
    EXPECT_EQ(TPrintRep::FieldSeparator(TPrintRep::CsvFile, u','), QStringLiteral(";"));
    EXPECT_EQ(TPrintRep::FieldSeparator(TPrintRep::CsvFile, u'.'), QStringLiteral(","));
    EXPECT_EQ(TPrintRep::FieldSeparator(TPrintRep::TextFile, u','), QStringLiteral("\t"));
    EXPECT_EQ(TPrintRep::FieldSeparator(0, u'.'), QStringLiteral("|"));

    SetDecimalSeparator(u',');
    const QString file = dir.filePath(QStringLiteral("comma.csv"));
    ASSERT_TRUE(TPrintRep(thr.get(), &s.r.root).ExportTable(file, TPrintRep::CsvFile));
    const QByteArray bytes = ReadFixture(file);
    // The raw bytes are checked as well, because a quoted "12,3" would still parse as 12,3 and the
    // parser alone cannot show that the number was left unquoted.
    EXPECT_FALSE(bytes.contains("\"12,3\"")) << bytes.toStdString();
    const auto rows = ReadCsvWithPython(file, QStringLiteral(";"));
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[1].mid(1, 3), (QStringList{QStringLiteral("12,3"), QStringLiteral("50,1 [>!]"), QStringLiteral("1,50")}));
}

// An offered extension in the last path segment decides the type, case ignored. A name that is
// only ".png", an extension that is not offered, or a dot in a directory counts as no extension,
// and the chosen type's extension is appended.
TEST(ExportNames, ATypedOfferedExtensionDecidesTheTypeOtherwiseTheChosenOneIsAppended) {
    const std::vector<TPrintRep::TExportType> offered = {{11, QStringLiteral("pdf")}, {12, QStringLiteral("png")}};
    const struct {
        const char *Typed;
        int Chosen;
        const char *File;
        int Type;
    } cases[] = {
        {"/r/graph.png", 11, "/r/graph.png", 12},     {"/r/graph.PDF", 12, "/r/graph.PDF", 11},
        {"/r/graph", 12, "/r/graph.png", 12},         {"/r/graph.v1", 11, "/r/graph.v1.pdf", 11},
        {"/r.png/graph", 11, "/r.png/graph.pdf", 11}, {"/r/.png", 11, "/r/.png.pdf", 11},
    };
    for (const auto &c : cases) {
        const TPrintRep::TExportChoice choice =
            TPrintRep::ResolveExportName(QString::fromLatin1(c.Typed), c.Chosen, offered);
        EXPECT_EQ(choice.FileName, QString::fromLatin1(c.File)) << c.Typed;
        EXPECT_EQ(choice.Type, c.Type) << c.Typed;
    }
}

TEST_F(ExportTest, ATableWithoutRecordsGivesAnEmptyFileAndAFileThatCannotBeWrittenFails) {
    ReportRoot r;
    r.Load();
    // A reader with no loaded table writes a zero-byte file and still reports success.
    TReportThr empty(&r.root, &s.port);  // no table loaded yet
    const QString file = dir.filePath(QStringLiteral("empty.csv"));
    ASSERT_TRUE(TPrintRep(&empty, &r.root).ExportTable(file, TPrintRep::CsvFile));
    EXPECT_EQ(QFileInfo(file).size(), 0);

    QString error;
    // A path into a missing directory fails, fills the error text and leaves a line in the status
    // log.
    EXPECT_FALSE(TPrintRep(thr.get(), &s.r.root).ExportTable(dir.filePath(QStringLiteral("no/such/dir.csv")),
                                                              TPrintRep::CsvFile, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(Logged(QStringLiteral("could not be written")));
}

TEST(ExportNames, ProposedNameAndTypeExtension) {
    // The proposed name is the title's first word, then begin and end, each as a two-digit year,
    // month and day, an underscore, then hours and minutes.
    EXPECT_EQ(TPrintRep::ProposedFileName(QStringLiteral("Mervalo Soft Terminal"), EncodeDateTime(2025, 3, 1, 10, 5, 0),
                                          EncodeDateTime(2025, 3, 2, 0, 0, 0)),
              QStringLiteral("Mervalo 250301_1005-250302_0000"));
    // The type's extension replaces the last one or is appended; the dot in the directory name is
    // not taken as an extension.
    EXPECT_EQ(TPrintRep::FileNameForType(QStringLiteral("/a.b/report.csv"), TPrintRep::TextFile),
              QStringLiteral("/a.b/report.txt"));
    EXPECT_EQ(TPrintRep::FileNameForType(QStringLiteral("/a.b/report"), TPrintRep::CsvFile),
              QStringLiteral("/a.b/report.csv"));
}

// The whole file, byte for byte, for each report option and both decimal separators (with a
// comma the field separator is ";").
TEST_F(ExportTest, FilesMatchTheExpectedBytesForEachOptionAndDecimalSeparator) {
    // The expected files are stored fixtures compared byte for byte, so any change in quoting,
    // separators or line endings fails here.
    const struct {
        std::uint32_t Options;
        char16_t Decimal;
        const char *Expected;
    } cases[] = {
        {0, u'.', "export_options0_point.csv"}, {1, u'.', "export_options1_point.csv"},
        {2, u'.', "export_options2_point.csv"}, {4, u'.', "export_options4_point.csv"},
        {0, u',', "export_options0_comma.csv"}, {1, u',', "export_options1_comma.csv"},
        {2, u',', "export_options2_comma.csv"}, {4, u',', "export_options4_comma.csv"},
    };
    for (const auto &c : cases) {
        // Cells read the process separator, while FieldSeparator only takes it as an argument, so
        // both must agree for the fixture to match.
        SetDecimalSeparator(QChar(c.Decimal));
        const QString separator = TPrintRep::FieldSeparator(TPrintRep::CsvFile, QChar(c.Decimal));
        QBuffer out;
        out.open(QIODevice::WriteOnly);
        // WriteTable gets the options directly and writes into memory, so neither RepOptions nor a
        // temporary file is involved.
        ASSERT_TRUE(TPrintRep(thr.get(), &s.r.root).WriteTable(out, separator, c.Options));
        EXPECT_EQ(out.data(), ReadFixture(ReportFixture(c.Expected))) << c.Expected;
    }
}
