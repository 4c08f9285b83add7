#pragma once
// The program's command line, parsed once at the start of the logic thread and read for the
// rest of the run (the configuration root keeps a reference for the acquisition and settings).

#include <QString>
#include <QStringList>
#include <cstdint>

namespace mervalo {

class TcmdParms {
public:
    TcmdParms();

    // Sets every default, then reads the parameters (without the program name) in order.
    // 0 on success, -1 at the first bad parameter; the caller shows UsageText(). "--help"
    // stops the walk with success and HelpRequested set.
    int Parse(const QStringList &params);
    // Relative "-b" directories are made absolute against this folder (default: the
    // working directory at the time of Parse).
    void SetWorkingDir(const QString &dir) { workingDir_ = dir; }

    std::int32_t BaudRate = 9600;
    bool PreviewMode = false;
    std::int32_t Repetitions = 2;
    QString BasesDir;
    bool AdditionalMessages = false;
    bool HiSpeedLog = false;
    std::int32_t OptionR = 20;  // accepted and kept; nothing reads it
    bool HelpRequested = false;

    // Every option, in the interface language, lines separated by "\n".
    QString UsageText() const;

    static QString DefaultBasesDir();
    static bool IsSupportedBaudRate(std::int32_t baud);

private:
    void SetDefaults();

    QString workingDir_;
};

}  // namespace mervalo
