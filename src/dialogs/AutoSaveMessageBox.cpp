/*
 * Builds a yes/no box from an icon and a message text, and words a second question, asked before
 * backups are deleted, with the file names quoted in it.
 */
#include "dialogs/AutoSaveMessageBox.h"

#include "widgets/MessageBoxes.h"

#include <QLabel>
#include <QPushButton>
#include <QToolButton>

AutoSaveMessageBox::AutoSaveMessageBox(QWidget* parent) : MessageBoxBase(520, 170, parent)
{
    setTitleText(tr("自动保存"), Qt::AlignCenter);

    addAnswerButton(tr("否"), No, false)->setObjectName(QStringLiteral("no"));
    QPushButton* yes = addAnswerButton(tr("是"), Yes, true);
    yes->setObjectName(QStringLiteral("yes"));
    // Enter restores; discarding every journal takes a deliberate click.
    yes->setDefault(true);
    yes->setFocus();

    m_icon = new QToolButton(this);
    m_icon->setObjectName(QStringLiteral("icon"));
    m_icon->setFixedSize(48, 48);
    m_text = new QLabel(this);
    m_text->setText(tr("QuorvelOFD已经恢复了一个或多个在关闭前未正确保存的文档。"
                       "单击\"是\"打开恢复的文档，单击\"否\"忽略您的更改。"));
    layoutMessageBody(m_icon, m_text, 20);
    m_text->setMaximumWidth(440);
    fitMessageText(m_icon, m_text);

    updateGeometry();
}

AutoSaveMessageBox::~AutoSaveMessageBox() = default;

// An empty list gives just the pair of quotes. With six names the first five are quoted and 等6个文档
// follows.
QString AutoSaveMessageBox::fileList(const QStringList& fileNames)
{
    constexpr int kNamed = 5;
    QString names = QStringLiteral("“%1”").arg(fileNames.mid(0, kNamed).join(QStringLiteral("”、“")));
    // The count is formatted in its own string and then appended, so a "%1" inside a file name is
    // not taken for its place marker.
    if (fileNames.size() > kNamed)
        names += tr("等%1个文档").arg(fileNames.size());
    return names;
}

bool AutoSaveMessageBox::confirmDiscard(const QStringList& fileNames, QWidget* parent)
{
    const QString text = tr("删除备份后，%1中未保存的修改将全部丢失。确定要删除吗？").arg(fileList(fileNames));
    // A result other than Yes counts as keeping the backups.
    return WarningMessageBox::question(tr("自动保存"), text, tr("保留"), tr("删除"), parent) == Yes;
}
