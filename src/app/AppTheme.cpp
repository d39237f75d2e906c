/*
 * Applies the standard look through Application's style sheet loader; the constructor already does
 * so, so a QApplication must exist first.
 */
#include "app/AppTheme.h"

#include "app/AppPaths.h"
#include "app/Application.h"

#include <QObject>

DefaultAppTheme::DefaultAppTheme()
{
    apply();
}

void DefaultAppTheme::apply()
{
    Application::applyStyleSheet(AppPaths::assetPath(QStringLiteral("Assets/QSS")));
}

QString DefaultAppTheme::name() const
{
    return QObject::tr("Default Blue");
}

QString DefaultAppTheme::assetsDir() const
{
    return QStringLiteral("assets");
}
