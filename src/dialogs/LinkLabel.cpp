/*
 * Builds the rich-text markup for a link and makes a label pass activated links to the desktop.
 */
#include "dialogs/LinkLabel.h"

#include <QDesktopServices>
#include <QLabel>
#include <QUrl>

QString linkHtml(const QString& address, const QString& text)
{
    // The two-argument arg() fills both places in one pass, so a "%2" inside the address stays
    // text.
    return QStringLiteral("<a style='text-decoration: none;' href = %1>%2</a>").arg(address, text);
}

void openLinksWithDesktop(QLabel* label)
{
    label->setTextFormat(Qt::RichText);
    label->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    QObject::connect(label, &QLabel::linkActivated, label,
                     [](const QString& link) { QDesktopServices::openUrl(QUrl(link)); });
}
