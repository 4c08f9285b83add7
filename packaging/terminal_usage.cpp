// Prints the terminal's command-line usage text to standard output, without a display: the
// terminal's manual page is made from it at build time.
#include "ports/CmdParms.h"

#include <cstdio>

int main() {
    const QByteArray text = mervalo::TcmdParms().UsageText().toUtf8();
    std::fwrite(text.constData(), 1, static_cast<std::size_t>(text.size()), stdout);
    std::fputc('\n', stdout);
    return 0;
}
