// The font and text colour a new text box or typewriter text starts with: the type's stored
// default style, else 26-pixel "Microsoft Sans Serif" in opaque black.
#pragma once

#include <QColor>
#include <QFont>
#include <QString>

class BaseTextAnnotation;

struct TextAnnotStyle {
    QString family;
    int pixelSize = 26;
    bool bold = false;
    bool italic = false;
    QColor color = QColor(0, 0, 0);

    // The font keys of the type's stored style (15 typewriter, 16 text box).
    static TextAnnotStyle load(int type);
    QFont font() const;
    // Gives the annotation this font and colour (its rich text follows).
    void applyTo(BaseTextAnnotation& annotation) const;
};
