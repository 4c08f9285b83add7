/*
 * Checks TcmdParms, the command-line parser. A parameterised table maps argument lists to the 0 or
 * -1 that Parse returns. Separate tests read the fields Parse fills: the defaults it restores on
 * each call, the bases folder it makes absolute and the help flag. The last test switches the
 * translation catalog for each language and checks the text UsageText builds, so it must end by
 * selecting English again.
 */
#include "common/Translate.h"
#include "ports/CmdParms.h"

#include <QDir>
#include <algorithm>
#include <gtest/gtest.h>
#include <vector>

namespace mervalo {
namespace {

// Reads each literal as UTF-8 into the QStringList that Parse takes; an empty vector gives an
// empty list.
QStringList Args(const std::vector<const char *> &a) {
    QStringList out;
    for (const char *s : a) out << QString::fromUtf8(s);
    return out;
}

// One table row: name also becomes the test's name through the lambda closing the instantiation,
// and result is the expected return of Parse, 0 for success or -1 for refusal.
struct ParseCase {
    const char *name;
    std::vector<const char *> args;
    int result;
};

class CmdParmsTable : public ::testing::TestWithParam<ParseCase> {};

TEST_P(CmdParmsTable, ParsesAsTheTableSays) {
    TcmdParms p;
    EXPECT_EQ(p.Parse(Args(GetParam().args)), GetParam().result);
}

// The rows mark the limits Parse keeps. 110 and 115200 pass and 14400 does not. -R takes 1 to 10
// and -r takes 1 to 300, and both fail at 0, one above the top or with no value, yet -b with no
// value succeeds. Options are case-sensitive. In the last row -m is never reached because -B 14400
// has already failed.
INSTANTIATE_TEST_SUITE_P(
    Rows, CmdParmsTable,
    ::testing::Values(ParseCase{"NoParameters", {}, 0}, ParseCase{"Baud14400", {"-B", "14400"}, -1},
                      ParseCase{"Baud115200", {"-B", "115200"}, 0}, ParseCase{"Baud110", {"-B", "110"}, 0},
                      ParseCase{"BaudNotANumber", {"-B", "fast"}, -1}, ParseCase{"BaudLast", {"-B"}, -1},
                      ParseCase{"Repeat0", {"-R", "0"}, -1}, ParseCase{"Repeat11", {"-R", "11"}, -1},
                      ParseCase{"Repeat1", {"-R", "1"}, 0}, ParseCase{"Repeat10", {"-R", "10"}, 0},
                      ParseCase{"RepeatLast", {"-R"}, -1}, ParseCase{"R300", {"-r", "300"}, 0},
                      ParseCase{"R301", {"-r", "301"}, -1}, ParseCase{"R0", {"-r", "0"}, -1},
                      ParseCase{"RLast", {"-r"}, -1}, ParseCase{"BasesLast", {"-b"}, 0},
                      ParseCase{"Unknown", {"-x"}, -1}, ParseCase{"CaseMatters", {"-hsl"}, -1},
                      ParseCase{"Flags", {"-V", "-m", "-HSL"}, 0}, ParseCase{"Help", {"--help"}, 0},
                      ParseCase{"StopsAtFirstFailure", {"-V", "-B", "14400", "-m"}, -1}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(CmdParms, DefaultsWithoutParameters) {
    TcmdParms p;
    ASSERT_EQ(p.Parse({}), 0);
    EXPECT_EQ(p.BaudRate, 9600);
    EXPECT_FALSE(p.PreviewMode);
    EXPECT_EQ(p.Repetitions, 2);
    EXPECT_EQ(p.BasesDir, QStringLiteral("./bases/"));
    EXPECT_FALSE(p.AdditionalMessages);
    EXPECT_FALSE(p.HiSpeedLog);
    EXPECT_EQ(p.OptionR, 20);
}

TEST(CmdParms, ValuesAndSwitchesAreKept) {
    TcmdParms p;
    ASSERT_EQ(p.Parse(Args({"-B", "19200", "-R", "5", "-r", "300", "-V", "-m", "-HSL"})), 0);
    EXPECT_EQ(p.BaudRate, 19200);
    EXPECT_EQ(p.Repetitions, 5);
    EXPECT_EQ(p.OptionR, 300);
    EXPECT_TRUE(p.PreviewMode);
    EXPECT_TRUE(p.AdditionalMessages);
    EXPECT_TRUE(p.HiSpeedLog);
}

// A refused baud rate does not keep its default, because Parse stores 0 before returning -1.
TEST(CmdParms, UnsupportedBaudRateBecomesZero) {
    TcmdParms p;
    EXPECT_EQ(p.Parse(Args({"-B", "14400"})), -1);
    EXPECT_EQ(p.BaudRate, 0);
    // A later parse starts from the defaults again.
    EXPECT_EQ(p.Parse({}), 0);
    EXPECT_EQ(p.BaudRate, 9600);
}

// SetWorkingDir gives the base for a relative -b value; the result gains a trailing slash and the
// folder names keep their capitals.
TEST(CmdParms, RelativeBasesDirBecomesAbsoluteWithSeparatorAndKeepsItsCase) {
    TcmdParms p;
    p.SetWorkingDir(QStringLiteral("/srv/Plant"));
    ASSERT_EQ(p.Parse(Args({"-b", "Data/MyBases"})), 0);
    EXPECT_EQ(p.BasesDir, QStringLiteral("/srv/Plant/Data/MyBases/"));
}

// Slash-rooted, drive-letter and UNC forms all count as absolute; a drive path without a closing
// separator gets a slash, and one ending in a backslash is kept unchanged.
TEST(CmdParms, AbsoluteBasesDirsAreKept) {
    TcmdParms p;
    ASSERT_EQ(p.Parse(Args({"-b", "/var/lib/bases/"})), 0);
    EXPECT_EQ(p.BasesDir, QStringLiteral("/var/lib/bases/"));
    ASSERT_EQ(p.Parse(Args({"-b", "D:\\Bases"})), 0);
    EXPECT_EQ(p.BasesDir, QStringLiteral("D:\\Bases/"));
    ASSERT_EQ(p.Parse(Args({"-b", "\\\\host\\share\\"})), 0);
    EXPECT_EQ(p.BasesDir, QStringLiteral("\\\\host\\share\\"));
}

// --help returns 0 at once, so the -x after it is never judged; the next Parse clears
// HelpRequested, and the single-dash -help is an unknown option.
TEST(CmdParms, HelpEndsTheWalkWithSuccess) {
    TcmdParms p;
    ASSERT_EQ(p.Parse(Args({"-V", "--help", "-x"})), 0);
    EXPECT_TRUE(p.HelpRequested);
    ASSERT_EQ(p.Parse(Args({"-V"})), 0);
    EXPECT_FALSE(p.HelpRequested);
    EXPECT_EQ(p.Parse(Args({"-help"})), -1);
}

// Every language, and the source text without a catalog, lists every option the parser takes,
// with line feeds only and no Windows path.
TEST(CmdParms, UsageListsEveryOptionInEveryLanguage) {
    struct Case {
        const char *lang;
        const char *firstLine;
        const char *preview;  // the "-V" line, in the language
    };
    const std::vector<Case> cases{
        {"", "Parametry:", "tryb podgladu"},  {"en", "Parameters:", "preview mode"},
        {"de", "Parameter:", "Vorschaumodus"}, {"es", "Parámetros:", "vista previa"},
        {"fr", "Paramètres\u00a0:", "mode aperçu"}, {"hu", "Paraméterek:", "előnézeti mód"},
        {"pl", "Parametry:", "tryb podglądu"}, {"ro", "Parametri:", "previzualizare"},
    };
    const QString catalogs = QStringLiteral(MERVALO_BIN_DIR "/locale");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.lang);
        if (*c.lang) {
            ASSERT_TRUE(SelectLanguage(QString::fromUtf8(c.lang), catalogs));
        } else {
            // No catalog exists for this code, so the result is ignored and the usage stays in the
            // untranslated source text of the first row.
            SelectLanguage(QStringLiteral("xx"), catalogs);
        }
        const QString usage = TcmdParms().UsageText();
        const QStringList lines = usage.split(QLatin1Char('\n'));
        EXPECT_EQ(lines.value(0), QString::fromUtf8(c.firstLine));
        EXPECT_TRUE(usage.contains(QString::fromUtf8(c.preview))) << usage.toStdString();
        // Each option must open exactly one line, with the leading space and the trailing space
        // that comes before its description.
        for (const char *option : {" -B [BaudRate] ", " -b [BasesDir] ", " -V ", " -R [1..10] ", " -m ", " -HSL ",
                                   " -r [1..300] ", " --help "}) {
            EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                    [&](const QString &l) { return l.startsWith(QString::fromLatin1(option)); }),
                      1)
                << option;
        }
        EXPECT_FALSE(usage.contains(QLatin1Char('\r')));
        if (*c.lang) EXPECT_TRUE(usage.contains(QStringLiteral("{./bases/}"))) << usage.toStdString();
    }
    // English is restored so tests running later in the same process read English texts.
    SelectLanguage(QStringLiteral("en"), catalogs);
}

}  // namespace
}  // namespace mervalo
