#include "window/BackupRecovery.h"

#include "dialogs/AutoSaveMessageBox.h"
#include "document/DocumentDetail.h"
#include "history/AutoSaveHandler.h"
#include "widgets/MessageBoxes.h"
#include "widgets/RecoverProgressDialog.h"
#include "window/WindowContext.h"

#include <QFileInfo>
#include <QPointer>
#include <QTimer>

#include <spdlog/spdlog.h>

#include <memory>

namespace {

QStringList fileNames(const QList<BackupRegistry::Entry>& entries)
{
    QStringList names;
    for (const BackupRegistry::Entry& entry : entries)
        names << QFileInfo(entry.sourcePath).fileName();
    return names;
}

// Recovers the entries one after another, each document joining the window as soon as its
// journal is replayed. A failure keeps its backup and is told at the end; a cancel ends the
// replay under way and leaves its backup and those not yet begun for the next start.
class RecoveryQueue {
public:
    RecoveryQueue(WindowContext* window, BackupRegistry* registry, const QList<BackupRegistry::Entry>& entries)
        : m_window(window), m_registry(registry), m_dialog(QObject::tr("文件恢复中"), nullptr)
    {
        int steps = 0;
        for (const BackupRegistry::Entry& entry : entries) {
            Item item{entry, std::make_shared<AutoSaveHandler>(
                                 entry.sourcePath, BackupRegistry::absoluteBackupDir(registry->root(), entry.backupDir))};
            item.blocks = qMax(0, item.handler->readHeader().second);
            steps += item.blocks + 1; // the blocks, then the document shown
            m_waiting << item;
        }
        spdlog::info("总共存在{}备份块", steps - entries.size());
        m_dialog.setRange(0, steps);
        QObject::connect(&m_dialog, &RecoverProgressDialog::cancelRequested, &m_dialog, [this]() {
            if (m_current.handler)
                m_current.handler->cancelRecovery();
        });
    }

    // Runs the progress dialog until every entry is through or the user cancelled.
    void exec()
    {
        m_dialog.startTiming(1000);
        startNext();
        if (!m_done)
            m_dialog.exec();
    }

    // What the user is told at the end, one message a box.
    QStringList messages() const
    {
        QStringList texts;
        if (!m_failed.isEmpty())
            texts << QObject::tr("%1未能恢复，备份已保留，下次启动时可再次恢复。")
                         .arg(AutoSaveMessageBox::fileList(m_failed));
        if (!m_cut.isEmpty())
            texts << QObject::tr("%1的自动保存记录已损坏，只恢复了损坏处之前的修改。")
                         .arg(AutoSaveMessageBox::fileList(m_cut));
        return texts;
    }

private:
    struct Item {
        BackupRegistry::Entry entry;
        std::shared_ptr<AutoSaveHandler> handler;
        int blocks = 0;
    };

    void startNext()
    {
        if (m_waiting.isEmpty() || m_dialog.isCancelRequested()) {
            end();
            return;
        }
        m_current = m_waiting.takeFirst();
        m_replayed = 0;
        AutoSaveHandler* handler = m_current.handler.get();
        QObject::connect(handler, &AutoSaveHandler::restoreOneNotify, &m_dialog, [this]() {
            ++m_replayed;
            showProgress(m_reached + qMin(m_replayed, m_current.blocks));
        });
        QObject::connect(handler, &AutoSaveHandler::finishNotify, &m_dialog, [this]() { onFinished(); });
        QObject::connect(handler, &AutoSaveHandler::errorNotify, &m_dialog, [this]() { onFailed(); });
        QObject::connect(handler, &AutoSaveHandler::cancelledNotify, &m_dialog, [this]() { onCancelled(); });
        handler->recover(m_window ? m_window->documentPrompts() : nullptr);
    }

    void onFinished()
    {
        if (DocumentDetail* document = m_current.handler->takeRecoveredDocument()) {
            // The package's bodies whose tabs had edits come back in tabs of their own.
            const QList<DocumentDetail*> bodies = m_current.handler->takeRecoveredBodies();
            if (m_window) {
                m_registry->bind(document, m_current.handler);
                m_window->addRecoveredDocument(document);
                for (DocumentDetail* body : bodies) {
                    m_registry->bindBody(body, body->autoSaveHandler(), document);
                    m_window->addRecoveredDocument(body);
                }
            } else {
                // Each keeps its backup.
                qDeleteAll(bodies);
                delete document;
            }
        }
        if (m_current.handler->unusableBlock() >= 0)
            m_cut << currentName();
        next();
    }

    void onFailed()
    {
        spdlog::warn("文件恢复失败：{}（备份文件夹 {}）", m_current.entry.sourcePath.toStdString(),
                     m_current.handler->backupDir().toStdString());
        m_failed << currentName();
        next();
    }

    void onCancelled()
    {
        spdlog::info("文件恢复已取消：{}，备份保留到下次启动", m_current.entry.sourcePath.toStdString());
        releaseCurrent();
        end();
    }

    // The current entry is through: the bar moves past it, the next begins once the window has
    // taken in what this one added.
    void next()
    {
        m_reached += m_current.blocks + 1;
        showProgress(m_reached);
        releaseCurrent();
        QTimer::singleShot(0, &m_dialog, [this]() { startNext(); });
    }

    // Called from the handler's own signal: the handler goes once that has returned.
    void releaseCurrent()
    {
        QObject::disconnect(m_current.handler.get(), nullptr, &m_dialog, nullptr);
        QTimer::singleShot(0, &m_dialog, [handler = m_current.handler]() {});
        m_current = Item();
    }

    void end()
    {
        m_done = true;
        if (m_dialog.isCancelRequested())
            m_dialog.finish();
        else
            m_dialog.setValue(m_dialog.maximum());
    }

    // Full only once the last document is through.
    void showProgress(int value) { m_dialog.setValue(qMin(value, m_dialog.maximum() - 1)); }

    QString currentName() const { return QFileInfo(m_current.entry.sourcePath).fileName(); }

    QPointer<WindowContext> m_window;
    BackupRegistry* m_registry;
    RecoverProgressDialog m_dialog;
    QList<Item> m_waiting;
    Item m_current;
    int m_replayed = 0;
    int m_reached = 0; // the bar's value when the current entry began
    bool m_done = false;
    QStringList m_failed;
    QStringList m_cut;
};

} // namespace

namespace BackupRecovery {

void run(WindowContext* window, BackupRegistry* registry, const QList<BackupRegistry::Entry>& entries)
{
    // The window can end while the questions wait: what is recovered then keeps its backup.
    const QPointer<WindowContext> target(window);
    AutoSaveMessageBox box(nullptr);
    const int answer = box.exec();
    if (answer == DialogBase::No) {
        if (AutoSaveMessageBox::confirmDiscard(fileNames(entries), nullptr))
            registry->removeAll();
        else
            spdlog::info("备份保留到下次启动");
        return;
    }
    if (answer != DialogBase::Yes)
        return;

    QStringList messages;
    {
        RecoveryQueue queue(target.data(), registry, entries);
        queue.exec();
        messages = queue.messages();
    }
    if (messages.isEmpty())
        spdlog::info("文件恢复完成");
    for (const QString& message : qAsConst(messages))
        TipMessageBox::information(message);
}

} // namespace BackupRecovery
