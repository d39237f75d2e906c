#pragma once

#include <QColor>
#include <QString>
#include <QStringList>

class QWidget;

// The standard file and colour questions, each run as a Modal: a parent that ends while one is
// open takes it along, and the answer is then empty (an invalid colour). The caller checks
// itself before it goes on, as the parent may have been itself.
namespace Choosers {

QString saveFileName(QWidget* parent, const QString& caption, const QString& directory,
                     const QString& filter = QString());
QString openFileName(QWidget* parent, const QString& caption, const QString& directory,
                     const QString& filter = QString());
QStringList openFileNames(QWidget* parent, const QString& caption, const QString& directory,
                          const QString& filter = QString());
QColor color(const QColor& initial, QWidget* parent);

} // namespace Choosers
