#pragma once

#include <QString>

class QLabel;

// "<a ...>text</a>" for the address, shown without underline.
QString linkHtml(const QString& address, const QString& text);
// Links activated in the label open with the desktop's default handler.
void openLinksWithDesktop(QLabel* label);
