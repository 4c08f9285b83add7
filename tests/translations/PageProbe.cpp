// A Qt plugin that the translated-pages test loads into the real terminal program
// (QT_QPA_GENERIC_PLUGINS), so that the program runs exactly as an operator starts it while
// the test still sees its widgets. It waits for the log-on form, lets the test read the
// form's window name, logs on to the server the test names, then clicks through every page
// and, on each, keeps a screenshot and measures every visible text against its widget:
// buttons, check boxes, labels, group box titles, date and time edits, combo boxes, tabs,
// column titles and the setting names of property trees (typed data in edit fields and the
// cells of tables are not measured).
//
// Environment: MERVALO_PROBE_OUT (folder for the pictures and the report),
// MERVALO_PROBE_LANG (file name prefix), MERVALO_PROBE_SERVER (host:port),
// MERVALO_PROBE_GO (a file the test creates once it has read the window name).
// Report lines (tab-separated): "page NAME FILE", "overflow PAGE WIDGET TEXT NEEDED HAVE",
// "text PAGE TEXT" for each text measured, "box TITLE TEXT", "error TEXT", and "done" at the end.

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGenericPlugin>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOption>
#include <QTabBar>
#include <QTableView>
#include <QTabWidget>
#include <QTest>
#include <QTextDocument>
#include <QTextStream>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <functional>

namespace {

QString Env(const char *name) { return QString::fromLocal8Bit(qgetenv(name)); }

// The text as drawn: "&&" is a literal ampersand, a single "&" marks the mnemonic.
QString Shown(QString text) {
    text.replace(QLatin1String("&&"), QStringLiteral("\x01"));
    text.remove(QLatin1Char('&'));
    text.replace(QLatin1Char('\x01'), QLatin1Char('&'));
    return text;
}

int LongestLine(const QFontMetrics &fm, const QString &text) {
    int width = 0;
    for (const QString &line : text.split(QLatin1Char('\n'))) width = qMax(width, fm.horizontalAdvance(line));
    return width;
}

bool InheritsClass(const QObject *o, const char *className) {
    for (const QMetaObject *m = o->metaObject(); m; m = m->superClass())
        if (qstrcmp(m->className(), className) == 0) return true;
    return false;
}

QString Describe(const QWidget *w) {
    QString path;
    for (const QWidget *p = w; p && !p->isWindow(); p = p->parentWidget()) {
        if (p->objectName().isEmpty()) continue;
        path = path.isEmpty() ? p->objectName() : p->objectName() + QLatin1Char('/') + path;
    }
    return QString::fromLatin1(w->metaObject()->className()) + QLatin1Char(' ') + path;
}

struct Overflow {
    QString widget, text;
    int needed = 0, have = 0;
};

// Every column title of a table's header against its column (the view elides what does not
// fit). Reached through the view, so no table is left out, whatever the header's own state.
void MeasureHeader(QHeaderView *header, QList<Overflow> &out, QStringList &shown) {
    if (!header || header->isHidden() || header->orientation() != Qt::Horizontal || !header->model()) return;
    QStyle *style = header->style();
    const int margin = 2 * style->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
    for (int logical = 0; logical < header->count(); ++logical) {
        if (header->isSectionHidden(logical) || header->sectionSize(logical) <= 0) continue;
        const QString text = header->model()->headerData(logical, Qt::Horizontal, Qt::DisplayRole).toString();
        if (text.isEmpty()) continue;
        shown << text;
        int needed = LongestLine(header->fontMetrics(), text) + margin;
        if (header->isSortIndicatorShown() && header->sortIndicatorSection() == logical)
            needed += style->pixelMetric(QStyle::PM_HeaderMarkSize, nullptr, header);
        if (needed > header->sectionSize(logical))
            out.append({Describe(header) + QStringLiteral(" column ") + QString::number(logical), text, needed,
                        header->sectionSize(logical)});
    }
}

// Measures the texts a widget draws against the room it has, as the style lays them out;
// every text measured goes to shown as well.
void MeasureWidget(QWidget *w, QList<Overflow> &out, QStringList &shown) {
    const QFontMetrics fm = w->fontMetrics();
    QStyle *style = w->style();
    const auto report = [&](const QString &text, int needed, int have) {
        shown << text;
        if (needed > have) out.append({Describe(w), text, needed, have});
    };
    const auto iconRoom = [](const QIcon &icon, const QSize &size) { return icon.isNull() ? 0 : size.width() + 4; };

    if (auto *b = qobject_cast<QAbstractButton *>(w)) {
        const QString text = Shown(b->text());
        if (text.isEmpty()) return;
        QStyleOptionButton opt;
        opt.initFrom(b);
        QStyle::SubElement contents = QStyle::SE_PushButtonContents;
        if (qobject_cast<QCheckBox *>(b)) contents = QStyle::SE_CheckBoxContents;
        if (qobject_cast<QRadioButton *>(b)) contents = QStyle::SE_RadioButtonContents;
        if (auto *tb = qobject_cast<QToolButton *>(b)) {
            if (tb->toolButtonStyle() == Qt::ToolButtonIconOnly) return;
            int have = tb->width() - 2 * style->pixelMetric(QStyle::PM_ButtonMargin, nullptr, tb);
            if (tb->popupMode() == QToolButton::MenuButtonPopup) have -= style->pixelMetric(QStyle::PM_MenuButtonIndicator, nullptr, tb);
            if (tb->toolButtonStyle() == Qt::ToolButtonTextBesideIcon) have -= iconRoom(tb->icon(), tb->iconSize());
            report(text, LongestLine(fm, text), have);
            return;
        }
        const QRect room = style->subElementRect(contents, &opt, b);
        report(text, LongestLine(fm, text) + (contents == QStyle::SE_PushButtonContents ? iconRoom(b->icon(), b->iconSize()) : 0),
               room.width());
        return;
    }
    if (auto *label = qobject_cast<QLabel *>(w)) {
        const QString text = label->text();
        if (text.isEmpty() || !label->pixmap().isNull()) return;
        const QRect room = label->contentsRect().adjusted(label->margin(), label->margin(), -label->margin(), -label->margin());
        if (label->wordWrap()) {
            // A wrapped text may take more lines, not more width: it must fit in height.
            report(text, label->heightForWidth(label->width()), label->height());
        } else if (Qt::mightBeRichText(text) && label->textFormat() != Qt::PlainText) {
            QTextDocument doc;
            doc.setDefaultFont(label->font());
            doc.setDocumentMargin(0);
            doc.setHtml(text);
            report(doc.toPlainText(), qCeil(doc.idealWidth()), room.width() - qMax(label->indent(), 0));
        } else {
            report(text, LongestLine(fm, Shown(text)), room.width() - qMax(label->indent(), 0));
        }
        return;
    }
    if (auto *box = qobject_cast<QGroupBox *>(w)) {
        const QString title = Shown(box->title());
        if (title.isEmpty()) return;
        // The style indents the title by 8 pixels on each side of an unflat box.
        int needed = fm.horizontalAdvance(title) + 1 + (box->isFlat() ? 0 : 16);
        if (box->isCheckable()) needed += style->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, box) + 6;
        report(title, needed, box->width());
        return;
    }
    if (auto *spin = qobject_cast<QAbstractSpinBox *>(w)) {
        // Dates and times: their text follows the language's formats and must show whole.
        auto *edit = spin->findChild<QLineEdit *>();
        if (!edit || spin->text().isEmpty()) return;
        const QMargins text = edit->textMargins();
        const int lineEditMargin = 2;  // QLineEdit keeps 2 pixels on each side of its text
        report(spin->text(), edit->fontMetrics().horizontalAdvance(spin->text()),
               edit->contentsRect().width() - text.left() - text.right() - 2 * lineEditMargin);
        return;
    }
    if (auto *combo = qobject_cast<QComboBox *>(w)) {
        if (combo->isEditable() || combo->currentText().isEmpty()) return;  // typed data, shown by the edit
        QStyleOptionComboBox opt;
        opt.initFrom(combo);
        opt.editable = false;
        opt.frame = combo->hasFrame();
        opt.currentText = combo->currentText();
        const QRect room = style->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, combo);
        report(combo->currentText(),
               fm.horizontalAdvance(combo->currentText()) + iconRoom(combo->itemIcon(combo->currentIndex()), combo->iconSize()),
               room.width());
        return;
    }
    if (auto *bar = qobject_cast<QTabBar *>(w)) {
        const int space = style->pixelMetric(QStyle::PM_TabBarTabHSpace, nullptr, bar);
        for (int i = 0; i < bar->count(); ++i) {
            if (!bar->isTabVisible(i)) continue;
            const QString text = Shown(bar->tabText(i));
            shown << text;
            const QRect r = bar->tabRect(i);
            const int needed = fm.horizontalAdvance(text) + iconRoom(bar->tabIcon(i), bar->iconSize()) + space;
            if (needed > r.width()) out.append({Describe(bar) + QStringLiteral(" tab ") + QString::number(i), text, needed, r.width()});
            // A tab pushed out of the bar (behind scroll buttons) is cut off as well.
            if (r.right() > bar->width() || r.left() < 0)
                out.append({Describe(bar) + QStringLiteral(" tab ") + QString::number(i) + QStringLiteral(" out of the bar"), text,
                            r.right() + 1, bar->width()});
        }
        return;
    }
    if (auto *table = qobject_cast<QTableView *>(w)) {
        MeasureHeader(table->horizontalHeader(), out, shown);
        return;
    }
    if (auto *tree = qobject_cast<QTreeView *>(w)) {
        MeasureHeader(tree->header(), out, shown);
        // A property tree's first column holds setting names, captions rather than data: each
        // must show whole (the view elides what does not fit).
        if (!tree->model() || !tree->parentWidget() || !InheritsClass(tree->parentWidget(), "mervalo::TpropEditFr")) return;
        QStyleOptionViewItem opt;
        opt.initFrom(tree);
        opt.font = tree->font();
        const int icon = style->pixelMetric(QStyle::PM_SmallIconSize, nullptr, tree);
        opt.decorationSize = tree->iconSize().isValid() ? tree->iconSize() : QSize(icon, icon);
        const std::function<void(const QModelIndex &)> rows = [&](const QModelIndex &parent) {
            for (int r = 0; r < tree->model()->rowCount(parent); ++r) {
                const QModelIndex index = tree->model()->index(r, 0, parent);
                const QRect room = tree->visualRect(index);
                const QString text = index.data().toString();
                if (!room.isEmpty() && !text.isEmpty()) {
                    shown << text;
                    const int needed = tree->itemDelegateForIndex(index)->sizeHint(opt, index).width();
                    if (needed > room.width())
                        out.append({Describe(tree) + QStringLiteral(" row"), text, needed, room.width()});
                }
                if (tree->isExpanded(index)) rows(index);
            }
        };
        rows(QModelIndex());
        return;
    }
}

class PageProbe : public QObject {
public:
    PageProbe() {
        out_ = Env("MERVALO_PROBE_OUT");
        lang_ = Env("MERVALO_PROBE_LANG");
        QDir().mkpath(out_);
        report_.setFileName(out_ + QLatin1Char('/') + lang_ + QStringLiteral("-report.txt"));
        report_.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text);
        started_ = QDateTime::currentMSecsSinceEpoch();
        // The event loop does not run yet while plugins load: start once it does.
        QMetaObject::invokeMethod(
            this,
            [this] {
                auto *timer = new QTimer(this);
                connect(timer, &QTimer::timeout, this, [this, timer] {
                    if (!Step()) timer->stop();
                });
                timer->start(100);
            },
            Qt::QueuedConnection);
    }

private:
    enum class State { LogonForm, WaitForTest, Loading, Done };

    void Write(const QStringList &fields) {
        QStringList clean;
        for (QString f : fields) clean << f.replace(QLatin1Char('\t'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QStringLiteral("\\n"));
        report_.write((clean.join(QLatin1Char('\t')) + QLatin1Char('\n')).toUtf8());
        report_.flush();
    }

    void Finish(const QString &error = {}) {
        if (!error.isEmpty()) Write({QStringLiteral("error"), error});
        Write({QStringLiteral("done")});
        state_ = State::Done;
    }

    static QWidget *TopLevel(const char *className) {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->isVisible() && InheritsClass(w, className)) return w;
        return nullptr;
    }

    // Keeps a picture of the window and measures every visible widget in it. False when the
    // page changed meanwhile (a new device error brings its page to the front): then nothing
    // is reported and the caller opens the page again.
    bool Capture(QWidget *window, const QString &page, const std::function<bool()> &stillShown = {}) {
        QApplication::processEvents();
        QApplication::processEvents();
        QList<QStringList> lines;
        QStringList shown;
        const QString file = out_ + QLatin1Char('/') + lang_ + QLatin1Char('-') + page + QStringLiteral(".png");
        const QPixmap picture = window->grab();
        QList<QWidget *> widgets = window->findChildren<QWidget *>();
        widgets.prepend(window);
        for (QWidget *w : widgets) {
            if (!w->isVisible() || w->visibleRegion().isEmpty() || w->window() != window) continue;
            QList<Overflow> overflows;
            MeasureWidget(w, overflows, shown);
            for (const Overflow &o : overflows)
                lines.append({QStringLiteral("overflow"), page, o.widget, o.text, QString::number(o.needed), QString::number(o.have)});
        }
        if (stillShown && !stillShown()) return false;
        if (!picture.save(file)) Write({QStringLiteral("error"), QStringLiteral("cannot save ") + file});
        Write({QStringLiteral("page"), page, file});
        for (const QStringList &line : lines) Write(line);
        shown.removeDuplicates();
        for (const QString &text : shown) Write({QStringLiteral("text"), page, text});
        return true;
    }

    static QString Slug(const QWidget *sheet) {
        static const QHash<QString, QString> names{
            {QStringLiteral("PreviewSheet"), QStringLiteral("current")},
            {QStringLiteral("ReportsSheet"), QStringLiteral("reports")},
            {QStringLiteral("Konfiguracja"), QStringLiteral("configuration")},
            {QStringLiteral("InfoSheet"), QStringLiteral("info")},
            {QStringLiteral("TabSheet1"), QStringLiteral("table")},
            {QStringLiteral("TabSheet2"), QStringLiteral("graph")},
            {QStringLiteral("TabSheet3"), QStringLiteral("device-info")},
            {QStringLiteral("TabSheet4"), QStringLiteral("visualisation")},
            {QStringLiteral("ShowTableSheet"), QStringLiteral("table")},
            {QStringLiteral("ShowGraphSheet"), QStringLiteral("graph")},
            {QStringLiteral("Urzadzenia"), QStringLiteral("devices")},
            {QStringLiteral("Grupy"), QStringLiteral("groups")},
            {QStringLiteral("Alarms"), QStringLiteral("alarms")},
            {QStringLiteral("settingsTS"), QStringLiteral("settings")}};
        return names.value(sheet->objectName(), sheet->objectName().toLower());
    }

    static void ClickTab(QTabWidget *tabs, int index) {
        QTabBar *bar = tabs->tabBar();
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(index).center());
        QApplication::processEvents();
    }

    // The page's own tab widget: the largest one on it that no other tab widget of the page holds.
    static QTabWidget *SubPages(QWidget *page) {
        QTabWidget *best = nullptr;
        for (QTabWidget *t : page->findChildren<QTabWidget *>()) {
            if (!t->isVisible()) continue;
            bool nested = false;
            for (QWidget *p = t->parentWidget(); p && p != page; p = p->parentWidget())
                if (qobject_cast<QTabWidget *>(p)) nested = true;
            if (nested) continue;
            if (!best || t->width() * t->height() > best->width() * best->height()) best = t;
        }
        return best;
    }

    void VisitPages(QWidget *mainWindow) {
        auto *mainTabs = mainWindow->findChild<QTabWidget *>(QStringLiteral("MainPageControl"));
        if (!mainTabs) return Finish(QStringLiteral("the main window has no MainPageControl"));
        for (int i = 0; i < mainTabs->count(); ++i) {
            if (!mainTabs->isTabVisible(i)) continue;
            ClickTab(mainTabs, i);
            if (mainTabs->currentIndex() != i) {
                Write({QStringLiteral("error"), QStringLiteral("clicking main tab %1 did not open it").arg(i)});
                continue;
            }
            QWidget *page = mainTabs->widget(i);
            QTabWidget *sub = SubPages(page);
            if (!sub) {
                bool captured = false;
                for (int attempt = 0; attempt < 5 && !captured; ++attempt) {
                    ClickTab(mainTabs, i);
                    captured = Capture(mainWindow, Slug(page), [&] { return mainTabs->currentIndex() == i; });
                }
                if (!captured) Write({QStringLiteral("error"), QStringLiteral("page %1 did not stay open").arg(Slug(page))});
                continue;
            }
            for (int j = 0; j < sub->count(); ++j) {
                if (!sub->isTabVisible(j)) continue;
                const QString name = Slug(page) + QLatin1Char('-') + Slug(sub->widget(j));
                bool captured = false;
                for (int attempt = 0; attempt < 5 && !captured; ++attempt) {
                    if (mainTabs->currentIndex() != i) ClickTab(mainTabs, i);
                    ClickTab(sub, j);
                    captured = sub->currentIndex() == j && Capture(mainWindow, name, [&] {
                                   return mainTabs->currentIndex() == i && sub->currentIndex() == j;
                               });
                }
                if (!captured) Write({QStringLiteral("error"), QStringLiteral("page %1 did not stay open").arg(name)});
            }
        }
        Finish();
    }

    // One step of the operator's way; false once everything is done.
    bool Step() {
        const qint64 elapsed = QDateTime::currentMSecsSinceEpoch() - started_;
        if (state_ != State::Done && elapsed > 240000) Finish(QStringLiteral("gave up waiting: ") + waitingFor_);
        switch (state_) {
        case State::LogonForm:
            waitingFor_ = QStringLiteral("the log-on form");
            if (QWidget *form = TopLevel("mervalo::TserverPathForm")) {
                Capture(form, QStringLiteral("logon"));
                state_ = State::WaitForTest;
            }
            return true;
        case State::WaitForTest: {
            waitingFor_ = QStringLiteral("the test's go");
            if (!QFileInfo::exists(Env("MERVALO_PROBE_GO"))) return true;
            QWidget *form = TopLevel("mervalo::TserverPathForm");
            auto *path = form ? form->findChild<QComboBox *>(QStringLiteral("pathCB")) : nullptr;
            auto *connectButton = form ? form->findChild<QPushButton *>(QStringLiteral("connectBT")) : nullptr;
            if (!path || !connectButton) {
                Finish(QStringLiteral("the log-on form has no pathCB or connectBT"));
                return false;
            }
            path->setEditText(Env("MERVALO_PROBE_SERVER"));
            QTest::mouseClick(connectButton, Qt::LeftButton);
            state_ = State::Loading;
            return true;
        }
        case State::Loading: {
            // A message box on the way is reported (and its widths measured), then answered.
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                Write({QStringLiteral("box"), box->windowTitle(), box->text()});
                Capture(box, QStringLiteral("box-%1").arg(++boxes_));
                QAbstractButton *answer = box->defaultButton() ? box->defaultButton() : box->buttons().value(0);
                if (answer) QTest::mouseClick(answer, Qt::LeftButton);
                return true;
            }
            QWidget *mainWindow = TopLevel("mervalo::TMainForm");
            auto *table = mainWindow ? mainWindow->findChild<QAbstractItemView *>(QStringLiteral("VST")) : nullptr;
            QWidget *modal = QApplication::activeModalWidget();
            if (!mainWindow) waitingFor_ = QStringLiteral("the main window");
            else if (modal) waitingFor_ = QStringLiteral("the end of the modal ") + QString::fromLatin1(modal->metaObject()->className());
            else if (!table || !table->model()) waitingFor_ = QStringLiteral("the current values table");
            else if (table->model()->rowCount() == 0 || !table->indexAt(QPoint(1, 1)).isValid())
                waitingFor_ = QStringLiteral("rows in the current values table");
            else waitingFor_.clear();
            // The table fills again when the definitions arrive: rows must stay for a second.
            if (!waitingFor_.isEmpty()) rowsSince_ = 0;
            else if (rowsSince_ == 0) rowsSince_ = QDateTime::currentMSecsSinceEpoch();
            if (!waitingFor_.isEmpty() || QDateTime::currentMSecsSinceEpoch() - rowsSince_ < 1000) return true;
            VisitPages(mainWindow);
            return false;
        }
        case State::Done:
            return false;
        }
        return false;
    }

    QString out_, lang_, waitingFor_;
    QFile report_;
    qint64 started_ = 0, rowsSince_ = 0;
    int boxes_ = 0;
    State state_ = State::LogonForm;
};

class PageProbePlugin : public QGenericPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "PageProbe.json")
public:
    QObject *create(const QString &key, const QString &) override {
        if (key.compare(QLatin1String("mervalopageprobe"), Qt::CaseInsensitive) != 0) return nullptr;
        return new PageProbe;
    }
};

}  // namespace

#include "PageProbe.moc"
