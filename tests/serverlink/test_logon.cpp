// The log-on decision of the reference server without a socket: the per-address back-off on
// its own clock, the addresses taken as loopback, and a password from another host.

#include "Logon.h"

#include <QTemporaryDir>
#include <fstream>
#include <gtest/gtest.h>

namespace mervalo::server {
namespace {

using namespace std::chrono_literals;
using accounts::TRole;

// Time is passed into the guard, so the test steps it without sleeping. Waits double 1, 2, 4, 8,
// 16; the next double, 32, is capped at 30 and stays there. Each round also checks that Begin 1 ms
// before the wait ends still reports 1 ms left, and that a second address is never held back.
TEST(LogonGuard, EachFailureWaitsTwiceTheLastUpToThirtySeconds) {
    TLogonGuard guard;
    auto now = TLogonGuard::Clock::time_point{} + 1h;
    const std::string a = "192.0.2.7";
    std::vector<long long> waits;
    for (int i = 0; i < 8; ++i) {
        ASSERT_EQ(guard.Begin(a, now), 0s) << "failure " << i;
        const auto wait = guard.Failed(a, now);
        waits.push_back(std::chrono::duration_cast<std::chrono::seconds>(wait).count());
        EXPECT_EQ(guard.Begin(a, now + wait - 1ms), 1ms);
        EXPECT_EQ(guard.Begin("192.0.2.8", now), 0s) << "another address is not held back";
        guard.Succeeded("192.0.2.8");
        now += wait;
    }
    EXPECT_EQ(waits, (std::vector<long long>{1, 2, 4, 8, 16, 30, 30, 30}));
    // A success, or a long quiet time, starts the address afresh.
    ASSERT_EQ(guard.Begin(a, now), 0s);
    guard.Succeeded(a);
    // After a success the next failure waits 1 s again and the one after 2 s.
    ASSERT_EQ(guard.Begin(a, now), 0s);
    EXPECT_EQ(guard.Failed(a, now), 1s);
    ASSERT_EQ(guard.Begin(a, now + 1s), 0s);
    EXPECT_EQ(guard.Failed(a, now + 1s), 2s);
    // Quiet for kForgetAfter past the last 2 s wait, the address starts afresh at 1 s.
    ASSERT_EQ(guard.Begin(a, now + 3s + TLogonGuard::kForgetAfter), 0s);
    EXPECT_EQ(guard.Failed(a, now + 3s + TLogonGuard::kForgetAfter), 1s);
}

// Connections in parallel from one address get one password checked at a time: the others are
// told to wait, so they cannot guess past the back-off.
TEST(LogonGuard, OneCheckAtATimePerAddress) {
    TLogonGuard guard;
    const auto now = TLogonGuard::Clock::time_point{} + 1h;
    ASSERT_EQ(guard.Begin("192.0.2.7", now), 0s);
    // A second Begin for the same address while a check is open returns a positive wait; another
    // address is unaffected.
    EXPECT_GT(guard.Begin("192.0.2.7", now), 0s);
    EXPECT_EQ(guard.Begin("192.0.2.9", now), 0s);
    guard.Succeeded("192.0.2.7");
    // Succeeded ends the open check, so the address may begin again at once.
    EXPECT_EQ(guard.Begin("192.0.2.7", now), 0s);
}

TEST(LogonPeer, LoopbackAddresses) {
    const std::pair<const char *, bool> cases[] = {
        {"127.0.0.1", true},   {"127.255.3.4", true},    {"::1", true},          {"::ffff:127.0.0.2", true},
        {"128.0.0.1", false},  {"10.0.0.1", false},      {"::2", false},         {"::ffff:10.0.0.1", false},
        {"", false},           {"localhost", false},     {"fe80::1", false},     {"126.255.255.255", false},
    };
    for (const auto &[host, loopback] : cases) EXPECT_EQ(IsLoopbackAddress(host), loopback) << host;
    EXPECT_EQ(PeerHost("127.0.0.3:4711"), "127.0.0.3");
    EXPECT_EQ(PeerHost("::ffff:127.0.0.3:4711"), "127.0.0.3");
    EXPECT_EQ(PeerHost("::1:4711"), "::1");
    EXPECT_EQ(PeerHost("2001:db8::5:80"), "2001:db8::5");
}

class LogonCheckTest : public ::testing::Test {
protected:
    // Writes one engineer account, "eve", to a temporary file and loads it back, so the checks go
    // through a real saved file.
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        accounts::TAccountsFile file;
        std::string error;
        ASSERT_TRUE(file.Put("eve", TRole::Engineer, "secret", error)) << error;
        path_ = dir_.filePath(QStringLiteral("users")).toStdString();
        ASSERT_TRUE(file.Save(path_, error)) << error;
        ASSERT_TRUE(accounts_.Load(path_, error)) << error;
    }
    static void Request(TLogonRequest &r, const std::string &user, const std::string &password) {
        r.HasCredentials = true;
        r.User = user;
        r.Password = password;
    }
    QTemporaryDir dir_;
    std::string path_;
    accounts::TAccounts accounts_;
};

TEST_F(LogonCheckTest, APasswordFromAnotherHostNeedsTlsOrThePlainOption) {
    TLogonRequest request;
    Request(request, "eve", "secret");
    const TLogonPeer remote{"192.0.2.9", false, false};
    const TLogonPeer remoteTls{"192.0.2.9", false, true};
    const TLogonPeer local{"127.0.0.1", true, false};

    // The second argument allows plain passwords from other hosts; false here.
    TLogonCheck strict(&accounts_, false);
    TLogonDecision d = strict.Decide(request, remote);
    // A remote peer without TLS is refused as a plain password and gets only the anonymous role.
    EXPECT_EQ(d.Outcome, TLogonOutcome::PlainPassword);
    EXPECT_EQ(d.Role, TRole::Anonymous);
    // The decision's log line never contains the password.
    EXPECT_EQ(d.Log.find("secret"), std::string::npos);
    // Refusing a plain password is no failed guess: no back-off follows.
    d = strict.Decide(request, remoteTls);
    EXPECT_EQ(d.Outcome, TLogonOutcome::Accepted);
    EXPECT_EQ(d.Role, TRole::Engineer);
    EXPECT_EQ(strict.Decide(request, local).Outcome, TLogonOutcome::Accepted);

    TLogonCheck lenient(&accounts_, true);
    // With plain passwords allowed, the same remote request gets the account's role.
    EXPECT_EQ(lenient.Decide(request, remote).Role, TRole::Engineer);

    // Without credentials nothing is asked of the peer: an anonymous viewer.
    TLogonRequest anonymous;
    d = strict.Decide(anonymous, remote);
    EXPECT_EQ(d.Outcome, TLogonOutcome::Accepted);
    EXPECT_EQ(d.Role, TRole::Anonymous);
}

TEST_F(LogonCheckTest, AccountsFileRefusesWhatIsNoAccount) {
    // Each malformed text must fail Parse with an error containing the given part; ":N:" marks the
    // offending line, counted with comment and blank lines included.
    const std::pair<const char *, const char *> cases[] = {
        {"eve:engineer\n", ":1: not NAME:ROLE:HASH"},
        {"# comment\n\neve:root:$argon2id$v=19$m=65536,t=2,p=1$x$y\n", ":3: unknown role"},
        {"eve:viewer:secret\n", ":1: the password hash is not an Argon2id hash"},
        {"eve:viewer:$argon2i$v=19$m=4096,t=3,p=1$x$y\n", "not an Argon2id hash"},
        {"e ve:viewer:$argon2id$v=19$m=65536,t=2,p=1$x$y\n", "blank"},
        {"\xC3(:viewer:$argon2id$v=19$m=65536,t=2,p=1$x$y\n", "UTF-8"},
        {"a:viewer:$argon2id$x\na:engineer:$argon2id$y\n", ":2: a second account named \"a\""},
    };
    for (const auto &[text, why] : cases) {
        accounts::TAccountsFile file;
        std::string error;
        EXPECT_FALSE(file.Parse(text, "users", error)) << text;
        EXPECT_NE(error.find(why), std::string::npos) << error;
    }
    accounts::TAccountsFile file;
    std::string error;
    ASSERT_TRUE(file.Load(path_, error)) << error;
    ASSERT_EQ(file.Accounts().size(), 1u);
    // Verification is case-sensitive.
    EXPECT_TRUE(accounts::VerifyPassword(file.Accounts()[0].Hash, "secret"));
    EXPECT_FALSE(accounts::VerifyPassword(file.Accounts()[0].Hash, "Secret"));
    std::ifstream in(path_);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    // The saved file holds only the hash, never the plain password.
    EXPECT_EQ(text.find("secret"), std::string::npos);
}

}  // namespace
}  // namespace mervalo::server
