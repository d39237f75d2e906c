#pragma once

class QLabel;
class QString;

// Shows the picture at path in label, fitted to the label and keeping its proportions; the label
// is named "previewPixmapLabel" then, and "emptyBackGround" (no picture) when path is empty or
// cannot be read.
void showStampPreview(QLabel* label, const QString& path);
