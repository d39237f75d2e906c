#include "window/BackupRecovery.h"

#include "dialogs/AutoSaveMessageBox.h"
#include "document/DocumentDetail.h"
#include "history/AutoSaveHandler.h"
#include "widgets/RecoverProgressDialog.h"
#include "widgets/Toast.h"
#include "window/WindowContext.h"

#include <QFileInfo>
#include <QPointer>

#include <spdlog/spdlog.h>

#include <limits>
#include <memory>
#include <vector>

namespace {

// Shared by the callbacks of all handlers until the last has reported.
struct RecoveryRun {
    int count = 0;
    int reported = 0;
    bool anyFailed = false;
    QPointer<RecoverProgressDialog> dialog;
    std::vector<std::shared_ptr<AutoSaveHandler>> handlers;

    void report()
    {
        if (++reported != count)
            return;
        handlers.clear(); // the restored documents hold theirs
        if (dialog)
            dialog->close();
        if (!anyFailed)
            spdlog::info("文件恢复完成");
    }
};

void onFinished(WindowContext* window, BackupRegistry* registry, const std::shared_ptr<AutoSaveHandler>& handler,
                const std::shared_ptr<RecoveryRun>& recovery)
{
    if (DocumentDetail* document = handler->takeRecoveredDocument()) {
        document->moveToThread(window->thread());
        document->setAutoSaveHandler(handler);
        registry->bind(document, handler);
        window->addRecoveredDocument(document);
    }
    recovery->report();
}

// A copy that is gone or unreadable cannot be restored again: its folder goes. Any other
// failure (a password not given) keeps the folder for the next start, and says where it is.
void onFailed(WindowContext* window, BackupRegistry* registry, const std::shared_ptr<AutoSaveHandler>& handler,
              const std::shared_ptr<RecoveryRun>& recovery)
{
    const QFileInfo copy(handler->backupCopyPath());
    const QString folder = handler->backupDir();
    if (!copy.isFile() || !copy.isReadable()) {
        registry->removeByBackupDir(folder);
        ToastLayout::showToast(QObject::tr("恢复文件失败"), window, 2000, ToastWidget::defaultStyle());
    } else {
        ToastLayout::showToast(QObject::tr("恢复文件失败，备份保留在 %1").arg(folder), window, 4000,
                               ToastWidget::defaultStyle());
    }
    spdlog::warn("文件恢复失败：{}（备份文件夹 {}）", handler->sourcePath().toStdString(), folder.toStdString());
    recovery->anyFailed = true;
    recovery->report();
}

} // namespace

namespace BackupRecovery {

void run(WindowContext* window, BackupRegistry* registry, const QList<BackupRegistry::Entry>& entries)
{
    AutoSaveMessageBox box(nullptr);
    const int answer = box.exec();
    if (answer == DialogBase::No) {
        registry->removeAll();
        return;
    }
    if (answer != DialogBase::Yes)
        return;

    auto* dialog = new RecoverProgressDialog(QObject::tr("文件恢复中"), nullptr);
    dialog->startTiming(1000);
    auto recovery = std::make_shared<RecoveryRun>();
    recovery->count = entries.size();
    recovery->dialog = dialog;

    // Each journal's count is bounded by its size; the sum is taken wide and then capped.
    qint64 blocks = 0;
    for (const BackupRegistry::Entry& entry : entries) {
        auto handler = std::make_shared<AutoSaveHandler>(
            entry.sourcePath, BackupRegistry::absoluteBackupDir(registry->root(), entry.backupDir));
        AutoSaveHandler* raw = handler.get();
        QObject::connect(raw, &AutoSaveHandler::restoreOneNotify, window, [dialog = recovery->dialog]() {
            if (dialog)
                dialog->advance(1);
        });
        QObject::connect(raw, &AutoSaveHandler::finishNotify, window,
                         [window, registry, raw, recovery]() {
                             onFinished(window, registry, raw->shared_from_this(), recovery);
                         });
        QObject::connect(raw, &AutoSaveHandler::errorNotify, window, [window, registry, raw, recovery]() {
            onFailed(window, registry, raw->shared_from_this(), recovery);
        });
        blocks += handler->readHeader().second;
        recovery->handlers.push_back(handler);
    }
    spdlog::info("总共存在{}备份块", blocks);
    dialog->setRange(0, int(qMin<qint64>(blocks, std::numeric_limits<int>::max())));

    for (const auto& handler : recovery->handlers)
        handler->recover(window->documentPrompts());
    if (recovery->reported < recovery->count)
        dialog->exec();
    delete dialog;
}

} // namespace BackupRecovery
