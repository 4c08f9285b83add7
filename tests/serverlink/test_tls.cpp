// The encrypted link: the reference server with a certificate, the terminal's client on a
// "tls:" path, checking the certificate against a CA file or pinning it on first use.

#include "FrameClient.h"
#include "support/ServerProcess.h"

#include "common/Settings.h"
#include "common/StatusLog.h"
#include "model/MainDBParamsV4.h"
#include "model/TypeListV4.h"
#include "serverlink/ClientHandleThread.h"
#include "serverlink/LogicObj.h"
#include "serverlink/NewValueSink.h"
#include "serverlink/TcpClient.h"
#include "support/RecordingMainWindowPort.h"
#include "support/ScriptedUserDialogs.h"
#include "support/StatusLogLines.h"
#include "support/TestEnvironment.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>

using namespace mervalo;
using namespace mervalo::test;

namespace {

// types is declared before root so it already exists when root's initializer receives it, because
// members are built in declaration order.
struct TlsRoot {
    TTypeListV4 types;
    TMainDBParamsV4 root{test::TestHome(), types};
};

// Runs openssl in dir; false (with its output in the failure) when it fails.
bool RunOpenSsl(const QString &dir, const QStringList &args) {
    QProcess p;
    p.setWorkingDirectory(dir);
    // Merged channels let readAll() return openssl's error text along with its normal output.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("openssl"), args);
    // A run that has not finished within 30000 ms counts as a failure, the same as a non-zero exit
    // code.
    const bool ok = p.waitForFinished(30000) && p.exitCode() == 0;
    EXPECT_TRUE(ok) << args.join(QLatin1Char(' ')).toStdString() << ": " << p.readAll().toStdString();
    return ok;
}

// TlsCertificates made for the suite by openssl itself: a CA and a server certificate it signed
// for 127.0.0.1, a CA that signed nothing of ours, and a self-signed certificate for the same
// address (the server's certificate replaced).
struct TlsCertificates {
    QString Dir;
    // Made is true only when every openssl step succeeded; each test's SetUp asserts it, so no
    // test runs against a half-made directory.
    bool Made = false;
    QString File(const char *name) const { return Dir + QLatin1Char('/') + QLatin1String(name); }
    // The SHA-256 fingerprint as openssl prints it ("AB:CD:...").
    QString Fingerprint(const char *certificate) const {
        QProcess p;
        p.start(QStringLiteral("openssl"), {QStringLiteral("x509"), QStringLiteral("-in"), File(certificate),
                                            QStringLiteral("-noout"), QStringLiteral("-fingerprint"),
                                            QStringLiteral("-sha256")});
        // The result is not checked: if openssl fails, out is empty, indexOf gives -1, and mid(0)
        // returns the empty string.
        p.waitForFinished(10000);
        const QString out = QString::fromLatin1(p.readAllStandardOutput()).trimmed();
        // Only the text after the first '=' is kept, which drops openssl's label before the
        // colon-separated hex; without an '=', mid(0) returns the whole output.
        return out.mid(out.indexOf(QLatin1Char('=')) + 1);
    }
};

// The function-local static is built once, on the first call, so every test in the suite shares
// one set of certificates in one fresh directory.
const TlsCertificates &TlsCerts() {
    static TlsCertificates c = [] {
        TlsCertificates out;
        out.Dir = FreshDir(QStringLiteral("tls-certificates"));
        // Each key is a new P-256 EC key; -nodes leaves it unencrypted, so the server can load it
        // without a pass phrase.
        const QStringList key{QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                              QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};
        auto selfSigned = [&](const char *name, const char *subject) {
            return RunOpenSsl(out.Dir, QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + key +
                                        QStringList{QStringLiteral("-keyout"), QLatin1String(name) + QStringLiteral(".key"),
                                                    QStringLiteral("-out"), QLatin1String(name) + QStringLiteral(".pem"),
                                                    QStringLiteral("-days"), QStringLiteral("2"),
                                                    QStringLiteral("-subj"), QLatin1String(subject),
                                                    QStringLiteral("-addext"),
                                                    QStringLiteral("subjectAltName=IP:127.0.0.1")});
        };
        // The server certificate is signed by "x509 -req", which takes its subjectAltName from
        // this file through -extfile.
        QFile ext(out.File("server.ext"));
        ext.open(QIODevice::WriteOnly);
        ext.write("subjectAltName=IP:127.0.0.1,DNS:localhost\n");
        ext.close();
        // The && chain stops at the first failing step and leaves Made false. The order is needed:
        // ca.pem and ca.key must exist, and server.csr must be written, before the last step signs
        // it.
        out.Made = selfSigned("ca", "/CN=Plant test CA") && selfSigned("other-ca", "/CN=Someone else") &&
                   selfSigned("replaced", "/CN=127.0.0.1") &&
                   RunOpenSsl(out.Dir, QStringList{QStringLiteral("req")} + key +
                                        QStringList{QStringLiteral("-keyout"), QStringLiteral("server.key"),
                                                    QStringLiteral("-out"), QStringLiteral("server.csr"),
                                                    QStringLiteral("-subj"), QStringLiteral("/CN=plant-server")}) &&
                   RunOpenSsl(out.Dir, {QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"),
                                     QStringLiteral("server.csr"), QStringLiteral("-CA"), QStringLiteral("ca.pem"),
                                     QStringLiteral("-CAkey"), QStringLiteral("ca.key"),
                                     QStringLiteral("-CAcreateserial"), QStringLiteral("-out"),
                                     QStringLiteral("server.pem"), QStringLiteral("-days"), QStringLiteral("2"),
                                     QStringLiteral("-extfile"), QStringLiteral("server.ext")});
        return out;
    }();
    return c;
}

// name picks a pair from the certificate directory, e.g. "replaced" gives replaced.pem and
// replaced.key; --period 0.05 is passed to the server as well.
QStringList TlsServerArgs(const char *name) {
    const TlsCertificates &c = TlsCerts();
    return {QStringLiteral("--tls-cert"), c.File(name) + QStringLiteral(".pem"), QStringLiteral("--tls-key"),
            c.File(name) + QStringLiteral(".key"), QStringLiteral("--period"), QStringLiteral("0.05")};
}

// NewValue only counts calls; count is atomic so the test can read it while NewValue may be
// running on another thread.
class TlsValueCounter : public TNewValueSink {
public:
    void NewValue(TInUnitV4 *, std::int32_t) override { ++count; }
    std::atomic<int> count{0};
};

class TlsTest : public ::testing::Test {
protected:
    // Removing the fingerprint group and the CA file setting means every test starts with no
    // trusted certificate and no CA, whatever ran before it.
    void SetUp() override {
        ASSERT_TRUE(TlsCerts().Made);
        TStatusLog::Instance().Clear();
        QSettings s = Settings::user();
        s.remove(QLatin1String(kTlsFingerprintsGroup));
        s.remove(QLatin1String(kTlsCaFileSetting));
        hub.SetSink(&sink);
    }
    // sink is declared after hub, so it is destroyed first; detaching it here keeps the hub from
    // holding a pointer to a destroyed sink.
    void TearDown() override { hub.SetSink(nullptr); }
    std::unique_ptr<TtcpClient> NewClient() {
        // The client gets the fixture's root, port and hub; SetDialogs makes every question it
        // asks come from the answers the test queued.
        auto c = std::make_unique<TtcpClient>(&r.root, &port, &hub);
        c->SetDialogs(&dialogs);
        return c;
    }
    static QString Path(std::uint16_t p) { return QStringLiteral("tls:127.0.0.1:%1").arg(p); }
    // Connected, logged on, definitions loaded and values coming.
    bool Runs(TtcpClient &client) {
        // before is read first, so only values arriving after this call count; a reconnected
        // client must deliver fresh ones.
        const int before = sink.count;
        return WaitUntil([&] { return client.HandleThread().CurrentPhase() == TClientHandleThread::phRunning; }) &&
               WaitUntil([&] { return sink.count > before; });
    }

    TlsRoot r;
    RecordingMainWindowPort port;
    TNewValueHub hub;
    TlsValueCounter sink;
    ScriptedUserDialogs dialogs;
};

}  // namespace

TEST_F(TlsTest, TerminalTrustsACertificateOnceAndRefusesAReplacedOne) {
    ServerProcess server;
    ASSERT_TRUE(server.Start(TlsServerArgs("server")));
    const QString path = Path(server.Port());
    const QString fingerprint = TlsCerts().Fingerprint("server.pem");
    // A SHA-256 fingerprint is 32 bytes, which openssl shows as 64 hex digits plus 31 colons, for
    // 95 characters. This check also rules out an empty result, which every later contains() would
    // match.
    ASSERT_EQ(fingerprint.size(), 95);

    // Not trusted: nothing is remembered, and the next attempt asks again.
    dialogs.QueueAnswer(MB_NO);
    auto client = NewClient();
    // The queued No refuses the certificate, so this first attempt fails.
    EXPECT_FALSE(client->Connect(path, 81));
    EXPECT_TRUE(client->ConnectError().contains(QStringLiteral("was not trusted")));

    dialogs.QueueAnswer(MB_YES);
    // The same client asks again, which shows the No was not remembered; this time the queued Yes
    // is used.
    ASSERT_TRUE(client->Connect(path, 81));
    ASSERT_TRUE(Runs(*client));
    const auto boxes = dialogs.Boxes();
    // There is one box for each attempt; the second one is the question that was answered Yes.
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1].Buttons, TMsgButtons(MB_YES | MB_NO));
    EXPECT_TRUE(boxes[1].Text.contains(fingerprint)) << boxes[1].Text.toStdString();
    EXPECT_TRUE(Logged(QStringLiteral("is trusted from now on")));
    EXPECT_TRUE(server.Output().contains(QStringLiteral("(TLS)")));

    // Known: no question the next time.
    client->Disconnect();
    // Still two boxes after this connect, so the stored fingerprint was used without asking.
    ASSERT_TRUE(client->Connect(path, 81));
    ASSERT_TRUE(Runs(*client));
    EXPECT_EQ(dialogs.Boxes().size(), 2u);

    // The same address with another certificate: refused, and the operator is told why.
    client->Disconnect();
    server.Stop();
    // The restart reuses the old port, because the remembered fingerprint is stored per address
    // and port, as the last test's key shows.
    ASSERT_TRUE(server.Start(TlsServerArgs("replaced"), true, server.Port()));
    EXPECT_FALSE(client->Connect(path, 81));
    // The mismatch is refused outright: no question is added.
    EXPECT_EQ(dialogs.Boxes().size(), 2u);
    const QString why = client->ConnectError();
    EXPECT_TRUE(why.contains(QStringLiteral("has changed"))) << why.toStdString();
    EXPECT_TRUE(why.contains(TlsCerts().Fingerprint("replaced.pem")));
    // The error carries both fingerprints, the new one and the remembered one.
    EXPECT_TRUE(why.contains(fingerprint));
    // The mismatch is logged exactly once, at Error level.
    EXPECT_EQ(LoggedCount(QStringLiteral("has changed"), TLogLevel::Error), 1);
    EXPECT_FALSE(server.Output().contains(QStringLiteral("log-on of terminal")));
}

TEST_F(TlsTest, CaFileChecksTheServerCertificate) {
    struct Row {
        const char *Ca;
        const char *ServerCertificate;
        bool Connects;
    } rows[] = {
        {"ca.pem", "server", true},
        {"other-ca.pem", "server", false},
        // Self-signed, not by the CA: a trusted fingerprint does not matter here.
        {"ca.pem", "replaced", false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(std::string(row.Ca) + " / " + row.ServerCertificate);
        // The CA file is set before this row's server and client exist; the fingerprint store
        // stays empty throughout, as SetUp left it.
        Settings::user().setValue(QLatin1String(kTlsCaFileSetting), TlsCerts().File(row.Ca));
        // The server is scoped to the loop body, so each row stops its own server.
        ServerProcess server;
        ASSERT_TRUE(server.Start(TlsServerArgs(row.ServerCertificate)));
        auto client = NewClient();
        EXPECT_EQ(client->Connect(Path(server.Port()), 81), row.Connects);
        if (row.Connects) {
            EXPECT_TRUE(Runs(*client));
        } else {
            // A failed row must say both that the encrypted connection failed and that the
            // certificate was the cause.
            EXPECT_TRUE(client->ConnectError().contains(QStringLiteral("No encrypted connection")));
            EXPECT_TRUE(client->ConnectError().contains(QStringLiteral("certificate")))
                << client->ConnectError().toStdString();
            EXPECT_FALSE(server.Output().contains(QStringLiteral("log-on of terminal")));
        }
        EXPECT_TRUE(dialogs.Boxes().empty());  // the CA decides, nobody is asked
    }
    // A CA file that is not there is said, not taken as "no CA".
    Settings::user().setValue(QLatin1String(kTlsCaFileSetting), TlsCerts().File("missing.pem"));
    // The setting now names a file that was never created.
    auto client = NewClient();
    ServerProcess server;
    ASSERT_TRUE(server.Start(TlsServerArgs("server")));
    EXPECT_FALSE(client->Connect(Path(server.Port()), 81));
    EXPECT_TRUE(client->ConnectError().contains(QStringLiteral("cannot be used")));
}

TEST_F(TlsTest, PlainClientsGetNothingFromATlsServer) {
    ServerProcess server;
    ASSERT_TRUE(server.Start(TlsServerArgs("server")));
    // FrameClient speaks the frame protocol without encryption, so the server's handshake reads
    // the log-on frame as bad TLS.
    FrameClient plain(server.Port(), 64);
    plain.SendLogon();
    // No log-on reply arrives within 3000.
    EXPECT_FALSE(plain.Next(kFrameLogon, 3000));
    EXPECT_TRUE(server.WaitForOutput(QStringLiteral("TLS handshake failed")));
    // A terminal on a plain path is no better off.
    auto client = NewClient();
    // The plain connect may still succeed at socket level; if it does, the client must stay in
    // phLogon and never move past it.
    if (client->Connect(QStringLiteral("127.0.0.1:%1").arg(server.Port()), 81)) {
        EXPECT_FALSE(WaitUntil([&] { return client->HandleThread().CurrentPhase() != TClientHandleThread::phLogon; },
                               1000));
    }
    EXPECT_FALSE(server.Output().contains(QStringLiteral("log-on of terminal")));
}

TEST_F(TlsTest, LogicThreadSaysWhyAReplacedCertificateIsRefused) {
    ServerProcess server;
    ASSERT_TRUE(server.Start(TlsServerArgs("replaced")));
    // The key is the fingerprint group plus "/address:port", the same form the client uses to look
    // up a certificate it knows.
    const QString key = QLatin1String(kTlsFingerprintsGroup) + QStringLiteral("/127.0.0.1:%1").arg(server.Port());
    // server.pem's fingerprint is stored while the server presents replaced.pem, so the logic
    // thread's first connect meets a changed certificate.
    Settings::user().setValue(key, TlsCerts().Fingerprint("server.pem"));
    dialogs.QueuePath(Path(server.Port()));  // then the form is cancelled
    TLogicFactories f;
    f.CreateRoot = [](TcmdParms &) {
        auto holder = std::make_shared<TlsRoot>();
        // The aliasing constructor points at holder->root but shares ownership of holder, so types
        // lives as long as the returned pointer.
        return std::shared_ptr<TMainDBParamsV4>(holder, &holder->root);
    };
    f.CreateTcpClient = [this](TMainDBParamsV4 *root) {
        auto c = std::make_unique<TtcpClient>(root, &port, &hub);
        c->SetDialogs(&dialogs);
        return c;
    };
    TLogicObj logic(port, dialogs, f, {});
    logic.SetIdleTickMs(5);
    logic.Start();
    // Wait returns true once the logic thread ends; that happens after the connect is refused and
    // the queued form is cancelled.
    ASSERT_TRUE(logic.Wait(20000));
    const auto boxes = dialogs.Boxes();
    // Exactly one box: the explanation, with no trust question.
    ASSERT_EQ(boxes.size(), 1u);
    // The box says why, in the words of the status log.
    EXPECT_TRUE(boxes[0].Text.startsWith(QStringLiteral("The certificate of ")));
    EXPECT_TRUE(boxes[0].Text.contains(QStringLiteral("has changed")));
    EXPECT_EQ(Settings::user().value(key).toString(), TlsCerts().Fingerprint("server.pem"));  // not overwritten
}
