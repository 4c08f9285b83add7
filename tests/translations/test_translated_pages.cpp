// The terminal program as an operator of another language starts it: "lang" in the system
// settings (a private XDG_CONFIG_DIRS), a private X server, the reference server with the
// demo installation. The window system must show the log-on form under the catalog's
// caption; then every page is pictured (build/test-output/translations/<lang>-<page>.png),
// no visible text may be wider than its widget (measured in the program by PageProbe), and
// none may be an English text that the catalog translates.
#include "support/ServerProcess.h"

#include "common/Translate.h"
#include "support/TestEnvironment.h"
#include "support/VirtualDisplay.h"
#include "support/WaitUntil.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSettings>
#include <gtest/gtest.h>
#include <memory>

namespace mervalo {
namespace {

// Where the probe writes its pictures and its report; StartTerminal creates it, and the report is
// read back from it.
const QString kOutputDir = QStringLiteral(MERVALO_TRANSLATIONS_OUTPUT_DIR);

// The pages an operator reaches by clicking tabs, named as the probe names their pictures.
const QStringList kPages{QStringLiteral("logon"),
                         QStringLiteral("current-table"),
                         QStringLiteral("current-graph"),
                         QStringLiteral("current-device-info"),
                         QStringLiteral("current-visualisation"),
                         QStringLiteral("reports-table"),
                         QStringLiteral("reports-graph"),
                         QStringLiteral("configuration-devices"),
                         QStringLiteral("configuration-groups"),
                         QStringLiteral("configuration-settings"),
                         QStringLiteral("info")};

// The catalog's translation, read through the compiled catalog the program uses.
QString CatalogText(const QString &lang, const char *english) {
    // The language is switched only for this one lookup and then set back to en, so later
    // Translate calls here are not left reading this language.
    const QString root = QStringLiteral(MERVALO_BIN_DIR "/locale");
    SelectLanguage(lang, root);
    const QString text = Translate(english);
    SelectLanguage(QStringLiteral("en"), root);
    return text;
}

// The parameter is a language code such as "de"; each one gets its own server, home directory and
// terminal, but they share one display.
class TranslatedPagesTest : public ::testing::TestWithParam<const char *> {
protected:
    // The display is made once, in the first SetUp, and serves every language of the suite; it is
    // released only when the suite ends.
    static void TearDownTestSuite() { display_.reset(); }

    void SetUp() override {
        if (!display_) display_ = std::make_unique<test::VirtualDisplay>();
        ASSERT_FALSE(display_->Name().isEmpty()) << display_->Error().toStdString();
        ASSERT_TRUE(server_.Start({}, false)) << server_.Output().toStdString();  // the demo installation
    }

    // The terminal gets five seconds to end after terminate before it is killed, and it is stopped
    // before the server.
    void TearDown() override {
        if (terminal_.state() != QProcess::NotRunning) {
            terminal_.terminate();
            if (!terminal_.waitForFinished(5000)) {
                terminal_.kill();
                terminal_.waitForFinished();
            }
        }
        server_.Stop();
    }

    void StartTerminal(const QString &lang) {
        // A fresh directory per language serves as HOME, TMPDIR and both configuration roots, so
        // runs never read each other's settings.
        home_ = test::FreshDir(QStringLiteral("pages-") + lang);
        // The system scope: <first XDG_CONFIG_DIRS entry>/Mervalo_Soft.ini.
        const QString systemDir = home_ + QStringLiteral("/xdg-system");
        QDir().mkpath(systemDir);
        {
            QSettings system(systemDir + QStringLiteral("/Mervalo_Soft.ini"), QSettings::IniFormat);
            system.setValue(QStringLiteral("lang"), lang);
        }
        QDir().mkpath(kOutputDir);
        // A report left by an earlier run would let the wait below see its "done" at once.
        QFile::remove(ReportFile(lang));
        // The probe waits until this file exists before it logs on and walks the pages; the test
        // creates it only after the caption is seen.
        goFile_ = home_ + QStringLiteral("/go");

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), display_->Name());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("HOME"), home_);
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home_ + QStringLiteral("/config"));
        env.insert(QStringLiteral("XDG_CONFIG_DIRS"), systemDir);
        env.insert(QStringLiteral("TMPDIR"), home_);
        const QString runtime = home_ + QStringLiteral("/runtime");
        QDir().mkpath(runtime);
        // Qt expects XDG_RUNTIME_DIR to be reachable by its owner alone (mode 0700).
        QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        // These two settings load the probe as a generic plugin into the terminal; the
        // MERVALO_PROBE_ values tell it where to write, which language, which server and which
        // file starts it.
        env.insert(QStringLiteral("QT_PLUGIN_PATH"), QStringLiteral(MERVALO_PROBE_PLUGIN_DIR));
        env.insert(QStringLiteral("QT_QPA_GENERIC_PLUGINS"), QStringLiteral("mervalopageprobe"));
        env.insert(QStringLiteral("MERVALO_PROBE_OUT"), kOutputDir);
        env.insert(QStringLiteral("MERVALO_PROBE_LANG"), lang);
        env.insert(QStringLiteral("MERVALO_PROBE_SERVER"), server_.Path());
        env.insert(QStringLiteral("MERVALO_PROBE_GO"), goFile_);
        terminal_.setProcessEnvironment(env);
        terminal_.setWorkingDirectory(home_);
        // The terminal's own output goes straight into the test log.
        terminal_.setProcessChannelMode(QProcess::ForwardedChannels);
        terminal_.start(QStringLiteral(MERVALO_BIN_DIR "/mervalo_terminal"), {});
        ASSERT_TRUE(terminal_.waitForStarted()) << terminal_.errorString().toStdString();
    }

    // For "de" this gives <output dir>/de-report.txt.
    static QString ReportFile(const QString &lang) { return kOutputDir + QLatin1Char('/') + lang + QStringLiteral("-report.txt"); }

    bool Running() {
        QCoreApplication::processEvents();  // QProcess learns of the program's end here
        return terminal_.state() != QProcess::NotRunning;
    }

    static std::unique_ptr<test::VirtualDisplay> display_;
    test::ServerProcess server_;
    QProcess terminal_;
    QString home_, goFile_;
};

std::unique_ptr<test::VirtualDisplay> TranslatedPagesTest::display_;

TEST_P(TranslatedPagesTest, LogOnFormCaptionAndEveryPageFitTheTranslation) {
    // If the catalog left the caption in English, finding the window by it would not show that the
    // language took effect.
    const QString lang = QString::fromLatin1(GetParam());
    const QString caption = CatalogText(lang, "Logging on ...");
    ASSERT_NE(caption, QStringLiteral("Logging on ...")) << "the " << GetParam() << " catalog does not translate it";
    StartTerminal(lang);

    // The caption as the window system shows it (WM_NAME and _NET_WM_NAME, read with xprop).
    std::vector<test::TXWindow> windows;
    // A window counts only when both of its name properties carry the translated caption.
    const auto shown = [&] {
        for (const test::TXWindow &w : windows)
            if (w.WmName == caption && w.NetWmName == caption) return true;
        return false;
    };
    // Polls every 200 ms for up to 60 s; the wait also ends if the terminal exits, and the next
    // assertion tells that case apart.
    ASSERT_TRUE(test::WaitUntil(
        [&] {
            if (!Running()) return true;
            windows = display_->ViewableWindows();
            return shown();
        },
        60000, 200));
    ASSERT_TRUE(Running()) << "the terminal ended early, exit code " << terminal_.exitCode();
    ASSERT_TRUE(shown()) << "no window named \"" << caption.toStdString() << "\"";

    // Let the probe log on and walk the pages.
    QFile go(goFile_);
    // Creating the empty file is the signal the probe waits for.
    ASSERT_TRUE(go.open(QIODevice::WriteOnly));
    go.close();
    QStringList lines;
    // The report is read again every 250 ms, for up to five minutes; each line is tab-separated
    // with its kind first, and the wait ends on a "done" line or when the terminal exits.
    const bool done = test::WaitUntil(
        [&] {
            QFile report(ReportFile(lang));
            if (report.open(QIODevice::ReadOnly | QIODevice::Text))
                lines = QString::fromUtf8(report.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
            return lines.contains(QStringLiteral("done")) || !Running();
        },
        300000, 250);
    ASSERT_TRUE(done) << "the probe did not finish; report so far:\n" << lines.join(QLatin1Char('\n')).toStdString();
    // The wait also ends when the terminal exits, so "done" is checked apart to tell an early end
    // from a finished walk.
    ASSERT_TRUE(lines.contains(QStringLiteral("done"))) << "the terminal ended, exit code " << terminal_.exitCode();

    // A text the catalog would translate, shown as it is, is English the operator should not see.
    SelectLanguage(lang, QStringLiteral(MERVALO_BIN_DIR "/locale"));
    // A shown text that Translate turns into something else is an English source text left
    // untranslated; for example "Logging on ..." on a "de" page would be listed here.
    QStringList english;
    for (const QString &line : lines) {
        // Empty lines were skipped, so f[0] always exists; value() gives an empty string for
        // missing fields.
        const QStringList f = line.split(QLatin1Char('\t'));
        if (f[0] != QLatin1String("text")) continue;
        // The report carries line breaks as the two characters backslash and n; they are turned
        // back before the catalog lookup.
        const QString text = QString(f.value(2)).replace(QLatin1String("\\n"), QLatin1String("\n"));
        if (Translate(text) != text) english << f.value(1) + QStringLiteral(": \"") + text + QLatin1Char('"');
    }
    SelectLanguage(QStringLiteral("en"), QStringLiteral(MERVALO_BIN_DIR "/locale"));
    EXPECT_TRUE(english.isEmpty()) << GetParam() << " pages show English texts:\n" << english.join(QLatin1Char('\n')).toStdString();

    QStringList pages;
    for (const QString &line : lines) {
        const QStringList f = line.split(QLatin1Char('\t'));
        // A page line names the page and its picture file; an empty or missing picture has size 0
        // and fails.
        if (f[0] == QLatin1String("page")) {
            pages << f.value(1);
            EXPECT_GT(QFileInfo(f.value(2)).size(), 0) << f.value(2).toStdString();
        } else if (f[0] == QLatin1String("overflow")) {
            ADD_FAILURE() << GetParam() << " " << f.value(1).toStdString() << ": " << f.value(2).toStdString() << " \""
                          << f.value(3).toStdString() << "\" needs " << f.value(4).toStdString() << " px, has "
                          << f.value(5).toStdString();
        } else if (f[0] == QLatin1String("error") || f[0] == QLatin1String("box")) {
            ADD_FAILURE() << GetParam() << " " << line.toStdString();
        }
    }
    // Each page in kPages must have been reported, so a page the probe never reached fails too.
    for (const QString &page : kPages) EXPECT_TRUE(pages.contains(page)) << "no picture of " << page.toStdString();
}

// The name generator makes each language its own test, ending in /de, /es and so on.
INSTANTIATE_TEST_SUITE_P(Terminal, TranslatedPagesTest, ::testing::Values("de", "es", "fr", "hu", "pl", "ro"),
                         [](const ::testing::TestParamInfo<const char *> &info) { return std::string(info.param); });

}  // namespace
}  // namespace mervalo
