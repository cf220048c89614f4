#include "platform/widgets/Translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>
#include <QVariant>

namespace r20::widgets {
namespace {
// On the application object, so that a host and a library with their own
// copies of this code still install one set.
const char* const kInstalled = "r20.qtTranslations";

bool load(QTranslator& t, const QLocale& locale) {
    return t.load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                  QLibraryInfo::path(QLibraryInfo::TranslationsPath));
}
}  // namespace

QLocale installQtTranslations() {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return QLocale::c();
    const QVariant done = app->property(kInstalled);
    if (done.isValid()) return QLocale(done.toString());
    auto* t = new QTranslator(app);
    const QLocale used(QLocale::Portuguese, QLocale::Brazil);
    if (!load(*t, used)) {
        delete t;
        return QLocale::c();
    }
    QCoreApplication::installTranslator(t);
    app->setProperty(kInstalled, used.name());
    return used;
}

}  // namespace r20::widgets
