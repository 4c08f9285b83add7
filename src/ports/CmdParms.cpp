#include "ports/CmdParms.h"

#include "common/Translate.h"

#include <QDir>
#include <array>

namespace mervalo {

namespace {

constexpr std::array<std::int32_t, 10> kBaudRates{110, 300, 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};

bool TakeInt(const QStringList &params, qsizetype &i, std::int32_t &out) {
    if (i + 1 >= params.size()) return false;
    bool ok = false;
    const int v = params.at(++i).toInt(&ok, 10);
    if (!ok) return false;
    out = v;
    return true;
}

// A Windows drive ("C:\", "C:/") or network path ("\\host") counts as absolute too, so a
// directory written for the other platform is not glued onto the working directory.
bool IsAbsolutePath(const QString &path) {
    if (path.startsWith(QLatin1Char('/'))) return true;
    if (path.startsWith(QLatin1String("\\\\"))) return true;
    return path.size() >= 3 && path.at(0).isLetter() && path.at(1) == QLatin1Char(':') &&
           (path.at(2) == QLatin1Char('\\') || path.at(2) == QLatin1Char('/'));
}

}  // namespace

TcmdParms::TcmdParms() { SetDefaults(); }

QString TcmdParms::UsageText() const {
    // The source is the original Polish text; every catalog, English too, gives it in its own
    // language. The options added since are a second text, so the first stays as it was.
    QString text = Translate(
                       "Parametry:\n\r"
                       " -B [BaudRate] - prędkość transmisji {9600}\n\r"
                       "       BaudRate: 110,300,1200,2400,4800,9600,19200,38400,57600,115200\n\r"
                       " -b [BasesDir] - katalog baz danych {.\\bases\\}\n\r"
                       " -V - tryb podgladu (aplikacja nie robi pomiarów) {False}\n\r"
                       " -R [1..10] - liczba powtórzeń zapytań ModBus {2}\n\r"
                       " -m - dodatkowe komunikaty\n\r"
                       " -HSL - HiSpeedLog: zdjęcie dolnego limitu na interwał rejestracji pomiarów {False}") +
                   QStringLiteral("\n") +
                   Translate(" -r [1..300] - parametr przyjmowany dla zgodności, terminal go nie używa {20}\n"
                             " --help - wyświetla ten opis i kończy program");
    // The old line breaks were "\n\r"; a terminal or a box wants plain line feeds.
    text.replace(QStringLiteral("\n\r"), QStringLiteral("\n"));
    return text;
}

QString TcmdParms::DefaultBasesDir() { return QStringLiteral(".") + QDir::separator() + QStringLiteral("bases") + QDir::separator(); }

bool TcmdParms::IsSupportedBaudRate(std::int32_t baud) {
    for (auto b : kBaudRates)
        if (b == baud) return true;
    return false;
}

void TcmdParms::SetDefaults() {
    BaudRate = 9600;
    PreviewMode = false;
    Repetitions = 2;
    BasesDir = DefaultBasesDir();
    AdditionalMessages = false;
    HiSpeedLog = false;
    OptionR = 20;
    HelpRequested = false;
}

int TcmdParms::Parse(const QStringList &params) {
    SetDefaults();
    for (qsizetype i = 0; i < params.size(); ++i) {
        const QString &p = params.at(i);
        if (p == QLatin1String("--help")) {
            HelpRequested = true;
            return 0;
        }
        if (p == QLatin1String("-B")) {
            std::int32_t v = 0;
            if (!TakeInt(params, i, v)) return -1;
            if (!IsSupportedBaudRate(v)) {
                BaudRate = 0;
                return -1;
            }
            BaudRate = v;
        } else if (p == QLatin1String("-b")) {
            if (i + 1 >= params.size()) continue;  // a trailing -b is ignored
            // Kept as typed: folding to lower case would name another folder on a
            // case-sensitive file system.
            QString dir = params.at(++i);
            if (!IsAbsolutePath(dir)) {
                const QString base = workingDir_.isEmpty() ? QDir::currentPath() : workingDir_;
                dir = QDir::cleanPath(QDir(base).absoluteFilePath(dir));
            }
            if (!dir.endsWith(QLatin1Char('/')) && !dir.endsWith(QLatin1Char('\\'))) dir += QDir::separator();
            BasesDir = dir;
        } else if (p == QLatin1String("-V")) {
            PreviewMode = true;
        } else if (p == QLatin1String("-R")) {
            std::int32_t v = 0;
            if (!TakeInt(params, i, v) || v < 1 || v > 10) return -1;
            Repetitions = v;
        } else if (p == QLatin1String("-m")) {
            AdditionalMessages = true;
        } else if (p == QLatin1String("-HSL")) {
            HiSpeedLog = true;
        } else if (p == QLatin1String("-r")) {
            std::int32_t v = 0;
            if (!TakeInt(params, i, v) || v < 1 || v > 300) return -1;
            OptionR = v;
        } else {
            return -1;
        }
    }
    return 0;
}

}  // namespace mervalo
