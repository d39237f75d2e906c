/*
 * Runs each prompt on the GUI thread and passes the answer back through variables captured by
 * reference. That works because runOnGuiThread does not return until the dialog has ended.
 */
#include "widgets/DialogDocumentPrompts.h"

#include "widgets/MessageBoxes.h"
#include "widgets/Modal.h"
#include "widgets/TextInputDialog.h"

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QThread>

#include <functional>

namespace {

void runOnGuiThread(const std::function<void()>& fn)
{
    // A call already on the GUI thread runs directly, since a blocking queued call to one's own
    // thread would deadlock.
    if (!qApp || QThread::currentThread() == qApp->thread())
        fn();
    else
        QMetaObject::invokeMethod(qApp, fn, Qt::BlockingQueuedConnection);
}

} // namespace

bool DialogDocumentPrompts::askPassword(const QString& title, bool wrong, QString* password)
{
    bool confirmed = false;
    runOnGuiThread([&] {
        Modal<TextInputDialog> dialog(title, nullptr);
        dialog.endWith(m_owner);
        dialog->lineEdit()->setEchoMode(QLineEdit::Password);
        if (wrong)
            dialog->showError(TextInputDialog::tr("密码错误，请重新输入"));
        dialog->exec();
        // The dialog may be gone once its loop ends, so it is tested before use; a vanished dialog
        // counts as not confirmed. The caller's password string is written only on confirmation.
        confirmed = dialog && dialog->isConfirmed();
        if (confirmed)
            *password = dialog->text();
    });
    return confirmed;
}

void DialogDocumentPrompts::showFailure(const QString& message)
{
    runOnGuiThread([&message] { TipMessageBox::information(message); });
}

QString DialogDocumentPrompts::askSaveTarget(const QString& title, const QString& startPath, const QString& filter,
                                             QString* selectedFilter)
{
    QString answer;
    runOnGuiThread([&] { answer = QFileDialog::getSaveFileName(nullptr, title, startPath, filter, selectedFilter); });
    return answer;
}
