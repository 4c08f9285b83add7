// The real start-up chain (main window, forms, Qt ports, logic thread, message loop) driven
// the way an operator would: a timer answers whatever modal window comes up.
#include "shell/ui/TerminalStartup.h"

#include "serverlink/ui/netPathForm.h"
#include "support/TestEnvironment.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>
#include <functional>

namespace mervalo {
namespace {

struct SeenBox {
    QString caption, text;
};

// Answers modal windows as they appear: message boxes with their default (or only) button,
// the path form with the next scripted path (empty: Cancel).
class Operator {
public:
    explicit Operator(QStringList paths) : paths_(std::move(paths)) {
        QObject::connect(&timer_, &QTimer::timeout, [this] { Step(); });
        timer_.start(20);
    }
    std::vector<SeenBox> boxes;
    int pathForms = 0;

private:
    void Step() {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal) return;
        if (auto *box = qobject_cast<QMessageBox *>(modal)) {
            boxes.push_back({box->windowTitle(), box->text()});
            QAbstractButton *b = box->defaultButton() ? box->defaultButton() : box->buttons().value(0);
            if (b) b->click();
        } else if (auto *form = qobject_cast<TserverPathForm *>(modal)) {
            if (++pathForms == 1) Keep(form);
            const QString path = paths_.isEmpty() ? QString() : paths_.takeFirst();
            if (path.isEmpty()) {
                form->cancelBT->click();
            } else {
                form->pathCB->setEditText(path);
                form->connectBT->click();
            }
        }
    }
    // A picture of the main window with the form over it, for people to look at.
    static void Keep(QWidget *form) {
        const QString dir = QDir::currentPath() + QStringLiteral("/screenshots");
        QDir().mkpath(dir);
        if (QWidget *owner = form->parentWidget()) owner->window()->grab().save(dir + QStringLiteral("/startup_main.png"));
        form->grab().save(dir + QStringLiteral("/startup_logging_on.png"));
    }
    QStringList paths_;
    QTimer timer_;
};

class RefusingClient : public ILogicTcpClient {
public:
    bool Connect(const QString &, int) override { return false; }
    bool IsConnected() const override { return false; }
};

TEST(Startup, BadCommandLineShowsTheUsageAndEnds) {
    test::ClearSettings();
    Operator op({});
    EXPECT_EQ(RunTerminal({QStringLiteral("-B"), QStringLiteral("14400")}, {}), 0);
    ASSERT_EQ(op.boxes.size(), 1u);
    EXPECT_EQ(op.boxes[0].caption, QStringLiteral("Improper command line parameters"));
    EXPECT_TRUE(op.boxes[0].text.startsWith(QStringLiteral("Parametry:\n -B [BaudRate]")));
    EXPECT_EQ(op.pathForms, 0);
}

TEST(Startup, CancellingThePathFormEndsCleanly) {
    test::ClearSettings();
    Operator op({});
    EXPECT_EQ(RunTerminal({}, {}), 0);
    EXPECT_EQ(op.pathForms, 1);
    EXPECT_TRUE(op.boxes.empty());
}

TEST(Startup, RefusedConnectionAsksAgain) {
    test::ClearSettings();
    Operator op({QStringLiteral("nowhere:9"), QString()});
    TLogicFactories f;
    f.CreateTcpClient = [](TMainDBParamsV4 *) -> std::unique_ptr<ILogicTcpClient> {
        return std::make_unique<RefusingClient>();
    };
    EXPECT_EQ(RunTerminal({}, std::move(f)), 0);
    EXPECT_EQ(op.pathForms, 2);
    ASSERT_EQ(op.boxes.size(), 1u);
    EXPECT_EQ(op.boxes[0].caption, QStringLiteral("Error !!"));
    EXPECT_EQ(op.boxes[0].text, QStringLiteral("Cannot connect to nowhere:9."));
}

}  // namespace
}  // namespace mervalo
