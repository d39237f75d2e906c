/*
 * Lays out a fixed-size notice with a link below it, both aligned right, and a logo anchored at
 * the lower left.
 */
#include "dialogs/EDRMDialog.h"

#include "app/ProductLinks.h"
#include "dialogs/LinkLabel.h"
#include "widgets/WidgetAnchors.h"

#include <QLabel>
#include <QVBoxLayout>

EDRMDialog::EDRMDialog(QWidget* parent)
    : MoveDialogBase(parent, 32)
{
    setFixedSize(465, 220);
    setTitle(tr("QuorvelOFD办公套件"));
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(4);
    layout->setContentsMargins(20, 70, 20, 0);

    auto* notice = new QLabel(tr("本产品经过电子文件管理推进联盟认证，请访问："), this);
    notice->setObjectName(QStringLiteral("tip"));
    notice->setFixedSize(280, 40);
    notice->setWordWrap(true);

    const QString address = QString::fromLatin1(kCertificationPageUrl);
    // The link's target is the fixed address; the text shown goes through tr(), so a translation
    // can change it without changing the target.
    auto* link = new QLabel(linkHtml(address, tr(kCertificationPageUrl)), this);
    link->setObjectName(QStringLiteral("tip"));
    link->setFixedSize(280, 40);
    openLinksWithDesktop(link);

    layout->addWidget(notice, 0, Qt::AlignRight);
    layout->addSpacing(10);
    layout->addWidget(link, 0, Qt::AlignRight);
    layout->addStretch();

    // The logo stays out of the layout and is positioned by its anchor.
    auto* anchors = new WidgetAnchors(this);
    auto* logo = new QLabel(this);
    logo->setObjectName(QStringLiteral("erdmLogo"));
    logo->setFixedSize(60, 60);
    anchors->addAnchor(std::make_unique<WidgetAnchors::BottomLeftAnchor>(logo, true, 60, 70));
    // Widgets created later lie above earlier siblings, so the close button is raised once all of
    // them exist.
    raiseCloseButton();
}
