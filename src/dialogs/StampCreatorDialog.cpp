/*
 * Edits a name and a picture path held in m_name and m_imagePath and writes them as one record
 * into the list of custom stamps. Typing and choosing a picture update these two fields, and each
 * change re-evaluates the confirm button. On confirm, save reads the stored list, runs the checks
 * against it, changes its own copy and passes the whole list to the stamp provider and then to the
 * settings. A refusal changes nothing and leaves the dialog open.
 */
#include "dialogs/StampCreatorDialog.h"

#include "annotation/StampProvider.h"
#include "app/CustomStampSettings.h"
#include "dialogs/DialogButtons.h"
#include "dialogs/StampPreview.h"
#include "widgets/Choosers.h"
#include "widgets/Modal.h"
#include "widgets/WidgetUtils.h"
#include "widgets/MessageBoxes.h"
#include "widgets/WidgetAnchors.h"

#include <QHBoxLayout>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QSpacerItem>
#include <QStandardPaths>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Larger pictures would take gigabytes once decoded for every stamp drawn.
constexpr int kMaxPictureSide = 10000;
// Limits the area in addition to the sides: at four bytes a pixel, 40,000,000 pixels already take
// 160 MB.
constexpr qint64 kMaxPicturePixels = 40000000;

QLabel* subTitle(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QStringLiteral("subTitleLabel"));
    label->setFixedSize(130, 35);
    return label;
}

} // namespace

StampCreatorDialog::StampCreatorDialog(const QString& name, const QString& path, bool edit, int index,
                                       QWidget* parent)
    : MoveDialogBase(parent, 40), m_imagePath(path), m_previousName(name), m_name(name), m_edit(edit),
      m_index(index)
{
    setTranslucentWindow(this);
    setFixedSize(390, 500);
    setTitle(edit ? tr("编辑图章") : tr("创建自定义图章"));

    m_preview = new QLabel(this);
    m_preview->setFixedSize(325, 240);
    m_preview->setAlignment(Qt::AlignCenter);
    // Needs only m_preview and m_imagePath, so it can run before the other widgets exist.
    showPreview();

    m_nameField = new QLineEdit(name, this);
    m_nameField->setFixedSize(320, 28);

    m_mainLayout = new QVBoxLayout(this);
    m_mainLayout->setContentsMargins(38, 10, 38, 40);
    m_mainLayout->setSpacing(0);
    m_mainLayout->addSpacing(35);
    auto* nameRow = new QHBoxLayout;
    nameRow->addWidget(subTitle(tr("名称"), this));
    nameRow->addStretch();
    m_mainLayout->addLayout(nameRow);
    m_mainLayout->addWidget(m_nameField);
    m_mainLayout->addSpacing(18);
    auto* previewRow = new QHBoxLayout;
    previewRow->addWidget(subTitle(tr("预览"), this));
    previewRow->addStretch();
    m_mainLayout->addLayout(previewRow);
    m_mainLayout->addWidget(m_preview, 0, Qt::AlignHCenter);
    // Takes up the spare height so that the rows stay together at the top. The buttons below are
    // not part of this layout.
    m_mainLayout->addSpacerItem(new QSpacerItem(20, 40, QSizePolicy::Fixed, QSizePolicy::Expanding));

    auto* pictureButton = new QToolButton(this);
    pictureButton->setObjectName(QStringLiteral("selectPictureBtn"));
    pictureButton->setText(tr("选择图片"));
    auto* anchors = new WidgetAnchors(this);
    anchors->addAnchor(std::make_unique<WidgetAnchors::BottomLeftAnchor>(pictureButton, true, 36, 65));
    const DialogButtons buttons = addCancelApplyButtons(this);
    m_applyButton = buttons.apply;
    m_applyButton->setEnabled(false);
    // When editing, name and path are usually filled from the start, so confirm is available
    // without a change.
    updateApplyButton();

    connect(buttons.cancel, &QToolButton::clicked, this, &QWidget::close);
    // Connected after m_applyButton is set, because updateApplyButton uses that pointer unchecked.
    connect(m_nameField, &QLineEdit::textChanged, this, [this](const QString& text) {
        m_name = text;
        updateApplyButton();
    });
    connect(pictureButton, &QToolButton::clicked, this, &StampCreatorDialog::pickPicture);
    connect(m_applyButton, &QToolButton::clicked, this, [this] {
        if (save())
            close();
    });
}

StampCreatorDialog::~StampCreatorDialog() = default;

QString StampCreatorDialog::pictureProblem(const QString& path)
{
    // A longer path would not be read back from the stamp list.
    if (path.size() > CustomStampSettings::kMaxPathLength)
        return tr("图片的路径过长，请选择路径不超过%1个字符的图片").arg(CustomStampSettings::kMaxPathLength);
    // size() asks the format's reader for the dimensions without decoding the picture, so a huge
    // one is turned down cheaply. A format that cannot report its size gives an invalid one and is
    // refused as well.
    QImageReader reader(path);
    const QSize size = reader.size();
    if (!reader.canRead() || !size.isValid() || size.isEmpty())
        return tr("所选文件不是可用的图片，请选择其他图片");
    // Either limit is enough to refuse: 8000 × 6000 keeps both sides but has 48,000,000 pixels,
    // while 10000 × 4000 is exactly 40,000,000 and passes.
    if (size.width() > kMaxPictureSide || size.height() > kMaxPictureSide
        || qint64(size.width()) * size.height() > kMaxPicturePixels)
        return tr("所选图片过大（%1 × %2 像素），请选择不超过 %3 × %3 像素的图片")
            .arg(size.width())
            .arg(size.height())
            .arg(kMaxPictureSide);
    return QString();
}

void StampCreatorDialog::pickPicture()
{
    const QString start = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    // The dialog can be destroyed while the file chooser is open; self is then null and no member
    // may be touched.
    const QPointer<StampCreatorDialog> self(this);
    const QString path =
        Choosers::openFileName(this, tr("请选择一张图片"), start, tr("图片(*.png *.jpg *.jpeg *.bmp *.gif *.tiff)"));
    if (self)
        choosePicture(path);
}

bool StampCreatorDialog::choosePicture(const QString& path)
{
    // A refused picture returns before m_imagePath is assigned, so the path, the preview and the
    // button keep their state.
    if (!path.isEmpty()) {
        const QString problem = pictureProblem(path);
        if (!problem.isEmpty()) {
            Modal<TipMessageBox> box(problem, this);
            box->exec();
            return false;
        }
    }
    m_imagePath = path;
    updateApplyButton();
    // A cancelled choice keeps what the preview showed.
    if (!path.isEmpty())
        showPreview();
    return true;
}

void StampCreatorDialog::showPreview()
{
    showStampPreview(m_preview, m_imagePath);
}

void StampCreatorDialog::updateApplyButton()
{
    m_applyButton->setEnabled(!m_name.isEmpty() && !m_imagePath.isEmpty());
}

// Runs the checks in a fixed order and reports the first that fails, so the user sees one reason
// at a time.
QString StampCreatorDialog::recordProblem(const QJsonArray& stamps) const
{
    if (m_name.size() > CustomStampSettings::kMaxNameLength)
        return tr("图章名称过长，请输入不超过%1个字符的名称").arg(CustomStampSettings::kMaxNameLength);
    // Only an added record counts against the limit; with a full list an edit still goes through,
    // since it leaves the number of records unchanged.
    if (!replacesRecord(stamps) && stamps.size() >= CustomStampSettings::kMaxStamps)
        return tr("自定义图章已达%1个，请先删除不用的图章再创建").arg(CustomStampSettings::kMaxStamps);
    if (!CustomStampSettings::isUsableRecord(m_name, m_imagePath))
        return pictureProblem(m_imagePath);
    return nameProblem(stamps);
}

QString StampCreatorDialog::nameProblem(const QJsonArray& stamps) const
{
    // An edit that keeps the record's name (one a list written earlier may share) is no clash.
    const bool editing = replacesRecord(stamps);
    if (editing && m_name == m_previousName)
        return QString();
    if (StampProvider::isBuiltInName(m_name))
        return tr("“%1”是标准图章的名称，请输入其他名称").arg(m_name);
    // Case folding makes "Draft" and "DRAFT" equal, so the second is refused.
    const QString folded = m_name.toCaseFolded();
    for (int i = 0; i < stamps.size(); ++i) {
        // The record being edited is not compared with itself, which allows changing "draft" to
        // "Draft".
        if (editing && i == m_index)
            continue;
        if (stamps.at(i).toObject().value(QStringLiteral("name")).toString().toCaseFolded() == folded)
            return tr("已有名为“%1”的自定义图章，请输入其他名称").arg(m_name);
    }
    return QString();
}

// The index is tested against the list as it is now. If the list has become shorter, say three
// records with m_index 3, the edit counts as an addition and save appends it.
bool StampCreatorDialog::replacesRecord(const QJsonArray& stamps) const
{
    return m_edit && m_index >= 0 && m_index < stamps.size();
}

bool StampCreatorDialog::save()
{
    if (m_name.isEmpty() || m_imagePath.isEmpty())
        return false;
    CustomStampSettings* settings = CustomStampSettings::instance();
    // A local copy: the changes below reach the stored list only through setCustomStamps.
    QJsonArray stamps = settings->customStamps();
    // A record the list would not read back is refused here, not lost at the next change.
    const QString problem = recordProblem(stamps);
    if (!problem.isEmpty()) {
        Modal<TipMessageBox> box(problem, this);
        box->exec();
        return false;
    }
    // Replacing swaps the whole object, so an edited record keeps no other fields than these two.
    const QJsonObject record{{QStringLiteral("name"), m_name}, {QStringLiteral("path"), m_imagePath}};
    StampProvider* provider = StampProvider::instance();
    if (replacesRecord(stamps)) {
        // The edited stamp no longer answers to its old key.
        const QString oldKey = StampProvider::customStampKeys(stamps).value(m_index);
        // The old key has to be read before this line, as the same index yields the new key
        // afterwards. Keys are worked out from the whole list and not from one record.
        stamps.replace(m_index, record);
        const QString newKey = StampProvider::customStampKeys(stamps).value(m_index);
        // Moves an image already registered under the old key to the new one. If the key is
        // unchanged, the provider hears of the edit only through the list passed below.
        if (oldKey != newKey && provider->isImageStamp(oldKey))
            provider->updateImageStamp(oldKey, newKey, m_imagePath);
    } else {
        stamps.append(record);
    }
    // Receives the complete list, in the same state as the one stored next.
    provider->addCustomStamps(stamps);
    settings->setCustomStamps(stamps);
    return true;
}
