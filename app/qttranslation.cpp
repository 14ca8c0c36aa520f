/*
 * Loads the embedded catalogue into a translator owned by the application, then installs it.
 */
#include "qttranslation.h"

#include <QCoreApplication>
#include <QString>
#include <QTranslator>

bool installQtTranslation()
{
    QCoreApplication *application = QCoreApplication::instance();
    if (!application)
        return false;
    auto *translator = new QTranslator(application);
    if (!translator->load(QStringLiteral(":/translations/qtbase_pt_BR.qm"))
        || !QCoreApplication::installTranslator(translator)) {
        // Without this the application, as parent, would keep the unused translator until its own
        // destruction.
        delete translator;
        return false;
    }
    return true;
}
