#include "dialogs/AboutDialog.h"

#include "app/ProductLinks.h"
#include "dialogs/LinkLabel.h"
#include "widgets/WidgetAnchors.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QTextEdit>
#include <QVBoxLayout>

namespace {

QLabel* boldLabel(QWidget* parent, const QString& name, const QSize& size, const QString& text)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setFixedSize(size);
    QFont font = label->font();
    // 75 is bold on Qt 5's weight scale, which runs from 0 to 99.
    font.setWeight(75);
    label->setFont(font);
    return label;
}

} // namespace

AboutDialog::AboutDialog(QWidget* parent)
    : MoveDialogBase(parent, 32)
{
    setFixedSize(720, 400);
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(4);
    layout->setContentsMargins(40, 20, 40, 0);

    auto* header = new QWidget(this);
    header->setFixedSize(230, 80);
    auto* headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(0, 0, 0, 0);
    auto* icon = new QLabel(header);
    icon->setObjectName(QStringLiteral("lexvaneIcon"));
    icon->setFixedSize(72, 72);
    headerLayout->addWidget(icon, 0, Qt::AlignHCenter);
    headerLayout->addSpacing(3);
    headerLayout->addWidget(boldLabel(header, QStringLiteral("softwareName"), QSize(140, 40), tr("QuorvelOFD")));
    headerLayout->addStretch();
    layout->addWidget(header);

    // The number is a literal, not taken from QCoreApplication::applicationVersion(), so a change
    // there does not reach this label.
    layout->addWidget(boldLabel(this, QStringLiteral("softwareVersion"), QSize(190, 30),
                                tr("版本") + QStringLiteral(": %1").arg(QStringLiteral("2.0.40"))));

    auto* description = new QTextEdit(this);
    description->setObjectName(QStringLiteral("companyDescription"));
    description->setFixedSize(415, 120);
    description->setReadOnly(true);
    description->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    description->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // With mouse input passed through and both scroll bars off, the text can be neither selected
    // nor scrolled by mouse; a longer or translated text has to fit 415 x 120.
    description->setAttribute(Qt::WA_TransparentForMouseEvents);
    description->setText(tr("QuorvelOFD 是一款面向版式文档的阅读与编辑软件，支持 OFD 与 PDF 文档的浏览、"
                            "批注、页面管理、电子签章、打印与格式转换，致力于为政务与企业用户提供"
                            "安全、可靠、易用的版式文档处理体验。"));
    layout->addWidget(description);

    const QString home = homePageUrl().toString();
    auto* links = new QLabel(this);
    links->setObjectName(QStringLiteral("companyLink"));
    links->setFixedSize(380, 15);
    // Both links lead to the home page. The second href has no quotes, so the address must not
    // contain a space or ">". Passing both values to one arg() call keeps a "%1" or "%2" inside
    // the address from being replaced.
    links->setText(tr("请访问 ") + linkHtml(home, tr("公司官网")) + tr(" 和 ")
                   + QStringLiteral("<a style='text-decoration: none;' href =  %1>%2</a>").arg(home, tr("产品概述"))
                   + tr(" 了解更多信息。"));
    openLinksWithDesktop(links);
    layout->addWidget(links);

    layout->addSpacing(60);
    auto* copyright = new QLabel(tr("版权所有 © 2026 QuorvelOFD 开发团队。保留所有权利。"), this);
    copyright->setObjectName(QStringLiteral("copyRight"));
    copyright->setFixedSize(430, 30);
    layout->addWidget(copyright);
    layout->addStretch();

    // The logo stays out of the layout, so it takes no space from the rows and can share their
    // area.
    auto* anchors = new WidgetAnchors(this);
    auto* logo = new QLabel(this);
    logo->setObjectName(QStringLiteral("companyLogo"));
    logo->setFixedSize(120, 96);
    anchors->addAnchor(std::make_unique<WidgetAnchors::BottomRightAnchor>(logo, true, 20, 20));
    // Qt stacks later children above earlier ones, so this call has to stay after the last widget
    // is created.
    raiseCloseButton();
}
