#include "dialogs/StampPreview.h"

#include <QImageReader>
#include <QLabel>
#include <QPixmap>
#include <QStyle>

void showStampPreview(QLabel* label, const QString& path)
{
    QImage image;
    if (!path.isEmpty()) {
        QImageReader reader(path);
        const QSize size = reader.size();
        // Decoded at the label's size: a large picture costs no more than a small one.
        if (size.isValid() && !size.isEmpty())
            reader.setScaledSize(size.scaled(label->size(), Qt::KeepAspectRatio));
        image = reader.read();
    }
    label->setObjectName(image.isNull() ? QStringLiteral("emptyBackGround") : QStringLiteral("previewPixmapLabel"));
    label->setPixmap(image.isNull() ? QPixmap() : QPixmap::fromImage(image));
    label->style()->unpolish(label);
    label->style()->polish(label);
}
