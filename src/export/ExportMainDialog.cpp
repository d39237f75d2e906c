#include "export/ExportMainDialog.h"

#include "export/ExportOutput.h"
#include "export/ExportStackWidget.h"
#include "export/ExportToPhoto.h"

#include "app/FolderRecords.h"
#include "document/DocumentDetail.h"
#include "document/DocumentPermission.h"
#include "widgets/Choosers.h"
#include "widgets/MessageBoxes.h"
#include "widgets/Modal.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>

ExportMainDialog::ExportMainDialog(DocumentDetail* document, QWidget* parent, ExportInterface::ExportType type)
    : MoveDialogBase(parent, 32)
    , m_titleWords({tr("Word"), tr("Excel"), tr("PPT"), tr("图像"), tr("文本"), tr("PDF/A"), tr("EPUB"), tr("RTF"),
                    tr("HTML")})
    , m_document(document)
    , m_type(type)
{
    setAttribute(Qt::WA_StyledBackground);
    setModal(true);
    setFixedSize(480, 200);
    m_titleLabel = new QLabel(this);
    m_titleLabel->setObjectName(QStringLiteral("titleDialog"));
    m_stackWidget = new ExportStackWidget(this);
    m_stackWidget->setObjectName(QStringLiteral("exportStackedWidget"));
    m_stackWidget->setExportType(type);
    m_stackWidget->setGeometry(20, 50, 440, 140);
    setTitle(tr("转换为") + m_titleWords.value(type));
    connect(m_stackWidget, &ExportStackWidget::sigOpenConvertFile, this, &ExportMainDialog::openOutputFolder);
    // A document that goes takes its export with it.
    if (document)
        connect(document, &QObject::destroyed, this, [this] { done(0); });
}

ExportMainDialog::~ExportMainDialog()
{
    // The thread object goes with the dialog: it is cancelled and waited for first, while the
    // whole converter still exists.
    if (m_thread)
        m_thread->cancelAndWait();
    delete m_thread;
    // A folder made for an output that did not come is taken away again when empty.
    if (!m_madeFolder.isEmpty() && !m_succeeded)
        QDir().rmdir(m_madeFolder);
}

bool ExportMainDialog::chooseOutputAndShow()
{
    // Its questions wait in loops of their own: the window, and the dialog with it, can end.
    const QPointer<ExportMainDialog> self(this);
    const bool ready = setupConversion();
    if (!self)
        return false;
    if (!ready) {
        deleteLater();
        return false;
    }
    show();
    return true;
}

QString ExportMainDialog::chooseOutput() const
{
    return Choosers::saveFileName(parentWidget(), tr("另存为"),
                                  exportoutput::proposedPath(m_document->filePath(), m_type), exportoutput::filter(m_type));
}

bool ExportMainDialog::setupConversion()
{
    if (!m_document || !m_document->permits(DocumentPermission::kExport))
        return false;
    const QPointer<ExportMainDialog> alive(this);
    // The engine converts the file as saved; the page images show the open document.
    if (m_type != ExportInterface::Photo && m_document->isModified()) {
        Modal<TipMessageBox> notice(tr("文档有未保存的修改，将转换已保存的文件。"), parentWidget());
        notice->exec();
        if (!alive)
            return false;
    }
    const QString chosen = chooseOutput();
    if (!alive)
        return false;
    const exportoutput::Target target = exportoutput::target(chosen, m_type);
    if (target.outputPath.isEmpty() || !m_document)
        return false;
    // An open document's file, however spelt, is never an export's output.
    if (exportoutput::isOpenDocument(target.outputPath, m_document->filePath())) {
        Modal<TipMessageBox> refusal(tr("文档已经打开了"), parentWidget());
        refusal->exec();
        return false;
    }
    if (!mayReplace(chosen, target.outputPath) || !alive)
        return false;
    if (exportoutput::ownsFolder(m_type) && !QFileInfo::exists(target.folder)) {
        auto record = std::make_unique<FolderRecord>(target.folder, FolderRecord::WhenEmpty);
        if (QDir().mkpath(target.folder)) {
            m_madeFolder = target.folder;
            m_madeFolderRecord = std::move(record);
        }
    }
    m_stackWidget->setOutputFolder(target.folder);
    m_outputPath = target.outputPath;
    m_stackWidget->setFileName(m_document->fileName());
    m_stackWidget->setMaximum(1000);
    if (m_type == ExportInterface::Photo)
        m_stackWidget->setCurrentPage(ExportStackWidget::ImageOptionsPage);

    const QPointer<ExportMainDialog> self = this;
    m_thread = ExportInterface::create(m_type, this, m_document, m_outputPath, [self](int value) {
        // Steps still on their way once the result shows change nothing.
        if (!self || self->m_succeeded)
            return;
        self->m_succeeded = value >= 1000;
        self->m_stackWidget->setProgress(value);
    });
    connect(m_thread, &ExportInterface::sigConvertFailed, m_stackWidget, &ExportStackWidget::showFailure);
    connect(m_stackWidget, &ExportStackWidget::sigCancelConvert, this, &ExportMainDialog::cancelConversion);
    connect(m_stackWidget, &ExportStackWidget::sigStartConvert, this, &ExportMainDialog::startConversion);
    if (m_type != ExportInterface::Photo)
        m_thread->start();
    return true;
}

// The save dialog asked about the chosen name only: other files the export would replace (its
// pages in a folder, a name the suffix was added to) are named and replaced only when the user
// says so.
bool ExportMainDialog::mayReplace(const QString& chosen, const QString& outputPath)
{
    QStringList existing = exportoutput::existingOutputs(outputPath, m_type, m_document->pageCount());
    existing.removeAll(QFileInfo(QDir::cleanPath(chosen)).absoluteFilePath());
    if (existing.isEmpty())
        return true;
    const int shown = 5;
    QString text = tr("以下文件已存在，导出将替换它们：\n");
    for (int i = 0; i < existing.size() && i < shown; ++i)
        text += QStringLiteral("   ") + QDir::toNativeSeparators(existing.at(i)) + QLatin1Char('\n');
    if (existing.size() > shown)
        text += tr("   ……等共 %1 个文件\n").arg(existing.size());
    text += tr("是否替换？");
    const QPointer<ExportMainDialog> alive(this);
    const bool replace = WarningMessageBox::question(tr("转换为") + m_titleWords.value(m_type), text, tr("取消"),
                                                     tr("替换"), parentWidget())
        == MessageBoxBase::Yes;
    // The document, or the window with this dialog, may have gone while the question was open.
    return alive && replace && m_document;
}

void ExportMainDialog::cancelConversion()
{
    // The bar may lag behind the converter: an output already complete is shown as made.
    if (m_thread && !m_thread->cancel()) {
        m_succeeded = true;
        m_stackWidget->setProgress(1000);
        return;
    }
    done(0);
}

void ExportMainDialog::startConversion()
{
    if (!m_thread || m_thread->isRunning() || m_thread->isFinished())
        return;
    if (auto* photo = qobject_cast<ExportToPhoto*>(m_thread))
        photo->setDpi(m_stackWidget->dpi());
    m_thread->start();
}

void ExportMainDialog::openOutputFolder()
{
    const QString folder = QDir::toNativeSeparators(QFileInfo(m_outputPath).absolutePath());
    // The folder is one argument, whatever it holds.
    QProcess::startDetached(QStringLiteral("xdg-open"), {folder});
    done(0);
}

void ExportMainDialog::done(int result)
{
    MoveDialogBase::done(result);
    if (!m_thread || !m_thread->isRunning()) {
        deleteLater();
        return;
    }
    m_thread->cancel();
    connect(m_thread, &QThread::finished, this, &QObject::deleteLater, Qt::UniqueConnection);
    if (m_thread->isFinished())
        deleteLater();
}
