// Drives one export of a document: output file, converter thread, progress, cancel, open.
#pragma once

#include "export/ExportInterface.h"
#include "widgets/MoveDialogBase.h"

#include <QPointer>
#include <QStringList>

#include <memory>

class DocumentDetail;
class ExportStackWidget;
class FolderRecord;
class QLabel;

// Made on the heap by its opener, which calls chooseOutputAndShow at once. The dialog deletes
// itself once it is closed and its conversion has ended; closing it, or closing its document,
// cancels a conversion still under way.
class ExportMainDialog : public MoveDialogBase {
    Q_OBJECT
public:
    ExportMainDialog(DocumentDetail* document, QWidget* parent, ExportInterface::ExportType type);
    ~ExportMainDialog() override;

    // Asks for the output file and shows the dialog when one was chosen; false when not.
    bool chooseOutputAndShow();

    ExportInterface::ExportType type() const { return m_type; }
    ExportStackWidget* stackWidget() const { return m_stackWidget; }
    // Null until an output was chosen.
    ExportInterface* conversion() const { return m_thread; }
    QString outputPath() const { return m_outputPath; }

    void done(int result) override;

private:
    bool setupConversion();
    QString chooseOutput() const;
    bool mayReplace(const QString& chosen, const QString& outputPath);
    void cancelConversion();
    void startConversion();
    void openOutputFolder();

    QStringList m_titleWords;
    QPointer<DocumentDetail> m_document;
    QLabel* m_titleLabel = nullptr;
    ExportStackWidget* m_stackWidget = nullptr;
    QString m_outputPath;
    ExportInterface::ExportType m_type;
    ExportInterface* m_thread = nullptr;
    // The folder made for the output; removed again when it stays empty, and recorded until then
    // so that a start after the program was killed does so.
    QString m_madeFolder;
    std::unique_ptr<FolderRecord> m_madeFolderRecord;
    bool m_succeeded = false;
};
