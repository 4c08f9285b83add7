/*
 * Starts a private Xvfb in the constructor, reads the display number it prints, and stops it in
 * the destructor. Any failure leaves name_ empty and error_ set. ViewableWindows runs xwininfo to
 * list the root's children, keeps those reported viewable, and reads each one's two name
 * properties with xprop, parsing the tools' text output with regular expressions.
 */
#include "support/VirtualDisplay.h"

#include <QRegularExpression>
#include <QStandardPaths>

namespace mervalo::test {

namespace {

constexpr int kToolTimeoutMs = 5000;

// Output of an X tool, or a null string when it failed.
QString RunTool(const QString &program, const QStringList &args) {
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(kToolTimeoutMs) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        p.kill();
        p.waitForFinished();
        return {};
    }
    return QString::fromUtf8(p.readAllStandardOutput());
}

// xprop prints a text property as NAME(TYPE) = "value" with quotes and backslashes escaped.
QString PropertyValue(const QString &xpropOutput, const QString &property) {
    // Anchored at the start of a line, so a search for WM_NAME does not match the _NET_WM_NAME
    // line. The greedy capture runs to the last quote on the line. No matching line gives a null
    // string.
    const QRegularExpression line(QStringLiteral("^") + QRegularExpression::escape(property) +
                                      QStringLiteral("\\([A-Z0-9_]+\\) = \"(.*)\"$"),
                                  QRegularExpression::MultilineOption);
    const QRegularExpressionMatch m = line.match(xpropOutput);
    if (!m.hasMatch()) return {};
    const QString escaped = m.captured(1);
    // value starts empty but not null, so a property set to "" is told apart from a missing one.
    QString value(QLatin1String(""));
    for (qsizetype i = 0; i < escaped.size(); ++i) {
        // A backslash is dropped and the next character is kept as it is: a\"b becomes a"b, and
        // a\\b becomes a\b. A lone backslash at the end is kept.
        if (escaped.at(i) == QLatin1Char('\\') && i + 1 < escaped.size()) ++i;
        value += escaped.at(i);
    }
    return value;
}

}  // namespace

VirtualDisplay::VirtualDisplay() {
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (xvfb.isEmpty()) {
        error_ = QStringLiteral("Xvfb is not installed (scripts/setup installs it)");
        return;
    }
    if (QStandardPaths::findExecutable(QStringLiteral("xprop")).isEmpty() ||
        QStandardPaths::findExecutable(QStringLiteral("xwininfo")).isEmpty()) {
        error_ = QStringLiteral("xprop and xwininfo are not installed (scripts/setup installs x11-utils)");
        return;
    }
    // -displayfd: the server takes the first free display and writes its number once it
    // accepts clients. -noreset: otherwise it resets whenever its last client leaves, and a
    // client connecting at that moment is turned away.
    server_.setProcessChannelMode(QProcess::SeparateChannels);
    // -displayfd 1 makes Xvfb print the display number on its stdout, which is read below.
    // -nolisten tcp leaves only local connections.
    server_.start(xvfb, {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-noreset"), QStringLiteral("-nolisten"),
                         QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                         QStringLiteral("1280x1024x24")});
    if (!server_.waitForStarted()) {
        error_ = QStringLiteral("Xvfb did not start: ") + server_.errorString();
        return;
    }
    // Reads stdout until a newline ends the number, or until 15 s pass with no new data.
    QByteArray out;
    while (!out.contains('\n') && server_.waitForReadyRead(15000)) out += server_.readAllStandardOutput();
    bool ok = false;
    // For example, "99\n" trims to 99 and gives the name ":99". No output or non-numeric text
    // leaves ok false, and the error then carries Xvfb's stderr.
    const int number = QString::fromLatin1(out).trimmed().toInt(&ok);
    if (!ok) {
        error_ = QStringLiteral("Xvfb gave no display: ") + QString::fromLocal8Bit(server_.readAllStandardError());
        return;
    }
    name_ = QStringLiteral(":") + QString::number(number);
}

VirtualDisplay::~VirtualDisplay() {
    // A server that never started is NotRunning and is left alone. Otherwise it is terminated,
    // then killed after 5 s.
    if (server_.state() == QProcess::NotRunning) return;
    server_.terminate();
    if (!server_.waitForFinished(5000)) {
        server_.kill();
        server_.waitForFinished();
    }
}

std::vector<TXWindow> VirtualDisplay::ViewableWindows() const {
    std::vector<TXWindow> windows;
    if (name_.isEmpty()) return windows;
    const QString display = QStringLiteral("-display");
    const QString tree = RunTool(QStringLiteral("xwininfo"), {display, name_, QStringLiteral("-root"), QStringLiteral("-children")});
    // In xwininfo's child list each window line starts with indentation and then its hex id; only
    // that id is captured.
    static const QRegularExpression child(QStringLiteral("^\\s+(0x[0-9a-fA-F]+)\\s"), QRegularExpression::MultilineOption);
    for (auto it = child.globalMatch(tree); it.hasNext();) {
        const QString id = it.next().captured(1);
        // A window that went away meanwhile gives no output and is left out.
        const QString info = RunTool(QStringLiteral("xwininfo"), {display, name_, QStringLiteral("-id"), id});
        // A window not reported as viewable, and one whose query failed, is skipped here.
        if (!info.contains(QLatin1String("Map State: IsViewable"))) continue;
        const QString props = RunTool(QStringLiteral("xprop"), {display, name_, QStringLiteral("-id"), id,
                                                                QStringLiteral("WM_NAME"), QStringLiteral("_NET_WM_NAME")});
        windows.push_back({id, PropertyValue(props, QStringLiteral("WM_NAME")), PropertyValue(props, QStringLiteral("_NET_WM_NAME"))});
    }
    return windows;
}

}  // namespace mervalo::test
