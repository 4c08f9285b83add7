#include "common/Translate.h"

#include "common/ProgramFiles.h"
#include "common/Settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QTranslator>
#include <boost/locale/generator.hpp>
#include <boost/locale/message.hpp>
#include <locale>
#include <memory>
#include <mutex>
#include <shared_mutex>

namespace mervalo {

namespace {

constexpr const char *kDomain = "mervalo";

struct Catalog {
    std::shared_mutex mutex;
    std::locale locale;  // classic() when no catalog is loaded
    bool loaded = false;
    QString lang = QStringLiteral("en");
    QString root;  // where the catalog was looked for
};

QString DefaultCatalogRoot() { return CatalogRoot(); }

Catalog &catalog() {
    static Catalog c;
    return c;
}

// Qt's own texts (file, colour and print dialogs, the edit menus of text fields) come from
// Qt's catalog of the language, where the system has one; otherwise they stay English.
void SelectQtLanguage(const QString &lang) {
    static std::unique_ptr<QTranslator> qtTranslator;
    if (!QCoreApplication::instance()) return;
    if (qtTranslator) {
        QCoreApplication::removeTranslator(qtTranslator.get());
        qtTranslator.reset();
    }
    if (lang.isEmpty()) return;
    auto translator = std::make_unique<QTranslator>();
    if (!translator->load(QStringLiteral("qtbase_") + lang, QLibraryInfo::path(QLibraryInfo::TranslationsPath))) return;
    QCoreApplication::installTranslator(translator.get());
    qtTranslator = std::move(translator);
}

}  // namespace

bool SelectLanguage(const QString &lang, const QString &catalogRoot) {
    bool loaded = false;
    {
        Catalog &c = catalog();
        std::unique_lock lock(c.mutex);
        c.lang = lang;
        c.root = catalogRoot;
        c.loaded = false;
        c.locale = std::locale::classic();
        const QString mo = QDir(catalogRoot).filePath(lang + QStringLiteral("/LC_MESSAGES/mervalo.mo"));
        if (!lang.isEmpty() && QFileInfo::exists(mo)) {
            try {
                boost::locale::generator gen;
                gen.add_messages_path(QDir::toNativeSeparators(catalogRoot).toStdString());
                gen.add_messages_domain(kDomain);
                // Catalogs are UTF-8; the locale name only selects the catalog folder.
                c.locale = gen(lang.toStdString() + ".UTF-8");
                c.loaded = loaded = true;
            } catch (const std::exception &) {
                c.locale = std::locale::classic();
            }
        }
    }
    // A code without a catalog of ours stays English everywhere, Qt's texts included.
    SelectQtLanguage(loaded ? lang : QString());
    return loaded;
}

bool SelectLanguageFromSettings() {
    QString lang = Settings::system().value(QStringLiteral("lang"), QStringLiteral("en")).toString();
    if (lang.isEmpty()) lang = QStringLiteral("en");
    if (SelectLanguage(lang, DefaultCatalogRoot())) return true;
    // A code without a catalog is English: the English catalog holds the texts whose source
    // is not plain English (the usage text) and the mended wording.
    if (lang != QLatin1String("en")) SelectLanguage(QStringLiteral("en"), DefaultCatalogRoot());
    return false;
}

QString CatalogFolder() {
    Catalog &c = catalog();
    std::shared_lock lock(c.mutex);
    return QFileInfo(c.root.isEmpty() ? DefaultCatalogRoot() : c.root).absoluteFilePath();
}

QString CurrentLanguage() {
    Catalog &c = catalog();
    std::shared_lock lock(c.mutex);
    return c.lang;
}

QString Translate(const char *englishText) {
    if (!englishText) return {};
    Catalog &c = catalog();
    std::shared_lock lock(c.mutex);
    if (!c.loaded) return QString::fromUtf8(englishText);
    return QString::fromStdString(boost::locale::translate(englishText).str(c.locale));
}

QString Translate(const QString &englishText) {
    const QByteArray utf8 = englishText.toUtf8();
    return Translate(utf8.constData());
}

QString TranslatePlural(const char *singular, const char *plural, long n) {
    Catalog &c = catalog();
    std::shared_lock lock(c.mutex);
    if (!c.loaded) return QString::fromUtf8(n == 1 ? singular : plural);
    return QString::fromStdString(boost::locale::translate(singular, plural, n).str(c.locale));
}

QString TranslateContext(const char *context, const char *englishText) {
    if (!englishText) return {};
    Catalog &c = catalog();
    std::shared_lock lock(c.mutex);
    if (!c.loaded || !context) return QString::fromUtf8(englishText);
    return QString::fromStdString(boost::locale::translate(context, englishText).str(c.locale));
}

}  // namespace mervalo
