/*
 * Runs file and colour dialogs and returns the user's choice, or an empty value if there is none.
 * The three file questions differ only in the modes they pass to chosenFiles.
 */
#include "widgets/Choosers.h"

#include "widgets/Modal.h"

#include <QColorDialog>
#include <QFileDialog>

namespace {

QStringList chosenFiles(QWidget* parent, const QString& caption, const QString& directory, const QString& filter,
                        QFileDialog::AcceptMode mode, QFileDialog::FileMode files)
{
    Modal<QFileDialog> dialog(parent, caption, directory, filter);
    dialog->setAcceptMode(mode);
    dialog->setFileMode(files);
    const int answer = dialog->exec();
    // The dialog may have been destroyed along with its parent during exec, so it is tested before
    // it is asked for anything.
    if (!dialog || answer != QDialog::Accepted)
        return {};
    return dialog->selectedFiles();
}

} // namespace

namespace Choosers {

QString saveFileName(QWidget* parent, const QString& caption, const QString& directory, const QString& filter)
{
    // value(0) turns an empty list into an empty string, where first() would need an element.
    return chosenFiles(parent, caption, directory, filter, QFileDialog::AcceptSave, QFileDialog::AnyFile).value(0);
}

QString openFileName(QWidget* parent, const QString& caption, const QString& directory, const QString& filter)
{
    return chosenFiles(parent, caption, directory, filter, QFileDialog::AcceptOpen, QFileDialog::ExistingFile).value(0);
}

QStringList openFileNames(QWidget* parent, const QString& caption, const QString& directory, const QString& filter)
{
    return chosenFiles(parent, caption, directory, filter, QFileDialog::AcceptOpen, QFileDialog::ExistingFiles);
}

QColor color(const QColor& initial, QWidget* parent)
{
    Modal<QColorDialog> dialog(parent);
    dialog->setCurrentColor(initial);
    const int answer = dialog->exec();
    // The empty result is an invalid QColor, so callers can test isValid().
    if (!dialog || answer != QDialog::Accepted)
        return {};
    return dialog->selectedColor();
}

} // namespace Choosers
